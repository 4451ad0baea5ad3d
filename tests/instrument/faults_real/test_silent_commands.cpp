// A controller that has stopped answering, against the simulators of every
// family on both serial back ends: once a read of a command has waited its
// whole time in vain, the rest of that command (and of EXIT's park) does
// not wait the whole time again for every exchange it retries.  PARK at a
// silent controller, and EXIT after a drive halted there, end within a few
// reads' time, saying what they could not do, and EXIT ends as not made
// safe.  Before, every exchange was asked again with its whole wait: PARK
// took 7 reads' time and more, EXIT after a P4's halted drive as many waits
// for the drive's held reply.
#include <algorithm>
#include <chrono>

#include "faults_fixture.h"
#include "instrument/end_state.h"

using namespace kelvor;
using namespace kelvor::test;

namespace {

// The time a read waits for a reply that is not held: the reply wait of the
// STADI4 and P4, five read timeouts with their pauses on the SMC.
constexpr int64_t REPLY_WAIT_MS = 2000;
constexpr int32_t SMC_READ_TIMEOUT_MS = 300;   // 5 x (300 + 100) ms = 2 s

enum class Then { park, exit_after_halted_drive };

struct Row {
    Rig rig;
    Then then;
};

class SilentController : public ::testing::TestWithParam<Row> {
protected:
    SilentController() : rig(GetParam().rig) {
        if (rig.smc()) {
            rig.write_profile(SMC_READ_TIMEOUT_MS);
            rig.restart_simulator({.speedup = 1000.0, .seed = 3, .noise_free = true});
        } else {
            rig.reply_wait.emplace(REPLY_WAIT_MS);
        }
    }
    double seconds_since(std::chrono::steady_clock::time_point t) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    }
    FaultRig rig;
};

}  // namespace

TEST_P(SilentController, TheCommandEndsWithoutWaitingInFullForEveryExchange) {
    const bool exit = GetParam().then == Then::exit_after_halted_drive;
    rig.start_instrument();
    type_line_clearing_fatal(rig.win(), "GOTO 20 10 30 40", rig.fatal);
    ASSERT_EQ(rig.fatal, 0);
    // Every reply is lost from here on; the controller still obeys.
    const auto silence = [&] { rig.sim->inject(sim::Fault::silence(rig.smc() ? "?" : "", -1)); };
    if (exit) {
        // Chi 40 degrees, some 7 s at the P4's rate; the simulator all but
        // stands still, and the halt comes once the drive has started.
        rig.sim->set_speedup(0.01);
        rig.sim->clear_record();
        rig.win().halt_when = [&] {
            if (!rig.sim->wait_received(rig.drive_command(), 0)) return false;
            silence();
            return true;
        };
        type_line_clearing_fatal(rig.win(), "GOTO 20 10 70 40", rig.fatal);
        ASSERT_EQ(rig.fatal, 1);
        rig.fatal = 0;
    } else {
        silence();
    }
    const auto start = std::chrono::steady_clock::now();
    const Lines out = type_line_clearing_fatal(rig.win(), exit ? "EXIT" : "PARK", rig.fatal);
    const double seconds = seconds_since(start);
    // A first read waits in full (on the P4 after the halt, until the
    // drive it cannot stop could have ended: twice its time from its
    // start); then half a second a read.  Before: 9 to 25 s here.
    const double bound = (exit && rig.family_is("P4") ? 14.0 : 0.0) + 3.0 * REPLY_WAIT_MS / 1000.0;
    EXPECT_LT(seconds, bound) << ::testing::PrintToString(out);
    // The error that ended the command says what could not be done.
    EXPECT_EQ(rig.fatal, 1) << ::testing::PrintToString(out);
    EXPECT_FALSE(error_box_texts(rig.win()).empty());
    if (!exit) return;
    const EndVerdict end = judge_end(EndWay::exit);
    EXPECT_TRUE(end.unsafe);
    const auto parked = std::find_if(end.lines.begin(), end.lines.end(), [](const std::string& l) {
        return l.rfind(" The diffractometer could not be parked", 0) == 0;
    });
    EXPECT_NE(parked, end.lines.end()) << ::testing::PrintToString(end.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Families, SilentController,
    ::testing::Values(Row{{"P4", TERMIOS}, Then::park}, Row{{"STADI4", ASIO}, Then::park},
                      Row{{"SMC9300", TERMIOS}, Then::park}, Row{{"SMC9000", ASIO}, Then::park},
                      Row{{"P4", ASIO}, Then::exit_after_halted_drive},
                      Row{{"STADI4", TERMIOS}, Then::exit_after_halted_drive},
                      Row{{"SMC9300", ASIO}, Then::exit_after_halted_drive},
                      Row{{"SMC9000", TERMIOS}, Then::exit_after_halted_drive}),
    [](const ::testing::TestParamInfo<Row>& p) {
        return rig_name(p.param.rig) + (p.param.then == Then::park ? "_PARK" : "_EXIT_after_a_halted_drive");
    });
