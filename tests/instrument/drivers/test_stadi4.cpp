// The STADI4 driver on a pseudo-terminal against a scripted interface: the
// command strings byte for byte, the six-digit numbers at their widest and
// negative, the judgement of replies with its retries, drives, position
// reads, the reference search, the shutter, counts and scans.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <deque>

#include "instrument/Drive_positions.h"
#include "instrument/Drive_shutter.h"
#include "instrument/Drive_wait.h"
#include "instrument/drivers/STADI4.h"
#include "instrument/drivers/STADI4_codec.h"
#include "instrument/controller/serial_wait.h"
#include "interface_bench.h"
#include "kit/Graphics.h"

using namespace kelvor;
using test::Lines;

namespace {

// 400 steps per degree on every circle; 2theta -10 to 110, omega -80 to 80
// with a beam angle of 10, chi and phi free.
constexpr float MOTOR_LINES[4][10] = {{400, 0, 0, 0, 0, -10, 110, 0, 0, 0},
                                      {400, 0, 0, 0, 0, -80, 80, 10, 0, 0},
                                      {400, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                      {400, 0, 0, 0, 0, 0, 0, 0, 0, 0}};

// Six digits as the interface writes them, worked out here on their own.
std::string hex(int32_t n) {
    char s[8];
    std::snprintf(s, sizeof s, "%06X", static_cast<unsigned>(n < 0 ? 16777215 + n : n) & 0xFFFFFFu);
    return s;
}
int32_t steps_of(const std::string& six) {
    const auto v = static_cast<int32_t>(std::stoul(six, nullptr, 16));
    return v > 145000 ? v - 16777215 : v;
}

// The interface as far as these tests need it: targets loaded by "RA" and
// the one-circle commands and reached at "DR"; positions latched by "PP"; a
// scan's parameters taken by "SV", run at "SS" (point i counts 100 + i, the
// motors stepping after each count) and handed out four to an "XX" line
// after "PI".  Runs on the peer's thread; read it only once the program has
// finished.
struct Stadi4Peer {
    std::array<int32_t, 4> steps{};
    std::array<int32_t, 4> target{};
    std::deque<std::string> data;
    int32_t scan_points = 0;
    std::array<int32_t, 4> scan_step{};

    std::string position_line() const {
        std::string s;
        for (int32_t v : steps) s += hex(v);
        return s;
    }
    sim::Reply operator()(const std::string& line) {
        const std::string cmd = line.substr(0, 2);
        if (cmd == "RA" || cmd == "DC") {
            for (size_t i = 0; i < 4; ++i) target[i] = steps_of(line.substr(2 + 6 * i, 6));
            if (cmd == "DC") steps = target;
            return sim::answer("IROK");
        }
        const std::string names[4] = {"TH", "OM", "CH", "PH"};
        for (size_t i = 0; i < 4; ++i)
            if (cmd == names[i]) {
                target = steps;
                target[i] = steps_of(line.substr(2, 6));
                return sim::answer("IROK");
            }
        if (cmd == "DR") {
            steps = target;
            return sim::answer("IROK");
        }
        if (cmd == "PP") {
            data = {position_line()};
            return sim::answer("IROK");
        }
        if (cmd == "SV") {
            scan_points = steps_of(line.substr(8, 6));
            for (size_t i = 0; i < 4; ++i) scan_step[i] = steps_of(line.substr(14 + 6 * i, 6));
            return sim::answer("IROK");
        }
        if (cmd == "SS") {
            for (size_t i = 0; i < 4; ++i) steps[i] += scan_points * scan_step[i];
            return sim::answer("IR06");
        }
        if (cmd == "PI") {
            data.clear();
            std::string l;
            for (int32_t i = 1; i <= scan_points; ++i) {
                l += hex(100 + i);
                if (i % 4 == 0 || i == scan_points) {
                    data.push_back(l);
                    l.clear();
                }
            }
            return sim::answer("IROK");
        }
        if (cmd == "XX") {
            if (data.empty()) return sim::answer("IR00");
            const std::string l = data.front();
            data.pop_front();
            return sim::answer(l);
        }
        if (cmd == "SP") return sim::silence();
        if (cmd == "OS") return sim::answer("IR08");
        return sim::answer("IROK");
    }
};

class Stadi4 : public test::InterfaceBench {
protected:
    Stadi4() : InterfaceBench(2, MOTOR_LINES) { EXPECT_EQ(FLOWCOM.IFATAL, 0); }

    struct Exchange {
        std::string result;
        int32_t n = -1;
    };
    Exchange exchange(const std::string& command) {
        Exchange e;
        SENDH(command, static_cast<int32_t>(command.size()), e.result, e.n);
        return e;
    }
};

}  // namespace

TEST(Stadi4Numbers, StepCountsTravelAsSixHexDigitsWithTheInterfacesSignRule) {
    const struct {
        int32_t steps;
        const char* digits;
    } cases[] = {{0, "000000"},       {255, "0000FF"},       {-1, "FFFFFE"},       {-400, "FFFE6F"},
                 {145000, "023668"}, {-145000, "FDC997"}, {143999, "02327F"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps);
        EXPECT_EQ(DECTOHEX_2(c.steps), c.digits);
        EXPECT_EQ(stadi4::signed_steps(*stadi4::hex6_value(c.digits)), c.steps);
    }
    // FFFFFE is one less than 16777215, which a position reader turns into -1;
    // the first value read as negative is 145001.
    EXPECT_EQ(stadi4::hex6_value("FFFFFE"), 16777214);
    EXPECT_EQ(stadi4::signed_steps(145001), 145001 - 16777215);
    // Counts are unsigned: the widest is 16777215.
    EXPECT_EQ(stadi4::count_values("FFFFFF000000", 2), (std::vector<int32_t>{16777215, 0}));
    for (const char* bad : {"00ff00", "00G000", "12345", "1234567", " 12345"}) EXPECT_FALSE(stadi4::hex6_value(bad)) << bad;
    EXPECT_EQ(stadi4::position_steps("FFFFFE000FA0023668FDC997"),
              (std::array<int32_t, 4>{-1, 4000, 145000, -145000}));
    EXPECT_FALSE(stadi4::position_steps("FFFFFE000FA0023668FDC99"));
}

TEST_F(Stadi4, EachReplyIsJudgedAndAFailedOneSentAgainSixTimesAtMost) {
    const std::string ir00 = "Got IR00 from interface in response to  sending  2 characters: P0 Trying again";
    const struct Case {
        const char* what;
        std::string command;
        std::vector<sim::Reply> replies;
        Lines sent;
        Lines console;
        Lines errors;
        std::string result;
    } cases[] = {
        {"a code from 5 to 9", "P0", {sim::answer("IR05")}, {"P0"}, {}, {}, "IR05"},
        {"IROK to the scan parameters", "SV0000640000010000000000000000000000000",
         {sim::answer("IROK")}, {"SV0000640000010000000000000000000000000"}, {}, {}, "IROK"},
        {"a leading line feed is dropped silently", "P0", {sim::answer("\nIR05")}, {"P0"}, {}, {}, "IR05"},
        {"a data fetch takes 24 digits at once", "XX", {sim::answer("FFFFFE000FA0023668FDC997")}, {"XX"}, {}, {},
         "FFFFFE000FA0023668FDC997"},
        {"IR00, then a good reply", "P0", {sim::answer("IR00"), sim::answer("IR05")}, {"P0", "P0"},
         join({warning(ir00), {"Recovered from communications error, interface returned IR05"}}), {}, "IR05"},
        {"IR00 to a data fetch", "XX", {sim::answer("IR00"), sim::answer("000001")}, {"XX", "XX"},
         join({warning("Got IR00 from interface in response to  sending  2 characters: XX Trying again"),
               {"Recovered from communications error, interface returned 000001"}}),
         {}, "000001"},
        {"nothing, a short line, a stranger, letters", "P0",
         {sim::answer(""), sim::answer("IR0"), sim::answer("HELLO"), sim::answer("IRAB"), sim::answer("IROK")},
         {"P0", "P0", "P0", "P0", "P0"},
         join({warning("Interface returned zero characters Trying again"),
               warning("Interface returned only 3 characters IR0 Trying again"),
               warning("Unexpected response from interface. Sent:P0 Returned  5 characters: HELLO Trying again"),
               warning("Error reading error code from interface: IRABTrying again"),
               {"Recovered from communications error, interface returned IROK"}}),
         {}, "IROK"},
        {"a drive on its limit switch stops everything at once", "DR",
         {sim::answer("IR03"), sim::silence(), sim::answer("IR08")}, {"DR", "SP", "OS000000"}, {},
         {" *****Limit switch active for drive 3"}, "IR03"},
        {"six failures are an error", "P0", std::vector<sim::Reply>(6, sim::answer("IR12")),
         Lines(6, "P0"), [] {
             Lines l;
             for (int i = 0; i < 5; ++i)
                 for (const std::string& w : warning("Got error 12 from interface in response to  sending  2 "
                                                     "characters: P0 Trying again"))
                     l.push_back(w);
             return l;
         }(),
         {" 5 consecutive failures in reading response from interface. Last response was: IR12"}, "IR12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear();
        sim::ScriptedPeer peer(pty, "\r", c.replies);
        const Exchange e = exchange(c.command);
        ASSERT_TRUE(peer.wait_for_lines(c.sent.size(), 2000));
        EXPECT_EQ(peer.lines(), c.sent);
        // An error stands in its box, not on the console.
        EXPECT_EQ(console(), c.console);
        EXPECT_EQ(errors(), c.errors);
        EXPECT_EQ(FLOWCOM.IFATAL, c.errors.empty() ? 0 : 1);
        EXPECT_EQ(e.result, c.result);
        EXPECT_EQ(e.n, static_cast<int32_t>(c.result.size()));
    }
}

TEST_F(Stadi4, DrivesSendTheirTargetsInStepsAndStartOnlyWhenTheyWereTaken) {
    {
        sim::ScriptedPeer peer(pty, "\r", Stadi4Peer{});
        DRIVE_MOTOR(4, -1.0f, 1.0f);
        DRIVECOM.ABS_XP(1) = 12.5f;
        DRIVECOM.ABS_XP(2) = 6.25f;
        DRIVECOM.ABS_XP(3) = -0.0025f;
        DRIVECOM.ABS_XP(4) = 359.9975f;
        DRIVE_MOTOR_ALL();
        DRIVE_MOTOR(5, 3.0f, 1.0f);   // not served: nothing is sent
        ASSERT_TRUE(peer.wait_for_lines(4, 2000));
        EXPECT_EQ(peer.lines(), (Lines{"PHFFFE6F", "DR", "RA0013880009C4FFFFFE02327F", "DR"}));
        EXPECT_EQ(FLOWCOM.IFATAL, 0);
    }
    clear();
    sim::ScriptedPeer peer(pty, "\r", std::vector<sim::Reply>(6, sim::answer("IR12")));
    DRIVE_MOTOR(1, 10.0f, 10.0f);
    EXPECT_EQ(FLOWCOM.IFATAL, 1);
    EXPECT_EQ(peer.lines(), Lines(6, "TH000FA0"));
}

TEST_F(Stadi4, PositionsAreReadInStepsWithTheirSignAndAWrongLineIsNoPosition) {
    struct Read {
        Arr1<float, 4> angl;
        int32_t ierr = -1;
        std::string ret;
    };
    auto read = [](std::vector<sim::Reply> replies, sim::PtyPair& pty) {
        sim::ScriptedPeer peer(pty, "\r", std::move(replies));
        Read r;
        READ_ALL_MOTOR_INTERFACE(r.angl, r.ierr, r.ret);
        return r;
    };
    Read r = read({sim::answer("IROK"), sim::answer("FFFFFE000FA0023668FDC997")}, pty);
    EXPECT_EQ(r.ierr, 0);
    EXPECT_FLOAT_EQ(r.angl(1), -0.0025f);
    EXPECT_FLOAT_EQ(r.angl(2), 10.0f);
    EXPECT_FLOAT_EQ(r.angl(3), 362.5f);
    EXPECT_FLOAT_EQ(r.angl(4), -362.5f);

    r = read({sim::answer("IROK"), sim::answer("FFFFFE000FA0023668FDC99")}, pty);
    EXPECT_EQ(r.ierr, 1);
    EXPECT_EQ(r.ret, "FFFFFE000FA0023668FDC99");
    EXPECT_EQ(r.angl(1), 0.0f);
    EXPECT_EQ(FLOWCOM.IFATAL, 0);

    // A line spoilt on its way is fetched again (the interface keeps it).
    clear();
    const std::string spoilt = "fffffe000FA0023668FDC997";
    r = read({sim::answer("IROK"), sim::answer(spoilt), sim::answer("FFFFFE000FA0023668FDC997")}, pty);
    EXPECT_EQ(r.ierr, 0);
    EXPECT_FLOAT_EQ(r.angl(2), 10.0f);
    EXPECT_EQ(FLOWCOM.IFATAL, 0);
    EXPECT_EQ(console(), join({warning("XX in position line got " + spoilt + ". Will try to read again"),
                               Lines{"Recovered from XX error"}}));

    // One that stays spoilt through the retries is no position, and fatal.
    clear();
    std::vector<sim::Reply> replies{sim::answer("IROK")};
    for (int i = 0; i < 6; ++i) replies.push_back(sim::answer("FFFFFE000FA0023668FDC9G7"));
    r = read(replies, pty);
    EXPECT_EQ(r.ierr, 1);
    EXPECT_EQ(r.angl(1), 0.0f);
    EXPECT_EQ(errors(), Lines{"INVALID CHARACTER IN HEX STRING: FDC9G7"});

    // One motor: the same request, its own field.
    clear();
    sim::ScriptedPeer peer(pty, "\r", {sim::answer("IROK"), sim::answer("FFFFFE000FA0023668FDC997")});
    float pos = 0.0f;
    int32_t ierr = 0;
    std::string ret;
    READ_MOTOR_INTERFACE(2, ierr, pos, ret);
    EXPECT_EQ(ierr, 0);
    EXPECT_FLOAT_EQ(pos, 10.0f);
    READ_MOTOR_INTERFACE(6, ierr, pos, ret);   // not a circle of this interface
    EXPECT_EQ(ierr, 1);
    EXPECT_EQ(peer.lines(), (Lines{"PP", "XX"}));
}

TEST_F(Stadi4, DefiningOneCircleSendsTheOthersWhereTheyStandWithTheirOffsets) {
    PARKCOM.OFFSETS(1) = 0.5f;
    PARKCOM.OFFSETS(2) = 1.0f;
    PARKCOM.OFFSETS(4) = 2.0f;
    Stadi4Peer interface;
    // 2theta 20, omega 0 from the bisecting position, chi 30, phi 40 in the
    // program's angles: 20.5, 11.0, 30, 42 at the interface.
    interface.steps = {8200, 4400, 12000, 16800};
    sim::ScriptedPeer peer(pty, "\r", interface);
    LOAD_MOTOR_INTERFACE(3, 45.0f);
    ASSERT_TRUE(peer.wait_for_lines(3, 2000));
    EXPECT_EQ(peer.lines(), (Lines{"PP", "XX", "DC" + hex(8200) + hex(4400) + hex(18000) + hex(16800)}));
    EXPECT_EQ(FLOWCOM.IFATAL, 0);
}

TEST_F(Stadi4, TheReferenceSearchShowsTheOffsetsFoundOrSaysWhyNot) {
    const std::string none = std::string(24, '0');
    const struct Case {
        const char* what;
        std::vector<sim::Reply> replies;
        int32_t istat;
        Lines console;
        size_t errors;
    } cases[] = {
        {"offsets found", {sim::answer("IR07"), sim::answer(hex(200) + hex(-200) + hex(0) + hex(400))}, 0,
         {" *****Angle offsets are:    0.5000   -0.5000    0.0000    1.0000"}, 0},
        {"nothing to show", {sim::answer("IR07"), sim::answer(none)}, 0, {}, 0},
        {"refused", {sim::answer("IR05")}, 1, warning(" *****SEARCH FOR REFERENCE MARKS RETURNED ERROR:IR05"), 0},
        {"a short line of offsets", {sim::answer("IR07"), sim::answer("0123456789")}, 0,
         warning(" *****AFTER SEARCH FOR REFERENCE MARKS XX RETURNED 10CHARACTERS"), 0},
        {"the offsets never come", [] {
             std::vector<sim::Reply> r{sim::answer("IR07")};
             r.insert(r.end(), 6, sim::answer("IR00"));
             return r;
         }(), 1, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear();
        sim::ScriptedPeer peer(pty, "\r", c.replies);
        int32_t istat = -1;
        SEARCH_REFERENCE_MARKS(istat);
        EXPECT_EQ(istat, c.istat);
        EXPECT_EQ(errors().size(), c.errors);
        if (c.errors == 0) {
            EXPECT_EQ(console(), c.console);
        }
    }
}

TEST_F(Stadi4, WakeUpSkipsIr00UntilTheShutterAnswers) {
    {
        sim::ScriptedPeer peer(pty, "\r", {sim::answer("IR00"), sim::answer("IR00\rIR08")});
        WAKE_MOTORS();
        EXPECT_EQ(peer.lines(), (Lines{"XX", "OS000000"}));
        EXPECT_EQ(FLOWCOM.IFATAL, 0);
        // A second after the first line, before the reply is read.
        EXPECT_GE(clock.now_ms(), 1000);
    }
    clear();
    sim::ScriptedPeer peer(pty, "\r", {sim::answer("IR00"), sim::answer("IR00\rIR05")});
    WAKE_MOTORS();
    EXPECT_EQ(errors(), Lines{"Wake_motors got   4characters IR05 in response to OS000000"});
}

TEST_F(Stadi4, ShutterTriesUntilIr08AndStopsAtTheExchangesOwnError) {
    {
        sim::ScriptedPeer peer(pty, "\r", {sim::answer("IR05"), sim::answer("IR08")});
        SHUTTER(1);
        EXPECT_EQ(peer.lines(), (Lines{"OS000001", "OS000001"}));
        EXPECT_EQ(console(), join({warning("Interface returned error =  5to shutter request"),
                                   {"Interface now returning correct IR08 code"}}));
    }
    {
        clear();
        sim::ScriptedPeer peer(pty, "\r", std::vector<sim::Reply>(6, sim::answer("IR05")));
        SHUTTER(0);
        EXPECT_EQ(peer.lines(), Lines(6, "OS000000"));
        EXPECT_EQ(errors(), Lines{"Interface returning error =  5to shutter request"});
        EXPECT_EQ(win().field_texts[widget_id(1, 48)], "Shutter: ERROR");
    }
    {
        // The exchange gave up: the shutter tries no more.
        clear();
        sim::ScriptedPeer peer(pty, "\r", std::vector<sim::Reply>(6, sim::answer("IR12")));
        SHUTTER(1);
        ASSERT_TRUE(peer.wait_for_lines(6, 2000));
        EXPECT_EQ(peer.lines().size(), 6u);
        EXPECT_EQ(errors(), Lines{" 5 consecutive failures in reading response from interface. Last response was: IR12"});
    }
    {
        clear();
        SET_SHUTTER_STATUS(1);
        sim::ScriptedPeer peer(pty, "\r", {sim::silence(), sim::answer("IR08")});
        STOP_ALL();
        EXPECT_EQ(peer.lines(), (Lines{"SP", "OS000000"}));
        EXPECT_EQ(SHUTCOM.SHUTTER_STATE, 0);
        int32_t state = 0;
        GET_SHUTTER_STATUS(state);
        EXPECT_EQ(state, 1);
        EXPECT_EQ(errors(), Lines{"Program called get_shutter_status! Report the error to author of program"});
    }
}

// The interface cannot report its shutter: only its IR08 to the stop's close
// makes the shutter closed.  Another line (a reply the stop cut short) leaves
// it unknown, so that the close is sent again after the error; no line at
// all leaves the close sent and not confirmed.  A shutter recorded closed
// stays closed whatever comes.
TEST_F(Stadi4, TheStopsCloseCountsOnlyWhenTheInterfaceAnswersIt) {
    struct Case {
        const char* what;
        int32_t before;   // the shutter as recorded before the stop
        sim::Reply reply;
        int32_t state;    // as recorded after it
        int32_t last_close, close_after_error;
    };
    const Case cases[] = {
        {"IR08", 1, sim::answer("IR08"), 0, 1, 0},
        {"another line", 1, sim::answer("IR06"), SHUTTER_UNKNOWN, 0, 0},
        {"nothing", 1, sim::silence(), SHUTTER_UNKNOWN, 3, 3},
        {"nothing, recorded closed", 0, sim::silence(), 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear();
        STOPCOM = {};
        SET_SHUTTER_STATUS(c.before);
        win().field_texts[widget_id(1, 48)].clear();
        sim::ScriptedPeer peer(pty, "\r", {sim::silence(), c.reply});
        STOP_ALL();
        EXPECT_EQ(peer.lines(), (Lines{"SP", "OS000000"}));
        EXPECT_EQ(SHUTCOM.SHUTTER_STATE, c.state);
        EXPECT_EQ(STOPCOM.LAST_CLOSE, c.last_close);
        EXPECT_EQ(STOPCOM.CLOSE_AFTER_ERROR, c.close_after_error);
        EXPECT_EQ(win().field_texts[widget_id(1, 48)], c.state == SHUTTER_UNKNOWN ? "Shutter: unknown" : "");
    }
}

TEST(Stadi4CountTime, HundredthsFromATenthTo320Seconds) {
    CTRLCOM.INTERFACE_TYPE = 2;
    for (const auto& [asked, used] : {std::pair{0.004f, 0.10f}, {1000.0f, 320.0f}, {1.234f, 1.23f}, {1.235f, 1.24f}}) {
        float t = 0.0f;
        SET_COUNTTIME(asked, t);
        EXPECT_FLOAT_EQ(t, used) << asked;
    }
    CTRLCOM.INTERFACE_TYPE = 0;
}

TEST_F(Stadi4, ACountIsAScanOfOnePointWithoutMotion) {
    sim::ScriptedPeer peer(pty, "\r",
                           {sim::answer("IROK"), sim::answer("IR06"), sim::answer("IROK"), sim::answer(hex(12345))});
    float rate = 0.0f, used = 0.0f;
    XCOUNT(10.0f, rate, used);
    EXPECT_EQ(peer.lines(), (Lines{"SV0003E8000001000000000000000000000000", "SS", "PI", "XX"}));
    EXPECT_FLOAT_EQ(used, 10.0f);
    EXPECT_FLOAT_EQ(rate, 1234.5f);
    EXPECT_FLOAT_EQ(win().field_values[widget_id(1, 52)], 1234.5f);
}

TEST_F(Stadi4, AScanIsOneParameterLineAndItsCountsFourToALine) {
    Stadi4Peer interface;
    interface.steps = {8000, 4000, 12000, 16000};   // 2theta 20, omega 0, chi 30, phi 40
    sim::ScriptedPeer peer(pty, "\r", interface);
    int32_t axis = 2, ierr = -1;
    ScanCounts counts;
    ScanAngles angles;
    float used = 0.0f;
    RUNSCAN(axis, 0.05f, 1.234f, 9, counts, ierr, used, 1, angles);
    ASSERT_EQ(ierr, 0);
    EXPECT_EQ(axis, 2);
    EXPECT_FLOAT_EQ(used, 1.23f);
    EXPECT_EQ(peer.lines(), (Lines{"PP", "XX", "SV00007B000009000000000014000000000000", "SS", "PI", "XX", "XX", "XX"}));
    for (int i = 1; i <= 9; ++i) {
        EXPECT_EQ(counts(i), 100 + i);
        EXPECT_FLOAT_EQ(angles(i), 0.05f * static_cast<float>(i - 1));   // the first point at the start
    }
    EXPECT_EQ(counts(10), 0);
    // The interface moved omega: its cache is gone, the next read asks.
    EXPECT_EQ(POSCOM.IFLAG(2), 0);
    EXPECT_FLOAT_EQ(win().field_values[widget_id(1, 52)], 109.0f / 1.23f);
    EXPECT_EQ(win().field_texts[widget_id(1, 40)], "Waiting at:");
}

TEST_F(Stadi4, ThetaTwoThetaStepsOmegaByHalfAndIsCentredOnThePresentSetting) {
    Stadi4Peer interface;
    interface.steps = {8000, 4000, 12000, 16000};
    sim::ScriptedPeer peer(pty, "\r", interface);
    int32_t axis = 1, ierr = -1;
    ScanCounts counts;
    ScanAngles angles;
    float used = 0.0f;
    RUNSCAN(axis, 0.02f, 1.0f, 5, counts, ierr, used, 0, angles);
    ASSERT_EQ(ierr, 0);
    const Lines l = peer.lines();
    // Centred: 2theta (with omega following) to 2 x 0.02 below, then the
    // parameter line with 8 steps of 2theta and 4 of omega.
    EXPECT_NE(std::find(l.begin(), l.end(), "RA" + hex(8000 - 16) + hex(4000 - 8) + hex(12000) + hex(16000)), l.end());
    EXPECT_NE(std::find(l.begin(), l.end(), "SV000064000005000008000004000000000000"), l.end());
    EXPECT_FLOAT_EQ(angles(1), 19.96f);
    EXPECT_FLOAT_EQ(angles(5), 20.04f);
}

TEST_F(Stadi4, TwoThetaAloneKeepsTheOmegaMotorInPlace) {
    Stadi4Peer interface;
    interface.steps = {8000, 4000, 12000, 16000};
    sim::ScriptedPeer peer(pty, "\r", interface);
    int32_t axis = 5, ierr = -1;
    ScanCounts counts;
    ScanAngles angles;
    float used = 0.0f;
    RUNSCAN(axis, 0.1f, 1.0f, 11, counts, ierr, used, 0, angles);
    ASSERT_EQ(ierr, 0);
    EXPECT_EQ(axis, 5);
    const Lines l = peer.lines();
    // 2theta 0.5 below with omega following, then omega back to where its
    // motor stood; the parameter line steps 2theta only.
    EXPECT_NE(std::find(l.begin(), l.end(), "RA" + hex(7800) + hex(3900) + hex(12000) + hex(16000)), l.end());
    EXPECT_NE(std::find(l.begin(), l.end(), "OM" + hex(4000)), l.end());
    EXPECT_NE(std::find(l.begin(), l.end(), "SV00006400000B000028000000000000000000"), l.end());
    EXPECT_FLOAT_EQ(angles(1), 19.5f);
    EXPECT_FLOAT_EQ(angles(11), 20.5f);
    EXPECT_EQ(POSCOM.IFLAG(1), 0);
    EXPECT_EQ(POSCOM.IFLAG(2), 0);
}

TEST_F(Stadi4, ScansTheInterfaceCannotRunAreRefusedWithAReason) {
    Stadi4Peer interface;
    interface.steps = {8000, 4000, 12000, 16000};
    const struct Case {
        int32_t axis, nstep;
        float step;
        int32_t ierr;
        std::string warning;
    } cases[] = {
        {2, 252, 0.01f, 4, "*** Error calling runscan:   252 steps requested. Max allowed with Stadi4 is 251"},
        {8, 5, 0.1f, 4, "*** Error calling runscan: scan axis   8 cannot be scanned"},
        // Omega from 0 up by 101 x 1 degree: beyond its limit of 80 (omega
        // absolute: 10 + 101).
        {2, 101, 1.0f, 1, "Scan refused: its end is out of limits at   20.00  101.00   30.00   40.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning);
        clear();
        sim::ScriptedPeer peer(pty, "\r", interface);
        int32_t axis = c.axis, ierr = 0;
        ScanCounts counts;
        counts.fill(7);
        ScanAngles angles;
        float used = 0.0f;
        RUNSCAN(axis, c.step, 1.0f, c.nstep, counts, ierr, used, 1, angles);
        EXPECT_EQ(ierr, c.ierr);
        EXPECT_EQ(console(), warning(c.warning));
        EXPECT_EQ(counts(1), 0);
        for (const std::string& l : peer.lines()) EXPECT_NE(l.substr(0, 2), "SV");
    }
    // 251 points are the most, and run.
    clear();
    sim::ScriptedPeer peer(pty, "\r", interface);
    int32_t axis = 3, ierr = -1;
    ScanCounts counts;
    ScanAngles angles;
    float used = 0.0f;
    RUNSCAN(axis, 0.01f, 0.1f, 251, counts, ierr, used, 1, angles);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(counts(251), 351);
    const Lines l = peer.lines();
    const auto pi = std::find(l.begin(), l.end(), "PI");
    ASSERT_NE(pi, l.end());
    EXPECT_EQ(std::count(pi, l.end(), "XX"), 63);   // 62 lines of four counts and one of three
}

TEST_F(Stadi4, AScanStartAndACountLineAreTriedAgain) {
    sim::ScriptedPeer peer(pty, "\r",
                           {sim::answer("IROK"), sim::answer("IR05"), sim::answer("IROK"), sim::answer("IR05"),
                            sim::answer("IROK"), sim::answer("IR06"), sim::answer("IROK"), sim::answer("0123456789"),
                            sim::answer(hex(42))});
    float rate = 0.0f, used = 0.0f;
    XCOUNT(1.0f, rate, used);
    EXPECT_EQ(peer.lines(), (Lines{"SV000064000001000000000000000000000000", "SS", "SV000064000001000000000000000000000000",
                                   "SS", "SV000064000001000000000000000000000000", "SS", "PI", "XX", "XX"}));
    const std::string start = "Startscan got response of   4 characters IR05 instead of IR06. Will try to count again";
    EXPECT_EQ(console(),
              join({warning(start), warning(start), {"Startscan recovered from scan error"},
                    warning("XX in count_line got response of  10 characters 0123456789 instead of  6. Will try to "
                            "read again"),
                    {"Recovered from XX error"}}));
    EXPECT_FLOAT_EQ(rate, 42.0f);
}

TEST_F(Stadi4, AHeldReplyIsWaitedForAsLongAsItsMoveAndAHaltIsServedMeanwhile) {
    using clock_type = std::chrono::steady_clock;
    auto late = [](const char* text, int ms) {
        sim::Reply r = sim::answer(text);
        r.delay_ms = ms;
        return r;
    };
    {
        // 30 degrees of 2theta at the interface's 900 degrees a minute take
        // 2 s: "DR" answered after 1.5 s, beyond the reply wait in force (1 s),
        // is waited for.
        sim::ScriptedPeer peer(pty, "\r", {sim::answer("IROK"), late("IROK", 1500)});
        DRIVE_MOTOR(1, 30.0f, 30.0f);
        EXPECT_EQ(FLOWCOM.IFATAL, 0);
        EXPECT_EQ(peer.lines(), (Lines{"TH002EE0", "DR"}));
    }
    {
        // A position request never answered is sent again after each reply
        // wait (1 s), six times in all, then the exchange's error.
        clear();
        sim::ScriptedPeer peer(pty, "\r", {sim::silence()});
        const auto start = clock_type::now();
        Arr1<float, 4> angl;
        int32_t ierr = 0;
        std::string ret;
        READ_ALL_MOTOR_INTERFACE(angl, ierr, ret);
        EXPECT_LT(clock_type::now() - start, std::chrono::milliseconds(6 * SHORT_WAIT_MS + 5000));
        EXPECT_EQ(errors(), Lines{" 5 consecutive failures in reading response from interface. Last response was:"});
        EXPECT_EQ(peer.lines(), Lines(6, "PP"));
    }
    // The halt icon during a held "DR": the interface is stopped and the
    // shutter closed, the positions read, the drive ends in the halt's error;
    // the next exchange takes its own reply.
    clear();
    set_serial_halt_action(STPALL);
    sim::ScriptedPeer peer(pty, "\r",
                           {sim::answer("IROK"), sim::silence(), sim::silence(), sim::answer("IR08"),
                            sim::answer("IROK"), sim::answer("002EE0000FA0000000000000"), sim::answer("IR05")});
    // Pressed once "DR" is out (a loaded machine can keep the reply to the
    // target late enough for a halt pressed before to be served there).
    win().push_event_when(platform::CB_HALT, [&peer] { return peer.lines().size() >= 2; });
    DRIVE_MOTOR(1, 30.0f, 30.0f);
    EXPECT_EQ(errors(), Lines{"Diffractometer halted by user"});
    EXPECT_EQ(SHUTCOM.SHUTTER_STATE, 0);
    FLOWCOM.IFATAL = 0;
    std::string reply;
    int32_t n = 0;
    SENDH("P0", 2, reply, n);
    EXPECT_EQ(reply, "IR05");
    EXPECT_EQ(peer.lines(), (Lines{"TH002EE0", "DR", "SP", "OS000000", "PP", "XX", "P0"}));
}
