// The STADI4 or P4 driver against its interface's simulator on a
// pseudo-terminal: the family's example profile, read by the program and by
// the simulator alike, with the serial back end of the test's parameter (1
// termios, 2 Asio) on its COMPOR line; the fake window, simulated time for
// the program's own pauses, and the halt icon wired to the stop as the
// program wires it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "instrument/controller/Comm.h"
#include "instrument/Drive.h"
#include "instrument/Drive_positions.h"
#include "instrument/Drive_wait.h"
#include "instrument/drivers/P4_motion.h"
#include "instrument/controller/serial_wait.h"
#include "shell/READPROF.h"
#include "sim/controller_sim.h"
#include "sim/pty_kit.h"
#include "sim/sim_clock.h"
#include "sim/sim_profile.h"
#include "state/all.h"
#include "support/test_env.h"

namespace kelvor::test {

using Lines = std::vector<std::string>;

// The example profile of FAMILY ("STADI4", "P4") with the serial back end
// METHOD in the first field of its COMPOR line.
inline std::string example_profile_text(const std::string& family, int method) {
    std::ifstream in(std::string(KELVOR_SOURCE_DIR) + "/src/resources/DIFPROF_" + family + ".DAT");
    std::ostringstream out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("COMPOR", 0) == 0) line.replace(7, 5, "    " + std::to_string(method));
        out << line << '\n';
    }
    return out.str();
}

template <class Sim>
class InterfaceOnSim : public ::testing::TestWithParam<int> {
protected:
    explicit InterfaceOnSim(const std::string& family) {
        const std::filesystem::path file = env.tmp().path() / "DIFPROF.DAT";
        std::ofstream(file) << example_profile_text(family, GetParam());
        READ_DIFPROF();
        EXPECT_EQ(FLOWCOM.IFATAL, 0);
        EXPECT_EQ(PORTCOM.COMM_METHOD, GetParam());
        prof = sim::read_sim_profile(file.string());
        sim = std::make_unique<Sim>(prof, sim::SimOptions{.speedup = 1000.0, .seed = 1, .noise_free = true});
        com.emplace(prof.com_port, sim->slave_path());
        RUNCOM.RUN_MODE = 1;
        SCANCOM.MAX_SCAN_POINTS = SCAN_DIM;
        for (int i = 1; i <= 3; ++i) UBCOM.UB(i, i) = 0.1f;
        OPEN_COMMPORT();
        EXPECT_EQ(FLOWCOM.IFATAL, 0);
        clear();
    }
    ~InterfaceOnSim() override {
        FLOWCOM.IFATAL = 0;
        CLOSE_COMMPORT();
    }

    platform::FakeWindow& win() { return env.win(); }
    Lines console() { return win().console_texts(); }
    Lines errors() { return error_box_texts(win()); }
    bool said(const std::string& text) {
        const Lines c = console();
        return std::find(c.begin(), c.end(), text) != c.end();
    }
    // The install log holds a line with TEXT.
    bool logged(const std::string& text) {
        const Lines l = env.install_log();
        return std::any_of(l.begin(), l.end(), [&](const std::string& s) { return s.find(text) != std::string::npos; });
    }
    // No error, nothing on the console, nothing in the simulator's record.
    void clear() {
        FLOWCOM.IFATAL = 0;
        win().clear_record();
        sim->clear_record();
        sim->model().clear_log();
    }
    // The lines the program sent since the last clear().
    Lines received() { return sim->received(); }
    // Every violation the simulator noted: none for a driver that speaks
    // the protocol.
    void expect_no_violation() {
        const Lines v = sim->violations();
        EXPECT_TRUE(v.empty()) << v.front();
    }
    // The setting as the program reads it afresh from the interface.
    Arr1<float, 4> read_setting() {
        invalidate_position_cache();
        Arr1<float, 4> a;
        RDALLMTR(a);
        return a;
    }
    // The program drives to the setting, without an error.
    void drive_to(float tth, float om, float chi, float phi) {
        ANGCOM.CANGL(1) = tth;
        ANGCOM.CANGL(2) = om;
        ANGCOM.CANGL(3) = chi;
        ANGCOM.CANGL(4) = phi;
        int32_t ierr = -1;
        DRIVEP(0, ierr);
        EXPECT_EQ(ierr, 0);
    }
    static double seconds_since(std::chrono::steady_clock::time_point t) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    }

    Env env;
    sim::SimClock clock;
    sim::SimProfile prof;
    std::unique_ptr<Sim> sim;
    std::optional<sim::ComPortOverride> com;
    // A reply that never comes is given up in well under a second, unless a
    // driver lengthens the wait for the work it waits for.
    ReplyWait short_wait{400};
};

inline std::string back_end_name(const ::testing::TestParamInfo<int>& p) {
    return p.param == 1 ? "termios" : "asio";
}

}  // namespace kelvor::test
