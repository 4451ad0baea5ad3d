// Common set-up for tests: a temporary program and working directory, the
// fake window installed, a fixed wall clock, and the program put back to its
// start (its records reset, its links installed).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "kit/FILES.h"
#include "platform/clock.h"
#include "platform/fake_window.h"

namespace kelvor::test {

// A fresh temporary directory, removed again at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // The directory as the program holds directories: ending in '/'.
    std::string dir() const { return path_.string() + "/"; }

private:
    std::filesystem::path path_;
};

// The fixed time the clock shows in tests: 13-DEC-26 09:55:12.340.
platform::WallTime fixed_time();

// Everything a test of the program's routines needs.  The program directory
// and the working directory are the same temporary directory; the
// experiment's root name is "test".
class Env {
public:
    Env();
    ~Env();
    platform::FakeWindow& win() { return *win_; }

    // The console lines that one call writes.
    template <class F>
    std::vector<std::string> lines_of(F f) {
        win_->clear_record();
        f();
        return win_->console_texts();
    }
    const TempDir& tmp() const { return tmp_; }
    std::string dir() const { return tmp_.dir(); }

    // Lines of a file in the temporary directory (empty when missing).
    std::vector<std::string> file_lines(const std::string& name) const;
    std::vector<std::string> install_log() const { return file_lines("kelvor.log"); }
    std::vector<std::string> experiment_log() const { return file_lines("test.LOG"); }

private:
    TempDir tmp_;
    platform::FakeWindow* win_;
};

std::vector<std::string> read_lines(const std::filesystem::path& p);

// The console lines of a warning: its header, then the text cut at columns
// 80, 160 and 240, or with Wrap::words broken between words.
std::vector<std::string> warning_lines(const std::string& text, Wrap wrap = Wrap::fixed);

// The texts of the error boxes the window has shown.
std::vector<std::string> error_box_texts(const platform::FakeWindow& win);

// Types LINE into the console and dispatches it as the program's loop does;
// the console lines it wrote.  EXITFLAG is the dispatcher's.
std::vector<std::string> type_command(platform::FakeWindow& win, const std::string& line, int32_t& exitflag);

// The same, and then as the program's loop after a line: IFATAL handed back
// in FATAL and cleared.
std::vector<std::string> type_line_clearing_fatal(platform::FakeWindow& win, const std::string& line, int32_t& fatal);

// The read timeout of the instrument tests' serial port, in ms: long enough
// that a peer whose thread a loaded machine keeps waiting still answers in
// time, short enough that the tests of a silent line stay quick.
inline constexpr int32_t TEST_READ_TIMEOUT_MS = 250;

// The serial port the instrument tests open: port 1 at 9600 baud with 8 data
// bits, carriage returns ending the lines both ways, a read timeout of
// TEST_READ_TIMEOUT_MS, through back end METHOD (1 termios, 2 Asio).
void set_test_serial_port(int32_t method);

// Puts entry i of the reflection list (the count NREFLN is the caller's).
void put_list_entry(int i, float h, float k, float l, float tth, float om, float chi, float phi, int32_t iref = 0,
                    int32_t iuse = 1, int32_t count = 0);

}  // namespace kelvor::test
