// The built kelvor in real mode on the terminal front end, its input and
// output on pipes, for the tests of what ends the program: the end of its
// input, a signal.
#pragma once

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/spawn.h"

namespace kelvor::test {

// How the built program is brought to its end.
enum class Ending { end_of_file, hang_up_signal, terminate_signal, exit_command };

inline std::string ending_name(Ending e) {
    switch (e) {
        case Ending::end_of_file: return "end_of_file";
        case Ending::hang_up_signal: return "SIGHUP";
        case Ending::terminate_signal: return "SIGTERM";
        case Ending::exit_command: return "EXIT";
    }
    return "";
}

class KelvorChild {
public:
    explicit KelvorChild(const std::string& system_dir) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return;
        pid_ = spawn_program({KELVOR_BINARY, "--console", "--mode", "real", "--system-dir", system_dir},
                             {in[0], out[1], out[1]}, {in[1], out[0]});
        ::close(in[0]);
        ::close(out[1]);
        in_ = in[1];
        out_ = out[0];
    }
    ~KelvorChild() {
        end_input();
        if (out_ >= 0) ::close(out_);
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    KelvorChild(const KelvorChild&) = delete;
    KelvorChild& operator=(const KelvorChild&) = delete;

    void type(const std::string& text) {
        if (::write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) ADD_FAILURE();
    }
    void end_input() {
        if (in_ >= 0) ::close(in_);
        in_ = -1;
    }
    void signal(int sig) {
        if (pid_ > 0) ::kill(pid_, sig);
    }
    void request_end(Ending e) {
        switch (e) {
            case Ending::end_of_file: end_input(); break;
            case Ending::hang_up_signal: signal(SIGHUP); break;
            case Ending::terminate_signal: signal(SIGTERM); break;
            case Ending::exit_command: type("EXIT\n"); break;
        }
    }
    // Reads until TEXT has appeared after FROM in the output (true), or the
    // output ends or a minute passes (false).
    bool wait_for(const std::string& text, size_t from = 0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (output.find(text, from) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end || !read_some()) return false;
        }
        return true;
    }
    // Types LINE and waits for the prompt after it (false: none came).  The
    // line is echoed after the prompt it answers, which may stand already.
    bool command(const std::string& line) {
        const size_t standing = output.rfind("KELVOR>");
        const size_t from = standing == std::string::npos ? 0 : standing;
        type(line + "\n");
        const std::string echo = "KELVOR>" + line + "\n";
        return wait_for(echo, from) && wait_for("KELVOR>", output.find(echo, from) + echo.size());
    }
    // A new experiment "crystal", the prompt standing after CPOS (which
    // takes the error of a start that found the slits away from their park
    // position).
    bool ready() {
        type("crystal\nY\n");
        return command("CPOS");
    }
    // Ready, the circles at 20 10 30 40 and the shutter open, the prompt
    // standing after OPSH.
    bool ready_with_the_shutter_open() { return ready() && command("GOTO 20 10 30 40") && command("OPSH"); }
    // The exit status once the output has ended, -1 when the program did
    // not end within DEADLINE or not normally.
    int status(std::chrono::seconds deadline = std::chrono::seconds(60)) {
        if (pid_ <= 0) return -1;
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < end && read_some()) {
        }
        int ws = 0;
        while (::waitpid(pid_, &ws, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        reaped_ = true;
        return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    }
    std::string output;

private:
    bool read_some() {
        struct pollfd p{out_, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) return true;
        char buf[4096];
        const ssize_t n = ::read(out_, buf, sizeof buf);
        if (n <= 0) return false;
        output.append(buf, static_cast<size_t>(n));
        return true;
    }
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    bool reaped_ = false;
};

}  // namespace kelvor::test
