// The program's end of the line, reduced to what the simulators' own tests
// need: the slave side in raw mode, lines out with a terminator, lines in up
// to a terminator with a deadline.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

namespace kelvor::test {

class LineClient {
public:
    LineClient(const std::string& path, std::string out_end, std::string in_end)
        : out_end_(std::move(out_end)), in_end_(std::move(in_end)) {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) throw std::runtime_error("cannot open " + path);
        termios t{};
        ::tcgetattr(fd_, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(fd_, TCSANOW, &t);
    }
    ~LineClient() { ::close(fd_); }
    LineClient(const LineClient&) = delete;
    LineClient& operator=(const LineClient&) = delete;

    void send(const std::string& text) {
        const std::string bytes = text + out_end_;
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n > 0) done += static_cast<size_t>(n);
            struct pollfd p{fd_, POLLOUT, 0};
            if (n <= 0) ::poll(&p, 1, 10);
        }
    }

    // The next line without its terminator; empty optional when none came
    // within MS milliseconds (or the line hung up).
    std::optional<std::string> line(int ms = 2000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const size_t at = buf_.find(in_end_);
            if (at != std::string::npos) {
                std::string l = buf_.substr(0, at);
                buf_.erase(0, at + in_end_.size());
                return l;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) return std::nullopt;
            struct pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char b[256];
            const ssize_t n = ::read(fd_, b, sizeof b);
            if (n > 0)
                buf_.append(b, static_cast<size_t>(n));
            else if (p.revents & POLLHUP)
                return std::nullopt;
        }
    }

    // A command and its one-line reply.
    std::optional<std::string> ask(const std::string& text, int ms = 2000) {
        send(text);
        return line(ms);
    }

    // True when nothing at all comes within MS milliseconds.
    bool quiet(int ms) {
        if (!buf_.empty()) return false;
        struct pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, ms) == 0;
    }

    std::string pending() const { return buf_; }

private:
    int fd_ = -1;
    std::string out_end_, in_end_;
    std::string buf_;
};

}  // namespace kelvor::test
