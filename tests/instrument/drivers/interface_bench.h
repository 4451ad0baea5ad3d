// A STADI4 or P4 interface on the test bench: the program's serial port on a
// pseudo-terminal with a scripted peer in the interface's place, the fake
// window, simulated time for the program's pauses, and a motor table of the
// four circles.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "instrument/controller/Comm.h"
#include "instrument/Interface.h"
#include "instrument/drivers/P4_motion.h"
#include "sim/pty_kit.h"
#include "sim/sim_clock.h"
#include "state/all.h"
#include "support/test_env.h"

namespace kelvor::test {

using Lines = std::vector<std::string>;

class InterfaceBench : public ::testing::Test {
protected:
    // TYPE 2 (STADI4) or 6 (P4); MOTOR_LINE gives the ten values of each
    // circle's profile line: steps per degree, four rates, limits, beam angle.
    InterfaceBench(int32_t type, const float (&motor_line)[4][10]) : com(1, pty.slave_path()) {
        CTRLCOM.INTERFACE_TYPE = type;
        RUNCOM.RUN_MODE = 1;
        set_test_serial_port(1);
        SCANCOM.MAX_SCAN_POINTS = SCAN_DIM;
        ANGCOM.PARITY.fill(1.0f);
        for (int i = 1; i <= 3; ++i) UBCOM.UB(i, i) = 0.1f;
        MOTCOM.OMEGA_RELATIVE = 1;
        MOTCOM.OMEGA_BEAMANG = 10.0f;
        const char names[4] = {'T', 'O', 'C', 'P'};
        for (int m = 1; m <= 4; ++m) {
            MNAMCOM.MNAME(m) = names[m - 1];
            int32_t ierr = 0;
            CHECK_MOTOR(m, motor_line[m - 1], ierr);
            MOTCOM.IMOTOR(m) = 1;
        }
        MOTCOM.NMOTORS = 4;
        OPEN_COMMPORT();
        win().clear_record();
    }
    ~InterfaceBench() override {
        FLOWCOM.IFATAL = 0;
        CLOSE_COMMPORT();
    }

    platform::FakeWindow& win() { return env.win(); }
    Lines console() { return win().console_texts(); }
    Lines errors() { return error_box_texts(win()); }
    static Lines warning(const std::string& text) { return warning_lines(text); }
    static Lines join(std::initializer_list<Lines> parts) {
        Lines out;
        for (const Lines& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    }
    // Starts afresh: no error, nothing on the console.
    void clear() {
        FLOWCOM.IFATAL = 0;
        win().clear_record();
    }

    Env env;
    sim::SimClock clock;
    sim::PtyPair pty;
    sim::ComPortOverride com;
    // A reply that never comes ends a test in a few seconds; one that comes
    // a second late is still waited for on a loaded machine.
    static constexpr int64_t SHORT_WAIT_MS = 3000;
    ReplyWait short_wait{SHORT_WAIT_MS};
};

}  // namespace kelvor::test
