// The program against the SMC9000 or SMC9300 simulator on a pseudo-terminal,
// through either serial back end: the example profile of the family with
// the back end and a short read timeout written into its COMPOR line, the
// simulator started from the same profile, and a window that presses the
// halt icon when another thread asks it to (the simulator's, in the middle
// of a move).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "instrument/controller/Comm.h"
#include "instrument/Drive_wait.h"
#include "instrument/Interface.h"
#include "instrument/controller/serial_wait.h"
#include "platform/fake_window.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "shell/KLVR_DISP.h"
#include "shell/MACRO.h"
#include "shell/PLATFORMGino.h"
#include "shell/READPROF.h"
#include "shell/SETUP.h"
#include "sim/controller_sim.h"
#include "sim/sim_clock.h"
#include "sim/sim_profile.h"
#include "sim/smc_sim.h"
#include "state/all.h"
#include "support/test_env.h"

namespace kelvor::test {

inline constexpr int32_t SMC9000 = 1, SMC9300 = 7;
inline constexpr int32_t TERMIOS = 1, ASIO = 2;
inline constexpr int32_t READ_TIMEOUT_MS = TEST_READ_TIMEOUT_MS;

using Lines = std::vector<std::string>;

// The fake window, and a halt icon another thread may press: the next event
// the program waits for is then the halt.  Or the halt comes at the first
// event the program waits for once HALT_WHEN holds (asked on the program's
// thread).
class HaltableWindow : public platform::FakeWindow {
public:
    std::atomic<bool> press_halt{false};
    std::function<bool()> halt_when;
    // Called at every wait for an event, before the halt is looked at.
    std::function<void()> on_wait;
    int wait_event() override {
        if (on_wait) on_wait();
        if (press_halt.exchange(false)) return platform::CB_HALT;
        if (halt_when && halt_when()) {
            halt_when = nullptr;
            return platform::CB_HALT;
        }
        return FakeWindow::wait_event();
    }
};

class SmcSimulated : public ::testing::TestWithParam<std::tuple<int32_t, int32_t>> {
protected:
    SmcSimulated() {
        auto w = std::make_unique<HaltableWindow>();
        win_ = w.get();
        env_window_ = platform::set_window(std::move(w));
        write_profile();
        restart_simulator();
        opts.system_dir = env.tmp().path().string();
    }
    ~SmcSimulated() override {
        FLOWCOM.IFATAL = 0;
        if (port_open_) CLOSE_COMMPORT();
        com.reset();
        sim.reset();
        platform::set_window(std::move(env_window_));
    }

    int32_t family() const { return std::get<0>(GetParam()); }
    int32_t method() const { return std::get<1>(GetParam()); }
    std::filesystem::path profile_path() const { return env.tmp().path() / "DIFPROF.DAT"; }

    // The family's example profile with this test's back end and read timeout.
    void write_profile(int32_t read_timeout_ms = READ_TIMEOUT_MS) {
        const std::string src = std::string(KELVOR_SOURCE_DIR) + "/src/resources/DIFPROF_" +
                                (family() == SMC9000 ? "SMC9000" : "SMC9300") + ".DAT";
        std::ifstream in(src);
        std::ofstream out(profile_path());
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("COMPOR", 0) == 0) {
                // method, port, baud, parity, bits, stop bits, terminators in
                // and out, read timeout, delay before a reply is read
                char buf[128];
                std::snprintf(buf, sizeof buf, "COMPOR %5d%5d 9600%5d%5d%5d%5d%5d%5d%5d", method(), 1, 0, 8, 0, 1, 1,
                              read_timeout_ms, family() == SMC9000 ? 20 : 0);
                line = buf;
            }
            out << line << "\n";
        }
    }

    // The simulator started anew from the profile as it now stands.
    void restart_simulator() {
        com.reset();
        sim.reset();
        profile = sim::read_sim_profile(profile_path().string());
        sim = sim::start_simulator(profile, {.speedup = 1000.0, .seed = 7});
        com = std::make_unique<sim::ComPortOverride>(profile.com_port, sim->slave_path());
    }

    // The state the program has in real mode once it has started: the
    // profile read, the port open, the halt action, the controller woken.
    void start_instrument() {
        set_system_dir_override(env.dir());
        READ_DIFPROF();
        ASSERT_EQ(FLOWCOM.IFATAL, 0);
        RUNCOM.RUN_MODE = 1;
        SCANCOM.MAX_SCAN_POINTS = SCAN_DIM;
        for (int i = 1; i <= 3; ++i) UBCOM.UB(i, i) = 0.1f;   // as at start
        open_controller_port();
        ASSERT_EQ(FLOWCOM.IFATAL, 0);
        port_open_ = true;
        WAKE_MOTORS();
        ASSERT_EQ(FLOWCOM.IFATAL, 0);
        win().clear_record();
    }

    // One line typed and dispatched; IFATAL kept in `fatal` and cleared, as
    // the event loop does after a line.
    Lines type(const std::string& line) { return test::type_line_clearing_fatal(win(), line, fatal); }

    HaltableWindow& win() { return *win_; }
    // The counts the controller holds from its last program.
    std::vector<int64_t> stored_counts() { return dynamic_cast<sim::SmcSim&>(*sim).stored_counts(); }
    Lines errors() {
        Lines out;
        for (const auto& b : win().boxes)
            if (b.kind == "error") out.push_back(b.text);
        return out;
    }
    static bool has(const Lines& l, const std::string& s) { return std::find(l.begin(), l.end(), s) != l.end(); }
    static size_t count_prefix(const Lines& l, const std::string& p) {
        size_t n = 0;
        for (const auto& s : l) n += s.rfind(p, 0) == 0 ? 1 : 0;
        return n;
    }
    // Where motor M of the simulator stands, in the program's angle: its
    // controller value less the offset (omega from the bisecting position).
    double sim_angle(int m) {
        double v = sim->model().position(m) - profile.offsets.at(static_cast<size_t>(m));
        if (m == 2 && profile.omega_relative) v -= (sim->model().position(1) - profile.offsets[1]) / 2.0;
        return v;
    }

    Env env;
    sim::SimClock clock;
    sim::SimProfile profile;
    std::unique_ptr<sim::ControllerSim> sim;
    std::unique_ptr<sim::ComPortOverride> com;
    ProgramOptions opts;
    int32_t fatal = 0;

private:
    HaltableWindow* win_ = nullptr;
    std::unique_ptr<platform::Window> env_window_;
    bool port_open_ = false;
};

inline std::string param_name(const ::testing::TestParamInfo<std::tuple<int32_t, int32_t>>& info) {
    return std::string(std::get<0>(info.param) == SMC9000 ? "SMC9000" : "SMC9300") +
           (std::get<1>(info.param) == TERMIOS ? "_termios" : "_asio");
}

}  // namespace kelvor::test
