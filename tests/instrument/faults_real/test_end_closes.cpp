// What the end of the program does and says, against the simulators of
// every family on both serial back ends.  Every end in real mode (the end of
// the input, SIGTERM, SIGHUP, the quit question answered Yes) with the
// shutter open sends the close first, as EXIT does: the quit question's
// "without parking" leaves the motors, not the beam on.  The end says what
// was in fact left: a request to end that halted a drive the controller
// stopped leaves the diffractometer not parked, which is no failure (status
// 0); a count that a halt could not stop may still run, which is no moving
// motor.
#include <algorithm>

#include "faults_fixture.h"
#include "kelvor_child.h"
#include "instrument/end_state.h"
#include "sim/p4_sim.h"

using namespace kelvor;
using namespace kelvor::test;

namespace {

const std::string NORMAL_END = " Normal program termination";
const std::string UNSAFE_END = " Program ended without the diffractometer made safe";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct OpenRow {
    Rig rig;
    Ending ending;
    bool silent;   // the controller answers nothing from the end on, though it obeys
};

class EndWithTheShutterOpen : public ::testing::TestWithParam<OpenRow> {
protected:
    EndWithTheShutterOpen() : rig(GetParam().rig) {}
    FaultRig rig;
};

}  // namespace

TEST_P(EndWithTheShutterOpen, TheCloseGoesOutFirstAndIsJudged) {
    const OpenRow& row = GetParam();
    KelvorChild kelvor(rig.env.tmp().path().string());
    ASSERT_TRUE(kelvor.ready_with_the_shutter_open()) << kelvor.output;
    ASSERT_TRUE(rig.sim->model().shutter_open());
    rig.sim->clear_record();
    if (row.silent) rig.sim->inject(sim::Fault::silence("", -1));
    const size_t from = kelvor.output.size();
    kelvor.request_end(row.ending);
    const int status = kelvor.status();
    const std::string o = kelvor.output.substr(from);
    EXPECT_TRUE(rig.sim->wait_received(rig.close_command(), 5000)) << ::testing::PrintToString(rig.sim->received());
    EXPECT_TRUE(eventually([&] { return !rig.sim->model().shutter_open(); }));
    // No park, and the motors stay where they are.  The end of the input
    // puts the question, which answers itself; a signal puts none (before,
    // SIGTERM and SIGHUP printed it, though nobody could answer it).
    const bool asked = row.ending == Ending::end_of_file;
    EXPECT_EQ(has(o, "DO YOU WISH TO QUIT KELVOR WITHOUT PARKING THE DIFFRACTOMETER?"), asked) << o;
    EXPECT_FALSE(has(o, "Parking the diffractometer")) << o;
    if (!row.silent) {
        EXPECT_EQ(status, EXIT_NORMAL) << kelvor.output;
        EXPECT_TRUE(has(o, NORMAL_END)) << o;
        EXPECT_FALSE(has(o, "it may be open")) << o;
        return;
    }
    EXPECT_EQ(status, EXIT_INSTRUMENT_NOT_SAFE) << kelvor.output;
    EXPECT_TRUE(has(o, SENT_NOT_CONFIRMED + "\n")) << o;
    EXPECT_TRUE(has(o, UNSAFE_END)) << o;
    EXPECT_FALSE(has(o, NORMAL_END)) << o;
}

INSTANTIATE_TEST_SUITE_P(Families, EndWithTheShutterOpen,
                         ::testing::Values(OpenRow{{"P4", TERMIOS}, Ending::end_of_file, false},
                                           OpenRow{{"P4", ASIO}, Ending::terminate_signal, false},
                                           OpenRow{{"STADI4", TERMIOS}, Ending::hang_up_signal, false},
                                           OpenRow{{"STADI4", ASIO}, Ending::end_of_file, false},
                                           OpenRow{{"SMC9300", ASIO}, Ending::terminate_signal, false},
                                           OpenRow{{"SMC9300", TERMIOS}, Ending::hang_up_signal, false},
                                           OpenRow{{"SMC9000", TERMIOS}, Ending::end_of_file, false},
                                           OpenRow{{"SMC9000", ASIO}, Ending::terminate_signal, false},
                                           OpenRow{{"SMC9300", ASIO}, Ending::terminate_signal, true},
                                           OpenRow{{"SMC9000", TERMIOS}, Ending::end_of_file, true}),
                         [](const ::testing::TestParamInfo<OpenRow>& p) {
                             return rig_name(p.param.rig) + "_" + ending_name(p.param.ending) +
                                    (p.param.silent ? "_silent" : "");
                         });

namespace {

struct MoveRow {
    Rig rig;
    Ending ending;
};

class EndDuringADrive : public ::testing::TestWithParam<MoveRow> {
protected:
    EndDuringADrive() : rig(GetParam().rig) {}
    FaultRig rig;
};

}  // namespace

// A request to end halts a long drive at a controller that answers: the
// stop is confirmed and the shutter closed, no park was tried.  The program
// says that it did not park, claims no failure, and ends as it would at the
// prompt: normally.
TEST_P(EndDuringADrive, SaysNotParkedAndClaimsNoFailure) {
    KelvorChild kelvor(rig.env.tmp().path().string());
    ASSERT_TRUE(kelvor.ready()) << kelvor.output;
    // The simulator all but stands still until the stop is out; the P4,
    // which cannot stop its motors, then finishes the drive at once.
    rig.sim->set_speedup(0.01);
    rig.sim->clear_record();
    kelvor.type("GOTO 20 10 -60 -40\n");
    ASSERT_TRUE(rig.sim->wait_received(rig.drive_command(), 30000)) << kelvor.output;
    const size_t from = kelvor.output.size();
    kelvor.request_end(GetParam().ending);
    ASSERT_TRUE(rig.sim->wait_received(rig.stop_commands().front(), 30000)) << kelvor.output;
    rig.sim->set_speedup(1000.0);
    const int status = kelvor.status();
    const std::string o = kelvor.output.substr(from);
    EXPECT_EQ(status, EXIT_NORMAL) << kelvor.output;
    // The signal halted the work, not an operator (before: "halted by user").
    EXPECT_TRUE(has(o, "Diffractometer halted by " + ending_name(GetParam().ending) + ": the program ends")) << o;
    EXPECT_FALSE(has(o, "halted by user")) << o;
    const std::vector<std::string> log = rig.env.install_log();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& l) {
        return has(l, "Diffractometer halted by " + ending_name(GetParam().ending) + ": the program ends");
    })) << ::testing::PrintToString(log);
    EXPECT_TRUE(has(o, " The diffractometer was not parked; the shutter is closed\n")) << o;
    EXPECT_FALSE(has(o, "could not be parked")) << o;
    EXPECT_FALSE(has(o, "not confirmed")) << o;
    EXPECT_TRUE(has(o, NORMAL_END)) << o;
    EXPECT_FALSE(has(o, UNSAFE_END)) << o;
}

INSTANTIATE_TEST_SUITE_P(Families, EndDuringADrive,
                         ::testing::Values(MoveRow{{"SMC9300", ASIO}, Ending::terminate_signal},
                                           MoveRow{{"SMC9000", TERMIOS}, Ending::hang_up_signal},
                                           MoveRow{{"STADI4", TERMIOS}, Ending::terminate_signal},
                                           MoveRow{{"STADI4", ASIO}, Ending::hang_up_signal},
                                           MoveRow{{"P4", TERMIOS}, Ending::terminate_signal}),
                         [](const ::testing::TestParamInfo<MoveRow>& p) {
                             return rig_name(p.param.rig) + "_" + ending_name(p.param.ending);
                         });

namespace {

class HaltInACountPoint : public ::testing::TestWithParam<int32_t> {
protected:
    HaltInACountPoint() : rig({"P4", GetParam()}) {}
    FaultRig rig;
};

}  // namespace

// A healthy P4 that takes no other line while it counts (it sends the
// count first), halted in the middle of a long count point of a profile:
// nothing answers the stop before the count ends, but no motor moves.  The
// console says the count may still run, and nothing of motors; once the
// count has ended all is well, and EXIT ends safe.
TEST_P(HaltInACountPoint, SaysTheCountMayStillRunNotThatMotorsMove) {
    dynamic_cast<sim::P4Sim&>(*rig.sim).set_lines_wait_for_count(true);
    rig.start_instrument();
    type_line_clearing_fatal(rig.win(), "GOTO 20 10 30 40", rig.fatal);
    ASSERT_EQ(rig.fatal, 0);
    rig.sim->clear_record();
    // Real time: the count point lasts 10 s, the moves before it a moment.
    rig.sim->set_speedup(1.0);
    bool halted = false;
    rig.win().halt_when = [&] {
        // The first count point has begun: from here it lasts hours of real
        // time.
        if (!rig.sim->wait_received("C0,10.000", 0) || !rig.sim->wait_received("D", 0, 3)) return false;
        rig.sim->set_speedup(0.001);
        halted = true;
        return true;
    };
    Lines out;
    for (const char* l : {"PROF", "2", "20", "0.1", "10"}) {
        const Lines o = type_line_clearing_fatal(rig.win(), l, rig.fatal);
        out.insert(out.end(), o.begin(), o.end());
    }
    ASSERT_TRUE(halted);
    const auto stopped = std::find(out.begin(), out.end(), " PROF stopped");
    ASSERT_NE(stopped, out.end()) << ::testing::PrintToString(out);
    EXPECT_EQ(Lines(stopped + 1, out.end()),
              (Lines{SENT_NOT_CONFIRMED, " The stop was sent but not confirmed: the count may still be running"}));
    EXPECT_EQ(std::find(out.begin(), out.end(), STOP_SENT_NOT_CONFIRMED), out.end());
    // The count ends; the interface takes the lines that waited for it.
    // They are answered at once, but on a loaded machine the simulator's
    // thread may be kept waiting for seconds: EXIT's reads are given the
    // program's own reply wait and more, not the rig's shorter wait in which the halt
    // gave up on the count (with it, EXIT failed about one whole-suite run
    // in three on a loaded machine, its close and the stop unconfirmed).
    rig.reply_wait.emplace(4 * DEFAULT_REPLY_WAIT_MS);
    rig.sim->set_speedup(1000.0);
    rig.fatal = 0;
    type_line_clearing_fatal(rig.win(), "EXIT", rig.fatal);
    const EndVerdict end = judge_end(EndWay::exit);
    EXPECT_FALSE(end.unsafe) << ::testing::PrintToString(end.lines);
    EXPECT_EQ(end.lines, Lines{});
    EXPECT_FALSE(rig.sim->model().shutter_open());
}

INSTANTIATE_TEST_SUITE_P(BackEnds, HaltInACountPoint, ::testing::Values(TERMIOS, ASIO),
                         [](const ::testing::TestParamInfo<int32_t>& p) {
                             return p.param == TERMIOS ? "termios" : "asio";
                         });
