// The SMC protocol over a pseudo-terminal: the command strings of the
// shutter, stop, filter, half slits, position definition and wake-up byte
// for byte; the status query with its retries, limit switch and waits; the
// shutter query; the halt during a wait; and the faults of the line, each
// ending in its error within its deadline with the port usable afterwards.
#include <atomic>
#include <chrono>

#include "instrument/Drive_shutter.h"
#include "instrument/Drive_wait.h"
#include "instrument/controller/serial_wait.h"
#include "instrument/drivers/SMC_send.h"
#include "instrument/drivers/smc_line.h"
#include "platform/window.h"

using namespace kelvor;
using namespace kelvor::test;

namespace {

std::string moving(int32_t type) { return type == SMC9300 ? "1:0;2:0;3:0;4:128;" : "1:0;2:0;3:0;4:0;"; }

class SmcProtocol : public SmcLine, public ::testing::WithParamInterface<int32_t> {
protected:
    // The controller's own wait (or the wait for motor 1) on motors that
    // come to rest at REST_AT on the simulated clock: the stop must be seen
    // within 0.15 s.  Gives the status queries it took.
    size_t wait_for_rest(bool one_motor, int64_t rest_at) {
        const int32_t type = GetParam();
        smc.live_status = [this, type, rest_at] { return clock.now_ms() >= rest_at ? smc.idle_status() : moving(type); };
        if (one_motor)
            WTMTR(1);
        else
            WAIT();
        EXPECT_EQ(FLOWCOM.IFATAL, 0);
        EXPECT_GE(clock.now_ms(), rest_at);
        EXPECT_LE(clock.now_ms(), rest_at + 150) << "the stop seen late";
        return count_of(sent(), "?S;");
    }
};

TEST_P(SmcProtocol, CommandsWithoutReplies) {
    start(GetParam());
    SHUTTER(1);
    EXPECT_EQ(sent(), Lines{"IO1;"});
    SHUTTER(0);
    SHUTTER(2);   // neither open nor close: nothing
    EXPECT_EQ(sent(), Lines{"IO0;"});
    SHUTCOM.SHUTTER_STATE = 1;
    STOP_ALL();
    EXPECT_EQ(sent(), (Lines{"Q;", ACK, "IO0;"}));
    EXPECT_EQ(SHUTCOM.SHUTTER_STATE, 0);
    MOTCOM.NOSHUT = 1;
    STOP_ALL();
    EXPECT_EQ(sent(), (Lines{"Q;", ACK}));
    LOAD_MOTOR_INTERFACE(1, 45.0f);
    LOAD_MOTOR_INTERFACE(2, -0.25f);
    EXPECT_EQ(sent(), (Lines{"POS1:45.0000;", "POS2:-0.2500;"}));
    EXPECT_EQ(FLOWCOM.IFATAL, 0);
}

TEST_P(SmcProtocol, FiltersAndHalfSlitsOnlyOnTheSmc9000) {
    start(GetParam());
    SET_FILTER(3);
    SET_FILTER(12);
    SET_SLIT('t');
    SET_SLIT('O');
    if (GetParam() == SMC9000) {
        // Each after a wait for rest; a number beyond one digit is "*".
        EXPECT_EQ(commands(), (Lines{"*FI3;", "*FI*;", "*HS4;", "*HS0;"}));
        SET_SLIT('X');
        EXPECT_EQ(sent(), Lines{});
    } else {
        EXPECT_EQ(sent(), Lines{});
        EXPECT_EQ(console(), (Lines{" The SMC9300 controller has no filter", " The SMC9300 controller has no filter",
                                    " The SMC9300 controller has no half slits",
                                    " The SMC9300 controller has no half slits"}));
    }
}

TEST_P(SmcProtocol, WakeAcknowledgesThenReadsEveryMotor) {
    start(GetParam());
    place(1, 20.0);
    place(2, 15.0);
    WAKE_MOTORS();
    const Lines c = commands();
    ASSERT_FALSE(c.empty());
    EXPECT_EQ(c.front(), ACK);
    // Omega comes back from the bisecting position: 2theta is asked again.
    EXPECT_EQ(Lines(c.begin() + 1, c.end()), (Lines{"?P1;", "?P2;", "?P1;", "?P3;", "?P4;"}));
    EXPECT_FLOAT_EQ(POSCOM.STORED_POS(1), 20.0f);
    EXPECT_FLOAT_EQ(POSCOM.STORED_POS(2), 5.0f);   // from the bisecting position
}

TEST_P(SmcProtocol, StatusQueryRetriesAnEmptyOrUndecodableReplyAndGivesUpAtTheSixth) {
    const int32_t type = GetParam();
    start(type);
    // Three groups of four: a decode error, then a good reply.
    smc.status = {sim::answer("1:1;2:1;3:1;"), sim::answer("")};
    CHECK_LIMITS();
    EXPECT_EQ(FLOWCOM.IFATAL, 0);
    Lines want = warning("Decode Error in wait. String was:1:1;2:1;3:1;");
    const Lines more = warning("Null string from controller to wait");
    want.insert(want.end(), more.begin(), more.end());
    EXPECT_EQ(console(), want);
    EXPECT_EQ(sent(), (Lines{"?S;", ACK, "?S;", ACK, "?S;", ACK}));

    for (int i = 0; i < 6; ++i) smc.status.push_back(sim::answer(""));
    CHECK_LIMITS();
    const Lines s = sent();
    EXPECT_EQ(count_of(s, "?S;"), 6u);
    EXPECT_EQ(errors(), Lines{"Null string from controller to wait"});
    // A controller that does not answer may still obey: the stop and the
    // shutter's close go out all the same, after the last question.
    ASSERT_GE(s.size(), 3u);
    EXPECT_EQ(Lines(s.end() - 3, s.end()), (Lines{"Q;", ACK, "IO0;"}));
}

// A late answer to an earlier question that comes in after the next one was
// asked is passed over for the answer behind it; taking it would leave every
// later question one answer behind.
TEST_P(SmcProtocol, AnAnswerToAnotherQuestionIsPassedOverForItsOwn) {
    const int32_t type = GetParam();
    start(type);
    const std::string status = smc.idle_status();
    const std::string position = smc.position_reply('1', 12.5);
    smc.status = {sim::answer(position + "\r" + status)};
    CHECK_LIMITS();
    smc.position_replies = {sim::answer(status + "\r" + position)};
    int32_t ierr = 0;
    float pos = 0.0f;
    std::string reply;
    READ_MOTOR_INTERFACE(1, ierr, pos, reply);
    EXPECT_EQ(ierr, 0);
    EXPECT_FLOAT_EQ(pos, 12.5f);
    smc.shutter_replies = {sim::answer(status + "\r" + position + "\r1")};
    int32_t shutter = -1;
    GET_SHUTTER_STATUS(shutter);
    EXPECT_EQ(shutter, 1);
    EXPECT_EQ(FLOWCOM.IFATAL, 0);
    EXPECT_EQ(console(), Lines{});
    EXPECT_EQ(sent(), (Lines{"?S;", ACK, "?P1;", "?IO;", ACK}));
}

TEST_P(SmcProtocol, ALimitSwitchStopsAllMotionAndEndsInAnError) {
    const int32_t type = GetParam();
    start(type);
    smc.status = {sim::answer(type == SMC9300 ? "1:129;2:137;3:129;4:129;" : "1:1;2:5;3:1;4:1;")};
    SHUTCOM.SHUTTER_STATE = 1;
    CHECK_LIMITS();
    EXPECT_EQ(sent(), (Lines{"?S;", ACK, "Q;", ACK, "IO0;"}));
    EXPECT_EQ(errors(), Lines{"Limit switch active for motor 2"});
    EXPECT_EQ(SHUTCOM.SHUTTER_STATE, 0);
}

TEST_P(SmcProtocol, WaitEndsWhenEveryMotorRestsAndTheSmc9300IsReady) {
    const int32_t type = GetParam();
    start(type);
    smc.status = {sim::answer(moving(type)), sim::answer("1:1;2:1;3:1;4:1;")};
    WAIT();
    // At rest without the ready bit ends the SMC9000's wait only.
    EXPECT_EQ(count_of(sent(), "?S;"), type == SMC9300 ? 3u : 2u);
    int32_t istat = -1;
    smc.status = {sim::answer(type == SMC9300 ? "1:129;2:128;3:129;4:129;" : "1:1;2:0;3:1;4:1;")};
    WAIT_MOTOR(1, istat);
    EXPECT_EQ(istat, 0);
    smc.status = {sim::answer(type == SMC9300 ? "1:129;2:128;3:129;4:129;" : "1:1;2:0;3:1;4:1;")};
    WAIT_MOTOR(2, istat);
    EXPECT_EQ(istat, 1);
    EXPECT_EQ(FLOWCOM.IFATAL, 0);
}

// Through a long move the controller is asked for its status at a pace the
// line warrants, while the event wait keeps its short tick: the stop is
// still seen within 0.15 s and a halt served within 0.1 s, both judged on
// the simulated clock.
TEST_P(SmcProtocol, AWaitAsksAtAPaceYetSeesTheStopAndServesTheHaltPromptly) {
    const int32_t type = GetParam();
    start(type);
    // The controller's own wait and the wait for one motor.
    for (bool one_motor : {false, true}) {
        SCOPED_TRACE(one_motor ? "WTMTR" : "WAIT");
        const size_t polls = wait_for_rest(one_motor, clock.now_ms() + 3000);
        EXPECT_LE(polls, 3000u / 100u + 2u) << "asked more often than the line warrants";
        EXPECT_GE(polls, 3000u / 150u);
    }

    // The halt comes between two status queries; the stop brings the
    // motors to rest.
    set_serial_halt_action(STPALL);
    const int64_t halt_at = clock.now_ms() + 1055;
    std::atomic<int64_t> served_at{-1};
    smc.live_status = [&] { return served_at.load() < 0 ? moving(type) : smc.idle_status(); };
    env.win().push_event_when(platform::CB_HALT, [&] {
        if (clock.now_ms() < halt_at) return false;
        served_at = clock.now_ms();
        return true;
    });
    WAIT();
    set_serial_halt_action(nullptr);
    EXPECT_EQ(errors(), Lines{"Diffractometer halted by user"});
    ASSERT_GE(served_at, halt_at);
    EXPECT_LE(served_at, halt_at + 100) << "the halt served late";
    const Lines c = commands();
    ASSERT_GE(c.size(), 1u);
    EXPECT_EQ(c.front(), "Q;");
}

// A program of five counts of a second, each after a step move, cannot end
// sooner: the controller is not asked before then, and its end is still
// seen promptly.
TEST_P(SmcProtocol, AProgramOfKnownLengthIsNotAskedAboutBeforeItCanHaveEnded) {
    const int32_t type = GetParam();
    start(type);
    const smc::Model m = type == SMC9000 ? smc::Model::smc9000 : smc::Model::smc9300;
    // Without a move, and with steps of 1 degree (100 steps) at 200 steps a
    // second on motor 1 and half of it on motor 2 (moving together).
    for (int64_t step_ms : {0, 500}) {
        SCOPED_TRACE(step_ms);
        std::vector<std::string> block{"LIN10;", "CNT1.0;", "NL;", "RET;", "NL;"};
        if (step_ms > 0) block.insert(block.begin() + 1, {"1:1.0000S200;", "2:0.5000S200;"});
        for (const char* c : {"CLR;", "CCNT;", "GSB10*5;", "NL;", "END;"}) ASSERT_TRUE(smc::send_command(m, c));
        for (const std::string& c : block) ASSERT_TRUE(smc::send_command(m, c));
        const int64_t end_at = clock.now_ms() + 5 * (1000 + step_ms) + 250;   // and a little more
        smc.live_status = [this, type, end_at] { return clock.now_ms() >= end_at ? smc.idle_status() : moving(type); };
        ASSERT_TRUE(smc::send_command(m, "START:;"));
        sent();
        WAIT();
        EXPECT_EQ(FLOWCOM.IFATAL, 0);
        EXPECT_GE(clock.now_ms(), end_at);
        EXPECT_LE(clock.now_ms(), end_at + 150) << "the end seen late";
        EXPECT_LE(count_of(sent(), "?S;"), 250u / 100u + 3u);
    }
}

// A drive cannot end before each motor has covered its travel at the
// fastest speed of its move line: until then the controller is asked at a
// slower pace (a limit switch is still found), and the stop is seen
// promptly.  30 degrees at 2000 steps a second of 100 steps a degree:
// 1.5 s.
TEST_P(SmcProtocol, ADriveIsAskedAboutSlowlyUntilItCanHaveArrived) {
    const int32_t type = GetParam();
    start(type);
    for (bool one_motor : {false, true}) {
        SCOPED_TRACE(one_motor ? "WTMTR" : "WAIT");
        DRIVE_MOTOR(1, one_motor ? 0.0f : 30.0f, 30.0f);   // there and back
        ASSERT_EQ(FLOWCOM.IFATAL, 0);
        sent();
        const size_t polls = wait_for_rest(one_motor, clock.now_ms() + 1500 + 30);
        EXPECT_LE(polls, 1500u / 500u + 4u) << "asked at the status pace through the drive";
        EXPECT_GE(polls, 1500u / 500u);
    }
    // A travel handed over longer than from where the motor was read (a
    // circle taken the short way round): its end is still seen promptly.
    place(1, 25.0);
    int32_t ierr = 1;
    float pos = 0.0f;
    std::string reply;
    READ_MOTOR_INTERFACE(1, ierr, pos, reply);
    ASSERT_EQ(ierr, 0);
    DRIVE_MOTOR(1, 30.0f, 335.0f);
    const int64_t near_at = clock.now_ms() + 250 + 30;
    smc.live_status = [this, type, near_at] { return clock.now_ms() >= near_at ? smc.idle_status() : moving(type); };
    WTMTR(1);
    EXPECT_LE(clock.now_ms(), near_at + 150) << "the stop seen late";

    // A limit switch during the drive is found at the slower pace.
    DRIVE_MOTOR(1, 0.0f, 30.0f);
    const int64_t limit_at = clock.now_ms() + 200;
    smc.live_status = [this, type, limit_at] {
        return clock.now_ms() < limit_at ? moving(type) : type == SMC9300 ? "1:137;2:129;3:129;4:129;" : "1:5;2:1;3:1;4:1;";
    };
    WTMTR(1);
    EXPECT_EQ(errors(), Lines{"Limit switch active for motor 1"});
    EXPECT_LE(clock.now_ms(), limit_at + 500 + 50);
    smc.live_status = nullptr;
    FLOWCOM.IFATAL = 0;
}

// The motors of a drive are waited for one after the other, and the SMC9000
// reports none at rest while its program runs: the motor with the shorter
// travel is asked about at the drive's slower pace too, until the longest
// travel can have been covered.  2theta 5 degrees (0.25 s), omega 30
// (1.5 s), at 2000 steps a second of 100 steps a degree.
TEST_P(SmcProtocol, EveryMotorOfADriveIsAskedAboutSlowlyUntilTheLongestTravelCanHaveEnded) {
    const int32_t type = GetParam();
    start(type);
    for (int i = 1; i <= 4; ++i) {
        DRIVECOM.ABS_XP(i) = 0.0f;
        DRIVECOM.DIST(i) = 0.0f;
    }
    DRIVECOM.ABS_XP(1) = DRIVECOM.DIST(1) = 5.0f;
    DRIVECOM.ABS_XP(2) = DRIVECOM.DIST(2) = 30.0f;
    DRIVE_MOTOR_ALL();
    ASSERT_EQ(FLOWCOM.IFATAL, 0);
    sent();
    const int64_t end_at = clock.now_ms() + 1500 + 30;
    smc.live_status = [this, type, end_at] { return clock.now_ms() >= end_at ? smc.idle_status() : moving(type); };
    WTMTR(1);
    WTMTR(2);
    EXPECT_EQ(FLOWCOM.IFATAL, 0);
    EXPECT_LE(clock.now_ms(), end_at + 150) << "the stop seen late";
    EXPECT_LE(count_of(sent(), "?S;"), 1500u / 500u + 5u) << "asked at the status pace through the drive";
}

// Every line of a drive of all four circles and its wait, in order: the
// program that moves them, then only status queries, each acknowledged
// (how many follows the pace of the wait).
TEST_P(SmcProtocol, ADriveSendsExactlyItsLinesInTheirOrder) {
    const int32_t type = GetParam();
    start(type);
    const float to[4] = {5.0f, 30.0f, -12.5f, 90.0f};
    for (int i = 1; i <= 4; ++i) DRIVECOM.ABS_XP(i) = DRIVECOM.DIST(i) = to[i - 1];
    sent();
    DRIVE_MOTOR_ALL();
    ASSERT_EQ(FLOWCOM.IFATAL, 0);
    const Lines program = sent();
    const int64_t end_at = clock.now_ms() + 1500 + 30;
    smc.live_status = [this, type, end_at] { return clock.now_ms() >= end_at ? smc.idle_status() : moving(type); };
    WAIT();
    EXPECT_EQ(FLOWCOM.IFATAL, 0);
    const Lines polls = sent();
    // The controller is asked first whether it is free; then each motor's
    // target with the speeds of the test's profile, and the start.
    const Lines expected =
        type == SMC9300
            ? Lines{"?S;", ACK, "CLR;", "1:A5.0000S200R2000A50;", "2:A30.0000S200R2000A50;", "3:A-12.5000S200R200A50;",
                    "4:A90.0000S200R2000A50;", "START:;"}
            : Lines{"?S;", ACK, "CLR;", "1:A5.0000S500L2000B50;", "2:A30.0000S500L2000B50;", "3:A-12.5000S160;",
                    "4:A90.0000S500L2000B50;", "START:;"};
    EXPECT_EQ(program, expected);
    ASSERT_FALSE(polls.empty());
    for (size_t i = 0; i < polls.size(); ++i) EXPECT_EQ(polls[i], i % 2 == 0 ? "?S;" : ACK) << i;
}

TEST_P(SmcProtocol, HaltDuringAWaitStopsTheControllerAndThePortStaysUsable) {
    const int32_t type = GetParam();
    start(type);
    set_serial_halt_action(STPALL);
    for (int i = 0; i < 3; ++i) smc.status.push_back(sim::answer(moving(type)));
    env.win().push_event(platform::CB_HALT);
    WAIT();
    const Lines c = commands();
    ASSERT_GE(c.size(), 3u);
    EXPECT_EQ(Lines(c.begin(), c.begin() + 3), (Lines{"Q;", ACK, "IO0;"}));
    EXPECT_EQ(errors(), Lines{"Diffractometer halted by user"});
    set_serial_halt_action(nullptr);

    FLOWCOM.IFATAL = 0;
    place(3, -12.5);
    int32_t ierr = 0;
    float pos = 0.0f;
    std::string reply;
    READ_MOTOR_INTERFACE(3, ierr, pos, reply);
    EXPECT_EQ(ierr, 0);
    EXPECT_FLOAT_EQ(pos, -12.5f);
}

TEST_P(SmcProtocol, ShutterQueryTakesOneDigitAndGivesUpAtTheSixthFailure) {
    start(GetParam());
    MOTCOM.SHUTTER_READABLE = 1;
    smc.shutter = "1";
    int32_t state = -1;
    GET_SHUTTER_STATUS(state);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(sent(), (Lines{"?IO;", ACK}));

    smc.shutter_replies = {sim::answer("7"), sim::answer("OK"), sim::answer("")};
    smc.shutter = "0";
    GET_SHUTTER_STATUS(state);
    EXPECT_EQ(state, 0);
    Lines want = warning("Controller returned shutter status =     7");
    for (const char* t : {"String from controller to get_shutter was:OK", "Null string from controller to get_shutter"}) {
        const Lines w = warning(t);
        want.insert(want.end(), w.begin(), w.end());
    }
    EXPECT_EQ(console(), want);
    sent();

    smc.shutter = "5";
    env.win().clear_record();
    GET_SHUTTER_STATUS(state);
    EXPECT_EQ(count_of(sent(), "?IO;"), 6u);
    EXPECT_EQ(count_of(console(), " **********WARNING**********"), 5u);
    EXPECT_EQ(errors(), Lines{"Controller returned shutter status =     5"});
}

TEST_P(SmcProtocol, PositionReadsAndTheirReplies) {
    const int32_t type = GetParam();
    start(type);
    // Long enough to tell from the wait for a reply that a loaded machine
    // makes late (that wait, too, runs on the simulated clock).
    PORTCOM.SEND_READ_DELAY = 1000;
    struct Case {
        std::string reply;
        int32_t ierr;
        float pos;
    };
    // The SMC9300 drops a leading character 3; the SMC9000 keeps it.
    const std::vector<Case> cases =
        type == SMC9300
            ? std::vector<Case>{{"\x03" "1:+12.3456;", 0, 12.3456f}, {"1:-0.5;", 0, -0.5f}, {"1:garbled", 1, 0.0f}}
            : std::vector<Case>{{"+12.3456deg;", 0, 12.3456f}, {"\x03" "-3.2mm;", 0, -3.2f}, {"12.3456deg;", 1, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        smc.position_replies = {sim::answer(c.reply)};
        const int64_t before = clock.now_ms();
        int32_t ierr = 0;
        float pos = 99.0f;
        std::string reply;
        READ_MOTOR_INTERFACE(1, ierr, pos, reply);
        EXPECT_EQ(ierr, c.ierr);
        EXPECT_FLOAT_EQ(pos, c.pos);
        if (ierr != 0) {
            EXPECT_EQ(reply, c.reply);
        }
        // Only the SMC9000 waits before it reads a reply.
        if (type == SMC9000)
            EXPECT_GE(clock.now_ms() - before, 1000);
        else
            EXPECT_LT(clock.now_ms() - before, 1000);
    }
    EXPECT_EQ(sent(), (Lines{"?P1;", "?P1;", "?P1;"}));   // no acknowledge after a position
}

INSTANTIATE_TEST_SUITE_P(BothControllers, SmcProtocol, ::testing::Values(SMC9000, SMC9300),
                         [](const auto& info) { return info.param == SMC9000 ? "SMC9000" : "SMC9300"; });

// --- faults of the line, through both back ends

class SmcFaults : public SmcLine, public ::testing::WithParamInterface<std::tuple<int32_t, int32_t>> {
protected:
    int32_t type() const { return std::get<0>(GetParam()); }
    int32_t method() const { return std::get<1>(GetParam()); }
    static int64_t ms_since(std::chrono::steady_clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
    }
    // After a fault the next exchange works.
    void expect_port_usable() {
        FLOWCOM.IFATAL = 0;
        {
            std::lock_guard<std::mutex> g(smc.lock);
            smc.status.clear();
            smc.position_replies.clear();
        }
        sent();
        place(4, 33.25);
        int32_t ierr = 0;
        float pos = 0.0f;
        std::string reply;
        READ_MOTOR_INTERFACE(4, ierr, pos, reply);
        EXPECT_EQ(ierr, 0);
        EXPECT_FLOAT_EQ(pos, 33.25f);
        EXPECT_EQ(FLOWCOM.IFATAL, 0);
    }
};

// Both back ends alike: a reply that does not come is asked for again, so
// one lost reply costs a warning and the query goes on; six in a row end
// in the query's error.
TEST_P(SmcFaults, ALostReplyIsAskedForAgainOnBothBackEnds) {
    const std::string timed_out = "****ERROR IN READSTRING: No bytes returned: Assumed port timed out";
    start(type(), method());
    sent();
    env.win().clear_record();
    smc.status.push_back(sim::silence());
    CHECK_LIMITS();
    EXPECT_EQ(FLOWCOM.IFATAL, 0);
    EXPECT_EQ(errors(), Lines{});
    EXPECT_EQ(console(), (Lines{" **********WARNING**********", timed_out, " **********WARNING**********",
                                "Null string from controller to wait"}));
    EXPECT_EQ(count_of(sent(), "?S;"), 2u);

    env.win().clear_record();
    for (int i = 0; i < 10; ++i) smc.status.push_back(sim::silence());
    const auto t0 = std::chrono::steady_clock::now();
    CHECK_LIMITS();
    const int64_t took = ms_since(t0);
    ASSERT_EQ(FLOWCOM.IFATAL, 1);
    EXPECT_EQ(errors(), Lines{"Null string from controller to wait"});
    EXPECT_LT(took, 6 * 5 * (TEST_READ_TIMEOUT_MS + 110) + 5000);
    expect_port_usable();
}

TEST_P(SmcFaults, AGarbledReplyIsAskedAgainAndSixEndInAnError) {
    start(type(), method());
    for (int i = 0; i < 6; ++i) smc.status.push_back(sim::answer("1:\x7f#;2:1;3:1;4:1;"));
    CHECK_LIMITS();
    EXPECT_EQ(errors(), Lines{"Decode Error in wait. String was:1:\x7f#;2:1;3:1;4:1;"});
    expect_port_usable();
}

TEST_P(SmcFaults, ALateReplyIsNeverTakenForTheNextAnswer) {
    start(type(), method());
    // A status line that comes after its question was given up, and noise.
    const sim::Reply late = sim::answer("1:1;2:1;3:1;4:1;");
    const sim::Reply noise = sim::garbage(20, 3);
    peer->send(late);
    peer->send(noise);
    // Both reach the program's side before it asks: unread there, or taken
    // up at once by a read the back end keeps open (then the wait runs out).
    pty.wait_unread(late.bytes.size() + noise.bytes.size(), 1000);
    expect_port_usable();
    EXPECT_EQ(env.win().boxes.size(), 0u);
}

TEST_P(SmcFaults, AHangUpEndsInAnErrorAndNothingWaitsForEver) {
    start(type(), method());
    smc.status = {sim::hang_up()};
    const auto t0 = std::chrono::steady_clock::now();
    CHECK_LIMITS();
    EXPECT_EQ(FLOWCOM.IFATAL, 1);
    EXPECT_FALSE(errors().empty());
    EXPECT_LT(ms_since(t0), 6 * 5 * (TEST_READ_TIMEOUT_MS + 100) + 5000);
}

INSTANTIATE_TEST_SUITE_P(BothControllersBothBackEnds, SmcFaults,
                         ::testing::Combine(::testing::Values(SMC9000, SMC9300), ::testing::Values(TERMIOS, ASIO)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) == SMC9000 ? "SMC9000" : "SMC9300") +
                                    (std::get<1>(info.param) == TERMIOS ? "_termios" : "_asio");
                         });

}  // namespace
