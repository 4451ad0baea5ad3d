// kelvor opens its Qt window where a display is present, and the terminal
// when asked for it with --console.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/spawn.h"
#include "support/test_env.h"

namespace kelvor {
namespace {

// The terminal's first line; a busy machine can take long to show it.
constexpr const char* BANNER = "KELVOR2014 Diffractometer Control Program";

struct KelvorRun {
    std::string out;
    bool still_running = false;   // after the time allowed
};

// Runs kelvor with no input for at most `seconds`, or until its output holds
// `until`: offscreen, or with Qt left to the X display `display` when one is
// given.
KelvorRun run_kelvor(std::vector<std::string> args, int seconds, const char* display = nullptr,
                     const char* until = nullptr) {
    int out[2];
    if (::pipe(out) != 0) return {};
    const std::vector<std::string> env =
        display ? test::environment_with({std::string("DISPLAY=") + display}, {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY"})
                : test::environment_with({"QT_QPA_PLATFORM=offscreen"});
    args.insert(args.begin(), KELVOR_BINARY);
    const int null_fd = ::open("/dev/null", O_RDWR);
    const pid_t pid = test::spawn_program(args, {null_fd, out[1], null_fd}, {out[0]}, &env);
    ::close(null_fd);
    if (pid < 0) {
        ::close(out[0]);
        ::close(out[1]);
        ADD_FAILURE() << "kelvor could not be started";
        return {};
    }
    ::close(out[1]);
    KelvorRun r;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        struct pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buf[4096];
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break;   // the program ended
        r.out.append(buf, static_cast<size_t>(n));
        if (until && r.out.find(until) != std::string::npos) break;
    }
    int status = 0;
    r.still_running = ::waitpid(pid, &status, WNOHANG) == 0;
    if (r.still_running) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    ::close(out[0]);
    return r;
}

TEST(FrontEndChoice, DisplayGivesTheWindowAndConsoleOptionTheTerminal) {
    test::TempDir dir;
    std::filesystem::copy_file(std::filesystem::path(KELVOR_SOURCE_DIR) / "src/resources/DIFPROF.DAT",
                               dir.path() / "DIFPROF.DAT");
    // In the window the banner goes to its console and the program waits
    // for the operator in the experiment-file browser.
    const KelvorRun window = run_kelvor({"--mode", "dummy", "--system-dir", dir.dir()}, 4);
    EXPECT_EQ(window.out.find("KELVOR2014"), std::string::npos) << window.out;
    EXPECT_TRUE(window.still_running);
    const KelvorRun terminal = run_kelvor({"--console", "--mode", "dummy", "--system-dir", dir.dir()}, 120,
                                          nullptr, BANNER);
    EXPECT_NE(terminal.out.find(BANNER), std::string::npos) << terminal.out;
}

// A local display whose server is gone would make Qt abort: the terminal
// takes over.
TEST(FrontEndChoice, UnreachableLocalDisplayGivesTheTerminal) {
    test::TempDir dir;
    std::filesystem::copy_file(std::filesystem::path(KELVOR_SOURCE_DIR) / "src/resources/DIFPROF.DAT",
                               dir.path() / "DIFPROF.DAT");
    const KelvorRun run = run_kelvor({"--mode", "dummy", "--system-dir", dir.dir()}, 120, ":987654", BANNER);
    EXPECT_NE(run.out.find(BANNER), std::string::npos) << run.out;
}

}  // namespace
}  // namespace kelvor
