// The P4, which cannot stop its motors, after a drive slower than the
// profile says, against its simulator on both serial back ends.  A halt or a
// wait that gave up leaves the move running: the commands that follow say
// that the motors may still be moving, or wait for the move's end, and
// never give the prompt while phi moves without a word.  What the end says
// of the shutter follows the interface's latest answer.
#include <algorithm>

#include "faults_fixture.h"
#include "instrument/end_state.h"

using namespace kelvor;
using namespace kelvor::test;

namespace {

bool has(const Lines& lines, const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); }

// The simulators run 1000 model seconds a real second.
constexpr double SPEEDUP = 1000.0;

class P4SlowMove : public ::testing::TestWithParam<int32_t> {
protected:
    P4SlowMove() : rig({"P4", GetParam()}) {}

    // Phi at 30, then so slow that DEGREES take SECONDS of real time.
    void slow_phi(double degrees, double seconds) {
        rig.start_instrument();
        // The slits' apertures, which centring needs.
        for (const char* l : {"LDMT 5 1", "LDMT 6 1"}) type_line_clearing_fatal(rig.win(), l, rig.fatal);
        type_line_clearing_fatal(rig.win(), "GOTO 20 10 30 30", rig.fatal);
        ASSERT_EQ(rig.fatal, 0);
        normal = rig.sim->model().setup_of(4);
        sim::MotorSetup slow = normal;
        slow.speed = degrees / (seconds * SPEEDUP);
        rig.sim->model().setup_motor(4, slow);
        rig.sim->clear_record();
    }

    FaultRig rig;
    sim::MotorSetup normal;
};

}  // namespace

// A move of phi by one degree that takes a minute: the drive gives up and
// says the motors may still be moving.  Each command that follows while phi
// still moves says so too, or waits for the end of the move.  Before, GOTO
// gave up after its five read errors and gave the prompt, saying nothing of
// the move.
TEST_P(P4SlowMove, EveryCommandAfterAnUnconfirmedStopSaysTheMotionIsInDoubt) {
    slow_phi(1.0, 60.0);
    const Lines first = type_line_clearing_fatal(rig.win(), "GOTO 20 10 30 31", rig.fatal);
    ASSERT_TRUE(has(first, STOP_SENT_NOT_CONFIRMED)) << ::testing::PrintToString(first);
    for (const char* command : {"GOTO 20 10 30 35", "COUN", "CNTR"}) {
        SCOPED_TRACE(command);
        ASSERT_TRUE(rig.sim->model().moving(4));
        rig.fatal = 0;
        const Lines out = type_line_clearing_fatal(rig.win(), command, rig.fatal);
        EXPECT_TRUE(has(out, STOP_SENT_NOT_CONFIRMED) || !rig.sim->model().moving(4)) << ::testing::PrintToString(out);
        // A question the command asks is left unanswered.
        if (FLOWCOM.PENDING_CMD != 0) type_line_clearing_fatal(rig.win(), "N", rig.fatal);
    }
}

// A drive slower than the profile, halted: the stop's close and the close
// after the error are sent while the interface holds every query until the
// move ends, and neither is confirmed then.  Once phi stands, CPOS's replies
// say the shutter is closed: the close is confirmed, and stays so when the
// interface answers nothing more at EXIT (a close cannot open it).  Before,
// the end said the close was sent but not confirmed: it may be open.
TEST_P(P4SlowMove, ACloseALaterReplyConfirmedIsConfirmedAtTheEnd) {
    slow_phi(10.0, 8.0);
    type_line_clearing_fatal(rig.win(), "OPSH", rig.fatal);
    ASSERT_EQ(rig.fatal, 0);
    ASSERT_TRUE(rig.sim->model().shutter_open());
    rig.win().halt_when = [&] { return rig.sim->wait_received("D", 0); };
    const Lines halted = type_line_clearing_fatal(rig.win(), "GOTO 20 10 30 40", rig.fatal);
    rig.win().halt_when = nullptr;
    ASSERT_TRUE(has(halted, SENT_NOT_CONFIRMED)) << ::testing::PrintToString(halted);
    EXPECT_FALSE(rig.sim->model().shutter_open());
    // Phi ends its move; the queries held meanwhile are answered.
    for (int i = 0; i < 4 && rig.sim->model().moving(4); ++i) eventually([&] { return !rig.sim->model().moving(4); });
    ASSERT_FALSE(rig.sim->model().moving(4));
    // The interface has sent them (a loaded machine may hold its thread
    // back after the move): CPOS is typed once they came, as an operator's
    // would be.
    const Lines asked = rig.sim->received();
    const size_t queries = static_cast<size_t>(std::count(asked.begin(), asked.end(), std::string("U0,0")));
    ASSERT_TRUE(rig.sim->wait_sent(queries, 60000)) << ::testing::PrintToString(asked);
    rig.sim->model().setup_motor(4, normal);
    rig.fatal = 0;
    const Lines cpos = type_line_clearing_fatal(rig.win(), "CPOS", rig.fatal);
    EXPECT_EQ(rig.fatal, 0) << ::testing::PrintToString(cpos);
    rig.sim->inject(sim::Fault::silence("", -1));
    rig.fatal = 0;
    type_line_clearing_fatal(rig.win(), "EXIT", rig.fatal);
    const EndVerdict end = judge_end(EndWay::exit);
    EXPECT_FALSE(has(end.lines, SENT_NOT_CONFIRMED)) << ::testing::PrintToString(end.lines);
    EXPECT_FALSE(has(end.lines, " The shutter could not be closed: it may be open"))
        << ::testing::PrintToString(end.lines);
    EXPECT_FALSE(rig.sim->model().shutter_open());
}

INSTANTIATE_TEST_SUITE_P(BackEnds, P4SlowMove, ::testing::Values(TERMIOS, ASIO),
                         [](const ::testing::TestParamInfo<int32_t>& p) {
                             return p.param == TERMIOS ? "termios" : "asio";
                         });
