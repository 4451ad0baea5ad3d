// Pipes in place of the terminal's standard input, output and error, for
// driving the terminal front end in tests.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace kelvor::test {

struct Pipes {
    int in[2], out[2], err[2];
    // Index 0 of each pair is the read end and index 1 the write end. The output and error read
    // ends are non-blocking, so drain returns once they are empty instead of waiting for a writer.
    Pipes() {
        EXPECT_EQ(pipe(in), 0);
        EXPECT_EQ(pipe(out), 0);
        EXPECT_EQ(pipe(err), 0);
        fcntl(out[0], F_SETFL, O_NONBLOCK);
        fcntl(err[0], F_SETFL, O_NONBLOCK);
    }
    ~Pipes() {
        // A descriptor set to -1 by end_input is skipped, so it is not closed twice.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            if (fd >= 0) close(fd);
    }
    Pipes(const Pipes&) = delete;
    Pipes& operator=(const Pipes&) = delete;
    void type(const std::string& s) { ASSERT_EQ(write(in[1], s.data(), s.size()), (ssize_t)s.size()); }
    // Closing the write end lets the reader see end of file.
    void end_input() {
        close(in[1]);
        in[1] = -1;
    }
    static std::string drain(int fd) {
        std::string s;
        char buf[1024];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, n);
        return s;
    }
    std::string output() { return drain(out[0]); }
    std::string errors() { return drain(err[0]); }
};

}  // namespace kelvor::test
