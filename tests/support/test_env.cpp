/*
 * Builds the shared test set-up. TempDir gives each instance its own directory. Env resets the
 * program, links its units, installs a fake window and fixed wall clock, and points the program
 * and working directories at that directory. Helpers type console lines through the dispatcher,
 * build the expected warning lines, read files, and fill the serial port and reflection list
 * records. Env's destructor removes the window and clocks and resets the program again, so one
 * test's state does not reach the next.
 */
#include "support/test_env.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>

#include "kit/text_util.h"
#include "shell/KLVR_DISP.h"
#include "shell/PLATFORMGino.h"
#include "state/all.h"

namespace kelvor::test {

TempDir::TempDir() {
    // The pid keeps concurrent test processes apart, and the atomic counter keeps apart several
    // directories made in one process.
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("kelvor-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // Any leftover directory of the same name, from an earlier process with the same pid, is
    // cleared first.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

platform::WallTime fixed_time() {
    platform::WallTime t;
    t.year = 2026;
    t.month = 12;
    t.day = 13;
    t.hour = 9;
    t.minute = 55;
    t.second = 12;
    t.millisecond = 340;
    return t;
}

Env::Env() {
    // The program's start: its records and links as it installs them (the
    // call also makes the installer, which every reset runs, part of every
    // test program).
    reset_program();
    link_units();
    auto w = std::make_unique<platform::FakeWindow>();
    win_ = w.get();
    platform::set_window(std::move(w));
    platform::set_wall_clock(fixed_time);
    // dir() ends in '/', and each length field is kept equal to its string's size.
    FILECOM.SYSTEM_DIR = tmp_.dir();
    FILECOM.LEN_SYSTEM_DIR = static_cast<int32_t>(FILECOM.SYSTEM_DIR.size());
    FILECOM.WORKING_DIR = tmp_.dir();
    FILECOM.LEN_WORKING_DIR = static_cast<int32_t>(FILECOM.WORKING_DIR.size());
    FILECOM.ROOT_NAME = "test";
    FILECOM.LEN_ROOT_NAME = 4;
}

Env::~Env() {
    platform::set_window(nullptr);
    platform::set_wall_clock({});
    // The monotonic clock is cleared as well, though Env never sets it, so a clock a test
    // installed does not outlast the Env.
    platform::set_monotonic_clock({});
    reset_program();
}

std::vector<std::string> read_lines(const std::filesystem::path& p) {
    std::vector<std::string> out;
    std::ifstream f(p);
    std::string line;
    while (std::getline(f, line)) out.push_back(line);
    return out;
}

std::vector<std::string> warning_lines(const std::string& text, Wrap wrap) {
    std::vector<std::string> out{" **********WARNING**********"};
    auto trimmed = [](std::string s) {
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    };
    // The text is cut to 255 characters first, then its trailing blanks are trimmed.
    const std::string t = trimmed(text.substr(0, 255));
    if (wrap == Wrap::words) {
        for (const std::string& l : word_lines(t, 80)) out.push_back(l);
        return out;
    }
    // Pieces of 80 columns, each without its trailing blanks (an all-blank
    // piece is a line of one blank).
    for (size_t p = 0; p == 0 || p < t.size(); p += 80) {
        const std::string piece = trimmed(t.substr(p, 80));
        out.push_back(piece.empty() ? " " : piece);
    }
    return out;
}

std::vector<std::string> error_box_texts(const platform::FakeWindow& win) {
    std::vector<std::string> out;
    for (const auto& b : win.boxes)
        if (b.kind == "error") out.push_back(b.text);
    return out;
}

std::vector<std::string> type_command(platform::FakeWindow& win, const std::string& line, int32_t& exitflag) {
    // The console length before typing marks where this command's output begins.
    const size_t before = win.console.size();
    win.type_line(line);
    // The typed line must arrive as a line event before it is dispatched.
    EXPECT_EQ(win.wait_event(), platform::CB_LINE);
    KLVR_DISP(exitflag);
    const std::vector<std::string> all = win.console_texts();
    // If the console held 5 lines and the command wrote 3, only those last 3 are returned.
    return std::vector<std::string>(all.begin() + static_cast<long>(before), all.end());
}

std::vector<std::string> type_line_clearing_fatal(platform::FakeWindow& win, const std::string& line, int32_t& fatal) {
    int32_t exitflag = 0;
    std::vector<std::string> out = type_command(win, line, exitflag);
    // IFATAL is cleared as the program's loop does, so the next command does not start in the
    // fatal state.
    fatal = FLOWCOM.IFATAL;
    FLOWCOM.IFATAL = 0;
    return out;
}

void set_test_serial_port(int32_t method) {
    PORTCOM_t& P = PORTCOM;
    P.COMM_METHOD = method;
    P.COM_PORT = 1;
    P.COM_BAUD = 9600;
    P.COM_DATABITS = 8;
    P.IN_TERMINATOR = 1;
    P.OUT_TERMINATOR = 1;
    P.READ_TIMEOUT = TEST_READ_TIMEOUT_MS;
}

void put_list_entry(int i, float h, float k, float l, float tth, float om, float chi, float phi, int32_t iref,
                    int32_t iuse, int32_t count) {
    LISTCOM.IHLST(1, i) = h;
    LISTCOM.IHLST(2, i) = k;
    LISTCOM.IHLST(3, i) = l;
    LISTCOM.ANGLST(1, i) = tth;
    LISTCOM.ANGLST(2, i) = om;
    LISTCOM.ANGLST(3, i) = chi;
    LISTCOM.ANGLST(4, i) = phi;
    LISTCOM.IREF(i) = iref;
    LISTCOM.IUSE(i) = iuse;
    LISTCOM.LSTCOUNT(i) = count;
}

// A missing file gives an empty vector, since getline fails at once on a stream that did not open.
std::vector<std::string> Env::file_lines(const std::string& name) const { return read_lines(tmp_.path() / name); }

}  // namespace kelvor::test
