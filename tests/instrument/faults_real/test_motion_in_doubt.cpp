// A drive whose end no reply confirmed, against the simulators on both
// serial back ends.  A motor slower than the profile says answers late, not
// never: the drive's reply is waited for in full again at each retry, and a
// drive the program still gives up on is stopped as a halt stops it, the
// console saying that the motors may still be moving where nothing
// confirmed the stop.  The next drive ends where it was sent.  And only a
// move that went out can leave motors moving: a controller silent after
// OPSH, with no move sent, ends unsafe for its shutter alone.
#include <algorithm>

#include "faults_fixture.h"
#include "instrument/end_state.h"
#include "kelvor_child.h"

using namespace kelvor;
using namespace kelvor::test;

namespace {

bool has(const Lines& lines, const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); }

// The simulators run 1000 model seconds a real second.
constexpr double SPEEDUP = 1000.0;

struct SlowRow {
    Rig rig;
    double seconds;   // real seconds phi takes for its 10 degrees
    bool waited;      // the drive's reply comes within the program's retries
};

class SlowMotor : public ::testing::TestWithParam<SlowRow> {
protected:
    SlowMotor() : rig(GetParam().rig) {}
    FaultRig rig;
};

}  // namespace

// GOTO phi 30 -> 40 with phi slower than the profile's speed.  The STADI4's
// reply to "DR" reckons 0.7 s of travel and waits 5.7 s: before, its five
// retries waited half a second each, so that a move of 12 s was given up
// after some 8 s while phi still moved, with no stop.  The P4's query waits
// twice the travel and then its retries; before, a move it gave up on was
// neither stopped nor said to be in doubt (the P4 cannot stop its motors:
// its stop closes the shutter, and nothing confirms that the moves ended).
TEST_P(SlowMotor, TheDriveIsWaitedForOrStoppedAndSaid) {
    const SlowRow& row = GetParam();
    rig.start_instrument();
    type_line_clearing_fatal(rig.win(), "GOTO 20 10 30 30", rig.fatal);
    ASSERT_EQ(rig.fatal, 0);
    const sim::MotorSetup normal = rig.sim->model().setup_of(4);
    sim::MotorSetup slow = normal;
    slow.speed = 10.0 / (row.seconds * SPEEDUP);
    rig.sim->model().setup_motor(4, slow);
    rig.sim->clear_record();

    const Lines out = type_line_clearing_fatal(rig.win(), "GOTO 20 10 30 40", rig.fatal);
    const std::vector<std::string> got = rig.sim->received();
    const auto drive = std::find(got.begin(), got.end(), rig.drive_command());
    ASSERT_NE(drive, got.end()) << ::testing::PrintToString(got);
    const bool stopped = std::find(drive, got.end(), rig.stop_commands().front()) != got.end();
    if (row.waited) {
        EXPECT_EQ(rig.fatal, 0) << ::testing::PrintToString(out);
        EXPECT_FALSE(stopped) << ::testing::PrintToString(got);
        EXPECT_NEAR(rig.sim_angle(4), 40.0, 0.01);
    } else {
        EXPECT_EQ(rig.fatal, 1) << ::testing::PrintToString(out);
        EXPECT_TRUE(stopped) << ::testing::PrintToString(got);
        if (rig.family_is("STADI4")) {
            // The interface answered after its stop: phi stands where the
            // stop left it, short of its target.
            EXPECT_FALSE(has(out, STOP_SENT_NOT_CONFIRMED)) << ::testing::PrintToString(out);
            EXPECT_FALSE(rig.sim->model().moving(4));
            EXPECT_LT(rig.sim_angle(4), 40.0);
        } else {
            EXPECT_TRUE(has(out, " GOTO stopped")) << ::testing::PrintToString(out);
            EXPECT_TRUE(has(out, STOP_SENT_NOT_CONFIRMED)) << ::testing::PrintToString(out);
        }
    }

    // The next drive at the profile's speed (the slow move ends where it
    // stands) takes no late reply of the first for its own.
    rig.sim->model().setup_motor(4, normal);
    rig.fatal = 0;
    const Lines next = type_line_clearing_fatal(rig.win(), "GOTO 20 10 30 35", rig.fatal);
    EXPECT_EQ(rig.fatal, 0) << ::testing::PrintToString(next);
    EXPECT_NEAR(rig.sim_angle(4), 35.0, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Families, SlowMotor,
                         ::testing::Values(SlowRow{{"STADI4", TERMIOS}, 12.0, true},
                                           SlowRow{{"STADI4", ASIO}, 60.0, false},
                                           SlowRow{{"P4", TERMIOS}, 30.0, false},
                                           SlowRow{{"P4", ASIO}, 30.0, false}),
                         [](const ::testing::TestParamInfo<SlowRow>& p) {
                             return rig_name(p.param.rig) + (p.param.waited ? "_waited" : "_stopped");
                         });

namespace {

struct QuietRow {
    Rig rig;
    Ending ending;
};

class SilentAfterOpsh : public ::testing::TestWithParam<QuietRow> {
protected:
    SilentAfterOpsh() : rig(GetParam().rig) {}
    FaultRig rig;
};

}  // namespace

// The SMC falls silent once the shutter is open, with every motor at rest
// and no move sent since: whatever ends the program, the close is sent and
// judged, the end is unsafe for the shutter, and nothing says that motors
// may still be moving.  Before, every end said so.
TEST_P(SilentAfterOpsh, EndsUnsafeForTheShutterAloneWithNoMotionSaid) {
    KelvorChild kelvor(rig.env.tmp().path().string());
    ASSERT_TRUE(kelvor.ready_with_the_shutter_open()) << kelvor.output;
    rig.sim->inject(sim::Fault::silence("", -1));
    const size_t from = kelvor.output.size();
    kelvor.request_end(GetParam().ending);
    EXPECT_EQ(kelvor.status(), EXIT_INSTRUMENT_NOT_SAFE) << kelvor.output;
    const std::string o = kelvor.output.substr(from);
    EXPECT_NE(o.find("it may be open\n"), std::string::npos) << o;
    EXPECT_NE(o.find(" Program ended without the diffractometer made safe"), std::string::npos) << o;
    EXPECT_EQ(o.find(STOP_SENT_NOT_CONFIRMED), std::string::npos) << o;
    EXPECT_TRUE(eventually([&] { return !rig.sim->model().shutter_open(); }));
}

INSTANTIATE_TEST_SUITE_P(Families, SilentAfterOpsh,
                         ::testing::Values(QuietRow{{"SMC9300", TERMIOS}, Ending::end_of_file},
                                           QuietRow{{"SMC9300", ASIO}, Ending::terminate_signal},
                                           QuietRow{{"SMC9300", TERMIOS}, Ending::hang_up_signal},
                                           QuietRow{{"SMC9300", ASIO}, Ending::exit_command},
                                           QuietRow{{"SMC9000", TERMIOS}, Ending::terminate_signal},
                                           QuietRow{{"SMC9000", ASIO}, Ending::exit_command}),
                         [](const ::testing::TestParamInfo<QuietRow>& p) {
                             return rig_name(p.param.rig) + "_" + ending_name(p.param.ending);
                         });

namespace {

class AnnouncedWait : public ::testing::TestWithParam<int32_t> {
protected:
    // A reply sent at once is given 4 s: longer than the notice takes to
    // come (2 s), as the reply wait of 5 s is.
    AnnouncedWait() : rig({"P4", GetParam()}) { rig.reply_wait.emplace(4000); }
    FaultRig rig;
};

}  // namespace

// A P4 halted in a drive and silent from then on: the next command's query
// waits for the moves the interface could not stop, says so once, and its
// retries go on within that wait.  The console shows the notice and the
// error that ends the wait; the logs keep every read.  Before, CPOS printed
// seventeen read warnings with their headers and two position-read
// warnings around the notice.
TEST_P(AnnouncedWait, ShowsTheNoticeAndItsOutcomeAlone) {
    rig.start_instrument();
    type_line_clearing_fatal(rig.win(), "GOTO 14.69 0 30 40", rig.fatal);
    ASSERT_EQ(rig.fatal, 0);
    // Chi runs for an hour where the program reckons a second, so that no
    // query is answered before the halt.
    sim::MotorSetup slow = rig.sim->model().setup_of(3);
    slow.speed = 6.0 / (3600.0 * SPEEDUP);
    rig.sim->model().setup_motor(3, slow);
    rig.sim->clear_record();
    rig.win().halt_when = [&] {
        if (!rig.sim->wait_received("D", 0)) return false;
        rig.sim->inject(sim::Fault::silence("", -1));
        return true;
    };
    type_line_clearing_fatal(rig.win(), "GOTO 14.69 0 36 40", rig.fatal);
    rig.win().halt_when = nullptr;
    rig.fatal = 0;
    const Lines out = type_line_clearing_fatal(rig.win(), "CPOS", rig.fatal);
    EXPECT_EQ(rig.fatal, 1);
    const auto notice = std::find_if(out.begin(), out.end(), [](const std::string& l) {
        return l.rfind(" Waiting for the interface to answer at the end of the move", 0) == 0;
    });
    ASSERT_NE(notice, out.end()) << ::testing::PrintToString(out);
    for (const std::string& l : Lines(notice + 1, out.end())) {
        EXPECT_EQ(l.find("READSTRING"), std::string::npos) << ::testing::PrintToString(out);
        EXPECT_EQ(l.find("WARNING"), std::string::npos) << ::testing::PrintToString(out);
        EXPECT_EQ(l.find("Error in RdAllMtr"), std::string::npos) << ::testing::PrintToString(out);
    }
    const Lines boxes = error_box_texts(rig.win());
    EXPECT_NE(std::find(boxes.begin(), boxes.end(), "5 read errors in RdAllMtr"), boxes.end())
        << ::testing::PrintToString(boxes);
    const Lines log = rig.env.install_log();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                            [](const std::string& l) { return l.find("ERROR IN READSTRING") != std::string::npos; }));
}

INSTANTIATE_TEST_SUITE_P(BackEnds, AnnouncedWait, ::testing::Values(TERMIOS, ASIO),
                         [](const ::testing::TestParamInfo<int32_t>& p) {
                             return p.param == TERMIOS ? "termios" : "asio";
                         });

namespace {

struct LostRow {
    Rig rig;
    Ending ending;
};

class LostLineInADrive : public ::testing::TestWithParam<LostRow> {
protected:
    LostLineInADrive() : rig(GetParam().rig) {}
    FaultRig rig;
};

}  // namespace

// The serial line lost in the middle of a long drive (an adapter pulled:
// the controller drives on), then the built program is ended.  Nothing can
// confirm the end of the move any more: the drive that met the lost line,
// and then the end, whatever brings it, say that the motors may still be
// moving, and the end is unsafe (status 2).  Before, the end said
// "Normal program termination" with status 0 and nothing of the motion.
TEST_P(LostLineInADrive, TheDriveAndTheEndSayTheMotorsMayStillMove) {
    const LostRow& row = GetParam();
    KelvorChild kelvor(rig.env.tmp().path().string());
    ASSERT_TRUE(kelvor.ready()) << kelvor.output;
    // The simulated motors all but stand still: the drive goes on for
    // hours of real time, whenever the line goes.
    rig.sim->set_speedup(0.01);
    rig.sim->clear_record();
    const size_t drive_from = kelvor.output.size();
    kelvor.type("GOTO 20 10 -60 -40\n");
    ASSERT_TRUE(rig.sim->wait_received(rig.drive_command(), 30000)) << kelvor.output;
    ASSERT_TRUE(eventually([&] { return rig.sim->model().any_moving(); })) << kelvor.output;
    rig.sim->hang_up();
    // The error box wraps the line's text where the device's name leaves it.
    ASSERT_TRUE(kelvor.wait_for("its device failed\n", drive_from)) << kelvor.output;
    ASSERT_TRUE(kelvor.wait_for("KELVOR>", kelvor.output.find("its device failed\n", drive_from))) << kelvor.output;
    const std::string drive = kelvor.output.substr(drive_from);
    EXPECT_NE(drive.find(" GOTO stopped\n"), std::string::npos) << drive;
    EXPECT_NE(drive.find(std::string(MOVE_UNCONFIRMED_TEXT) + "\n"), std::string::npos) << drive;

    const size_t from = kelvor.output.size();
    kelvor.request_end(row.ending);
    const int status = kelvor.status();
    const std::string o = kelvor.output.substr(from);
    EXPECT_EQ(status, EXIT_INSTRUMENT_NOT_SAFE) << kelvor.output;
    EXPECT_NE(o.find(std::string(MOVE_UNCONFIRMED_TEXT) + "\n"), std::string::npos) << o;
    EXPECT_NE(o.find(" Program ended without the diffractometer made safe"), std::string::npos) << o;
    EXPECT_EQ(o.find("Normal program termination"), std::string::npos) << o;
    // Nothing that never reached the controller is called sent.
    EXPECT_EQ(o.find("The stop was sent"), std::string::npos) << o;
    // Which is true: the controller drives on.
    EXPECT_TRUE(rig.sim->model().any_moving());
}

INSTANTIATE_TEST_SUITE_P(Families, LostLineInADrive,
                         ::testing::Values(LostRow{{"P4", TERMIOS}, Ending::terminate_signal},
                                           LostRow{{"P4", ASIO}, Ending::exit_command},
                                           LostRow{{"STADI4", TERMIOS}, Ending::hang_up_signal},
                                           LostRow{{"STADI4", ASIO}, Ending::exit_command},
                                           LostRow{{"SMC9300", TERMIOS}, Ending::exit_command},
                                           LostRow{{"SMC9300", ASIO}, Ending::terminate_signal},
                                           LostRow{{"SMC9000", TERMIOS}, Ending::end_of_file},
                                           LostRow{{"SMC9000", ASIO}, Ending::hang_up_signal}),
                         [](const ::testing::TestParamInfo<LostRow>& p) {
                             return rig_name(p.param.rig) + "_" + ending_name(p.param.ending);
                         });

namespace {

class LostLineInAStadi4Scan : public ::testing::TestWithParam<int32_t> {
protected:
    LostLineInAStadi4Scan() : rig({"STADI4", GetParam()}) {}
    FaultRig rig;
};

}  // namespace

// The STADI4 makes a scan's steps itself and answers once the scan has run:
// the line lost meanwhile (the interface steps on), then the program ended
// by a signal.  The end says that the motors may still be moving, as after
// a drive, and is unsafe.  Before, it said that the shutter may be open and
// nothing of the scan's steps, which the other families' ends say at the
// same moment.
TEST_P(LostLineInAStadi4Scan, TheEndSaysTheMotorsMayStillMove) {
    KelvorChild kelvor(rig.env.tmp().path().string());
    ASSERT_TRUE(kelvor.ready()) << kelvor.output;
    ASSERT_TRUE(kelvor.command("GOTO 20 10 30 40")) << kelvor.output;
    rig.sim->clear_record();
    const size_t scan_from = kelvor.output.size();
    // A chi profile of 50 steps of 99 s: over an hour and a quarter of the
    // interface's time, whatever the machine's load.
    kelvor.type("PROF\n3\n50\n0.1\n99\n");
    ASSERT_TRUE(rig.sim->wait_received("SS", 60000)) << kelvor.output;
    rig.sim->hang_up();
    ASSERT_TRUE(kelvor.wait_for("its device failed\n", scan_from)) << kelvor.output;
    ASSERT_TRUE(kelvor.wait_for("KELVOR>", kelvor.output.find("its device failed\n", scan_from))) << kelvor.output;

    const size_t from = kelvor.output.size();
    kelvor.request_end(Ending::terminate_signal);
    const int status = kelvor.status();
    const std::string o = kelvor.output.substr(from);
    EXPECT_EQ(status, EXIT_INSTRUMENT_NOT_SAFE) << kelvor.output;
    EXPECT_NE(o.find(std::string(MOVE_UNCONFIRMED_TEXT) + "\n"), std::string::npos) << o;
    EXPECT_NE(o.find(" Program ended without the diffractometer made safe"), std::string::npos) << o;
}

INSTANTIATE_TEST_SUITE_P(BackEnds, LostLineInAStadi4Scan, ::testing::Values(TERMIOS, ASIO),
                         [](const ::testing::TestParamInfo<int32_t>& p) {
                             return p.param == TERMIOS ? "termios" : "asio";
                         });
