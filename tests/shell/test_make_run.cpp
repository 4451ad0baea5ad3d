// `make run` with nothing changed: neither the package check nor a new
// CMake configuration runs, only the build tool, which finds nothing to do.
// Ctrl-C on the terminal of `make run` halts and the program goes on: make
// does not end with it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/spawn.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;

// The commands `make build-run` would run (make -n), for a run build in DIR.
std::string planned(const fs::path& dir) {
    const std::string cmd = "make -n -C '" + std::string(KELVOR_SOURCE_DIR) + "' build-run RUN_BUILD='" +
                            (dir / "run").string() + "' DEPS_STAMP='" + (dir / "deps-stamp").string() +
                            "' 2>&1";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

TEST(MakeRun, NothingChangedMeansNoPackageCheckAndNoNewConfiguration) {
    kelvor::test::TempDir tmp;
    // A first run: packages checked, configured with Ninja, built.
    std::string first = planned(tmp.path());
    EXPECT_NE(first.find("install-deps"), std::string::npos) << first;
    EXPECT_NE(first.find("-G Ninja"), std::string::npos) << first;
    EXPECT_NE(first.find("cmake --build"), std::string::npos) << first;

    // Configured before, packages checked since the script last changed.
    fs::create_directories(tmp.path() / "run");
    std::ofstream(tmp.path() / "run" / "build.ninja") << "\n";
    std::ofstream(tmp.path() / "deps-stamp") << "\n";
    fs::last_write_time(tmp.path() / "deps-stamp",
                        fs::last_write_time(fs::path(KELVOR_SOURCE_DIR) / "scripts" / "install-deps") +
                            std::chrono::seconds(1));
    const std::string again = planned(tmp.path());
    EXPECT_EQ(again.find("install-deps"), std::string::npos) << again;
    EXPECT_EQ(again.find("cmake -S"), std::string::npos) << again;
    EXPECT_NE(again.find("cmake --build"), std::string::npos) << again;
}

// `make run` on a terminal of its own (a pty whose foreground group make
// leads, as a shell with job control starts it), the build step left out.
class MakeRunOnATerminal {
public:
    explicit MakeRunOnATerminal(const fs::path& run_dir) {
        int slave = -1;
        if (openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "no pty";
            return;
        }
        // Everything the child needs is made here: after fork() in a process
        // with threads it may only make calls that are safe there.
        const std::string bin_dir = fs::path(KELVOR_BINARY).parent_path().string();
        const std::string src = KELVOR_SOURCE_DIR, build = "RUN_BUILD=" + bin_dir, dir = "RUN_DIR=" + run_dir.string();
        const std::vector<std::string> env =
            kelvor::test::environment_with({"TERM=dumb"}, {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
        std::vector<char*> envp;
        for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        const char* argv[] = {"make", "-s", "-C", src.c_str(), "-o", "build-run", build.c_str(), dir.c_str(), "run",
                              nullptr};
        pid_ = fork();
        if (pid_ == 0) {
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
            for (int fd = 0; fd < 3; ++fd) dup2(slave, fd);
            close(slave);
            close(master_);
            execvpe("make", const_cast<char* const*>(argv), envp.data());
            _exit(127);
        }
        close(slave);
    }
    ~MakeRunOnATerminal() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }
    void type(const std::string& s) { ASSERT_EQ(write(master_, s.data(), s.size()), (ssize_t)s.size()); }
    // Reads until TEXT has been shown since the last wait (generous deadline:
    // the start reads the profile and writes files).
    bool wait_for(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < deadline) {
            const size_t at = shown_.find(text, seen_);
            if (at != std::string::npos) {
                seen_ = at + text.size();
                return true;
            }
            struct pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 200) > 0) {
                char buf[4096];
                const ssize_t n = read(master_, buf, sizeof buf);
                if (n <= 0) return false;
                shown_.append(buf, static_cast<size_t>(n));
            }
        }
        return false;
    }
    // make's exit status, or -1 when it ended by a signal (or not at all).
    int status() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        int ws = 0;
        while (waitpid(pid_, &ws, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) return -1;
            wait_for("\x01never");   // drain the output meanwhile
        }
        ended_ = true;
        return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    }
    const std::string& shown() const { return shown_; }

private:
    int master_ = -1;
    pid_t pid_ = -1;
    bool ended_ = false;
    std::string shown_;
    size_t seen_ = 0;
};

TEST(MakeRun, CtrlCHaltsAndTheProgramAndMakeGoOn) {
    kelvor::test::TempDir tmp;
    MakeRunOnATerminal run(tmp.path() / "run");
    ASSERT_TRUE(run.wait_for("file name (Return takes the offered name")) << run.shown();
    run.type("\n");
    ASSERT_TRUE(run.wait_for("[Y/N]")) << run.shown();
    run.type("y\n");
    ASSERT_TRUE(run.wait_for("DMKELVOR>")) << run.shown();
    run.type("\x03");   // Ctrl-C: the line discipline signals the foreground group
    run.type("SHOW WAVE\n");
    ASSERT_TRUE(run.wait_for("Current 2 wavelengths are")) << run.shown();
    ASSERT_TRUE(run.wait_for("DMKELVOR>")) << run.shown();
    run.type("EXIT\n");
    EXPECT_EQ(run.status(), 0) << run.shown();
    EXPECT_NE(run.shown().find("Normal program termination"), std::string::npos) << run.shown();
}

}  // namespace
