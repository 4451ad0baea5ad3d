// kelvor in its window in real mode, against the simulator of a controller
// family on a pseudo-terminal: with the shutter opened (OPSH), or in the
// middle of a long drive, the program is ended by SIGTERM, SIGHUP, SIGINT
// (Ctrl-C in the terminal it was started from) or the loss of its X display.
// Each ends as a request to end ends the terminal: the work halted, the
// close sent, the end judged and written to the logs, status 0 where the
// close was confirmed and 2 where it was not; never killed by the signal,
// never a crash.  The window is run by a scripted operator
// (window_operator/scripted_window.cpp) offscreen, and under Xvfb for the
// display that is taken away (skipped where Xvfb is not installed).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "instrument/faults_real/faults_fixture.h"
#include "support/files.h"
#include "support/spawn.h"

namespace kelvor::test {
namespace {

enum class End { terminate, hang_up, interrupt, display_lost };

std::string end_name(End e) {
    switch (e) {
        case End::terminate: return "SIGTERM";
        case End::hang_up: return "SIGHUP";
        case End::interrupt: return "SIGINT";
        case End::display_lost: return "display_lost";
    }
    return "";
}

// Reads FD into OUT until TEXT is in it (true), or the output ends or
// SECONDS pass (false).
bool read_until(int fd, std::string& out, const std::string& text, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (out.find(text) == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        struct pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        out.append(buf, static_cast<size_t>(n));
    }
    return true;
}

std::optional<std::string> on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (size_t b = 0; b <= dirs.size();) {
        const size_t e = std::min(dirs.find(':', b), dirs.size());
        const std::string file = dirs.substr(b, e - b) + "/" + name;
        if (::access(file.c_str(), X_OK) == 0) return file;
        b = e + 1;
    }
    return std::nullopt;
}

// An X server of its own on a free display.
class Xvfb {
public:
    Xvfb() {
        const std::optional<std::string> bin = on_path("Xvfb");
        if (!bin) return;
        int out[2];
        if (::pipe(out) != 0) return;
        const int null_fd = ::open("/dev/null", O_RDWR);
        pid_ = spawn_program({*bin, "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"},
                             {null_fd, out[1], null_fd}, {out[0]});
        ::close(null_fd);
        ::close(out[1]);
        std::string got;
        if (pid_ > 0 && read_until(out[0], got, "\n", 60)) display_ = ":" + got.substr(0, got.find('\n'));
        ::close(out[0]);
    }
    ~Xvfb() { kill(); }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    const std::string& display() const { return display_; }   // empty: none running
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// A program with a window (ARGS), offscreen or on DISPLAY, its standard
// output and error on one pipe.
class WindowChild {
public:
    WindowChild(const std::vector<std::string>& args, const std::string& display) {
        int out[2];
        if (::pipe(out) != 0) return;
        const std::vector<std::string> env =
            display.empty() ? environment_with({"QT_QPA_PLATFORM=offscreen"})
                            : environment_with({"DISPLAY=" + display}, {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY"});
        const int null_fd = ::open("/dev/null", O_RDONLY);
        pid_ = spawn_program(args, {null_fd, out[1], out[1]}, {out[0]}, &env);
        ::close(null_fd);
        ::close(out[1]);
        out_ = out[0];
    }
    ~WindowChild() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }
    WindowChild(const WindowChild&) = delete;
    WindowChild& operator=(const WindowChild&) = delete;

    bool wait_for(const std::string& text) { return read_until(out_, output, text, 120); }
    void signal(int sig) { ::kill(pid_, sig); }
    // The exit status once the program has ended; -1 when it was ended by
    // a signal (the text says which) or did not end within two minutes.
    int status(std::string& how) {
        read_until(out_, output, "\x01never\x01", 120);   // to the end of the output
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        int ws = 0;
        while (::waitpid(pid_, &ws, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                how = "still running";
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        reaped_ = true;
        if (WIFSIGNALED(ws)) how = "killed by signal " + std::to_string(WTERMSIG(ws));
        return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    }
    std::string output;

private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool reaped_ = false;
};

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

struct Row {
    Rig rig;
    End end;
    // The shutter ignores the close: the end is judged unsafe, status 2.
    bool jammed = false;
    // The end comes in the middle of a long drive, not at the prompt (on a
    // controller that can stop its motors).
    bool driving = false;
};

class WindowEnd : public ::testing::TestWithParam<Row> {
protected:
    WindowEnd() : rig(GetParam().rig) {}
    FaultRig rig;
};

TEST_P(WindowEnd, ClosesTheShutterJudgesTheEndAndExits) {
    const Row& row = GetParam();
    std::optional<Xvfb> x;
    if (row.end == End::display_lost) {
        x.emplace();
        if (x->display().empty()) GTEST_SKIP() << "no X server to take away (Xvfb is not installed)";
    }
    if (row.driving) {
        // In real time: the long drive takes seconds, and is still under way
        // when the end comes even on a loaded machine.
        rig.restart_simulator({.speedup = 1.0, .seed = 3, .noise_free = true});
    }
    std::vector<std::string> script{"CPOS", "GOTO 20 10 30 40", "OPSH"};
    if (row.driving) script.push_back("GOTO 20 10 -90 -140");
    std::vector<std::string> args{KELVOR_SCRIPTED_WINDOW, rig.env.dir()};
    args.insert(args.end(), script.begin(), script.end());
    WindowChild kelvor(args, x ? x->display() : std::string());
    const std::string drive = rig.drive_command();
    if (row.driving) {
        // Once the second drive has gone out and the motors move.
        ASSERT_TRUE(rig.sim->wait_received(drive, 120000, 2)) << kelvor.output;
        ASSERT_TRUE(eventually([&] { return rig.sim->model().any_moving(); })) << kelvor.output;
    } else {
        ASSERT_TRUE(kelvor.wait_for("SCRIPT_DONE")) << kelvor.output;
    }
    ASSERT_TRUE(rig.sim->model().shutter_open()) << kelvor.output;
    rig.sim->clear_record();
    if (row.jammed) rig.sim->model().jam_shutter(true);

    switch (row.end) {
        case End::terminate: kelvor.signal(SIGTERM); break;
        case End::hang_up: kelvor.signal(SIGHUP); break;
        case End::interrupt: kelvor.signal(SIGINT); break;
        case End::display_lost: x->kill(); break;
    }
    std::string how;
    const int status = kelvor.status(how);
    const std::vector<std::string> install = rig.env.install_log();
    const std::vector<std::string> experiment = rig.env.file_lines("crystal.LOG");
    const std::string said = kelvor.output + "--- kelvor.log\n" + joined(install) + "--- crystal.LOG\n" + joined(experiment);

    ASSERT_EQ(status, row.jammed ? EXIT_INSTRUMENT_NOT_SAFE : EXIT_NORMAL) << how << "\n" << said;
    const std::vector<std::string> got = rig.sim->received();
    EXPECT_TRUE(has_line(got, rig.close_command())) << ::testing::PrintToString(got);
    if (row.jammed) {
        EXPECT_TRUE(has_line(install, " Program ended without the diffractometer made safe")) << said;
        EXPECT_TRUE(rig.sim->model().shutter_open());
    } else {
        EXPECT_TRUE(has_line(install, " Normal program termination")) << said;
        EXPECT_TRUE(eventually([&] { return !rig.sim->model().shutter_open(); }));
    }
    if (row.driving) {
        // Halted where it stood, as by the halt icon, the stop before the close.
        const std::vector<std::string> stop = rig.stop_commands();
        EXPECT_TRUE(has_line(got, stop.front())) << ::testing::PrintToString(got);
        // The request to end halted it, and the logs name it (before:
        // "Diffractometer halted by user", though nobody halted).
        const std::string cause =
            row.end == End::display_lost ? "the loss of the window's display" : end_name(row.end);
        EXPECT_TRUE(has_line(experiment, "Diffractometer halted by " + cause + ": the program ends")) << said;
        EXPECT_EQ(said.find("halted by user"), std::string::npos) << said;
        EXPECT_TRUE(has_line(experiment, " The diffractometer was not parked; the shutter is closed")) << said;
        EXPECT_FALSE(rig.sim->model().any_moving());
    }
    if (row.end == End::display_lost) {
        EXPECT_TRUE(has_line(experiment, " The window's display was lost: the program ends")) << said;
    }
    EXPECT_EQ(said.find("DO YOU WISH TO QUIT"), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(
    Families, WindowEnd,
    ::testing::Values(Row{{"SMC9300", TERMIOS}, End::terminate}, Row{{"SMC9300", ASIO}, End::hang_up},
                      Row{{"SMC9300", TERMIOS}, End::interrupt}, Row{{"SMC9300", ASIO}, End::display_lost},
                      Row{{"P4", ASIO}, End::terminate}, Row{{"P4", TERMIOS}, End::hang_up},
                      Row{{"P4", ASIO}, End::interrupt}, Row{{"P4", TERMIOS}, End::display_lost},
                      Row{{"SMC9300", TERMIOS}, End::terminate, true}, Row{{"P4", ASIO}, End::display_lost, true},
                      Row{{"SMC9300", ASIO}, End::interrupt, false, true},
                      Row{{"SMC9300", TERMIOS}, End::display_lost, false, true}),
    [](const ::testing::TestParamInfo<Row>& p) {
        return rig_name(p.param.rig) + "_" + end_name(p.param.end) + (p.param.jammed ? "_jammed" : "") +
               (p.param.driving ? "_driving" : "");
    });

class WindowEndAfterLostLine : public WindowEnd {};

// The serial line lost in the middle of a long drive (an adapter pulled:
// the controller drives on), then the window is ended.  Nothing can
// confirm the end of the move any more: the end says that the motors may
// still be moving and is unsafe (status 2).  Before, it said "Normal
// program termination", status 0, and nothing of the motion.
TEST_P(WindowEndAfterLostLine, SaysTheMotorsMayStillMove) {
    const Row& row = GetParam();
    std::optional<Xvfb> x;
    if (row.end == End::display_lost) {
        x.emplace();
        if (x->display().empty()) GTEST_SKIP() << "no X server to take away (Xvfb is not installed)";
    }
    rig.restart_simulator({.speedup = 1.0, .seed = 3, .noise_free = true});
    std::vector<std::string> args{KELVOR_SCRIPTED_WINDOW, rig.env.dir(), "CPOS", "GOTO 20 10 30 40",
                                  "GOTO 20 10 -90 -140"};
    WindowChild kelvor(args, x ? x->display() : std::string());
    ASSERT_TRUE(rig.sim->wait_received(rig.drive_command(), 120000, 2)) << kelvor.output;
    // The second drive goes on for hours of real time, whenever the line goes.
    rig.sim->set_speedup(0.01);
    ASSERT_TRUE(eventually([&] { return rig.sim->model().any_moving(); })) << kelvor.output;
    rig.sim->hang_up();
    // The drive ends on the lost line; the prompt stands.
    ASSERT_TRUE(kelvor.wait_for("SCRIPT_DONE")) << kelvor.output;
    switch (row.end) {
        case End::terminate: kelvor.signal(SIGTERM); break;
        case End::hang_up: kelvor.signal(SIGHUP); break;
        case End::interrupt: kelvor.signal(SIGINT); break;
        case End::display_lost: x->kill(); break;
    }
    std::string how;
    const int status = kelvor.status(how);
    const std::vector<std::string> install = rig.env.install_log();
    const std::vector<std::string> experiment = rig.env.file_lines("crystal.LOG");
    const std::string said = kelvor.output + "--- kelvor.log\n" + joined(install) + "--- crystal.LOG\n" + joined(experiment);
    EXPECT_EQ(status, EXIT_INSTRUMENT_NOT_SAFE) << how << "\n" << said;
    const std::string moving = " The line was lost during a move: the motors may still be moving";
    // Said by the drive, and again by the end.
    EXPECT_GE(std::count(experiment.begin(), experiment.end(), moving), 2) << said;
    EXPECT_TRUE(has_line(install, " Program ended without the diffractometer made safe")) << said;
    EXPECT_FALSE(has_line(install, " Normal program termination")) << said;
    EXPECT_TRUE(rig.sim->model().any_moving());
}

INSTANTIATE_TEST_SUITE_P(Families, WindowEndAfterLostLine,
                         ::testing::Values(Row{{"SMC9300", TERMIOS}, End::terminate}, Row{{"P4", ASIO}, End::interrupt},
                                           Row{{"STADI4", TERMIOS}, End::display_lost},
                                           Row{{"SMC9000", ASIO}, End::hang_up}),
                         [](const ::testing::TestParamInfo<Row>& p) {
                             return rig_name(p.param.rig) + "_" + end_name(p.param.end);
                         });

// The built kelvor itself, in its window in dummy mode, waiting in the
// experiment's file browser at the start: each request to end, and the loss
// of the display, ends the start as the end of input ends it on the
// terminal, with its line in the install log and status 1; never killed by
// the signal, never a crash.
TEST(WindowEndOfTheBuiltProgram, EachRequestToEndEndsTheStart) {
    for (const End end : {End::terminate, End::hang_up, End::interrupt, End::display_lost}) {
        SCOPED_TRACE(end_name(end));
        TempDir dir;
        std::filesystem::copy_file(std::filesystem::path(KELVOR_SOURCE_DIR) / "src/resources/DIFPROF.DAT",
                                   dir.path() / "DIFPROF.DAT");
        std::optional<Xvfb> x;
        if (end == End::display_lost) {
            x.emplace();
            if (x->display().empty()) continue;   // no X server to take away
        }
        WindowChild kelvor({KELVOR_BINARY, "--mode", "dummy", "--system-dir", dir.dir()},
                           x ? x->display() : std::string());
        const auto install_log = [&] { return read_lines(dir.path() / "kelvor.log"); };
        const auto logged = [&](const std::string& line) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (!has_line(install_log(), line)) {
                if (std::chrono::steady_clock::now() > until) return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            return true;
        };
        ASSERT_TRUE(logged("No operations on actual machine hardware will be permitted")) << kelvor.output;
        switch (end) {
            case End::terminate: kelvor.signal(SIGTERM); break;
            case End::hang_up: kelvor.signal(SIGHUP); break;
            case End::interrupt: kelvor.signal(SIGINT); break;
            case End::display_lost: x->kill(); break;
        }
        std::string how;
        EXPECT_EQ(kelvor.status(how), EXIT_START_FAILED) << how << "\n" << kelvor.output;
        const std::string line = end == End::display_lost ? " The window's display was lost: the program ends"
                                                          : " No experiment file was chosen: the program ends";
        EXPECT_TRUE(has_line(install_log(), line)) << joined(install_log());
    }
}

}  // namespace
}  // namespace kelvor::test
