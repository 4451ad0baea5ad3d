// The P4 driver on a pseudo-terminal against a scripted interface: the
// command strings byte for byte, the query reply at its widest and negative,
// chi and phi folded back from 0 to 360, defining a position in controller
// degrees, the limit switch and the shutter bit, counts (also longer than the
// interface takes at once) and the scans the program steps itself.
#include <gtest/gtest.h>

#include <cmath>
#include <chrono>
#include <cstdio>
#include <functional>

#include "instrument/Drive_positions.h"
#include "instrument/Drive_shutter.h"
#include "instrument/Drive_wait.h"
#include "instrument/drivers/P4.h"
#include "instrument/drivers/P4COM.h"
#include "instrument/drivers/P4_codec.h"
#include "instrument/controller/serial_wait.h"
#include "interface_bench.h"
#include "kit/Graphics.h"

using namespace kelvor;
using test::Lines;

namespace {

// 100 steps per degree, the rates at the interface's fastest; 2theta -10 to
// 116, omega -40 to 40 with a beam angle of 5, chi and phi free.
constexpr float MOTOR_LINES[4][10] = {{100, 600, 0, 300, 0, -10, 116, 0, 0, 0},
                                      {100, 600, 0, 300, 0, -40, 40, 5, 0, 0},
                                      {100, 600, 0, 300, 0, 0, 0, 0, 0, 0},
                                      {100, 600, 0, 300, 0, 0, 0, 0, 0, 0}};

// A query reply as the interface writes it: 2theta, omega, phi, chi.
std::string query_line(double tth, double om, double chi, double phi, int status, int status2 = 0) {
    char s[80];
    std::snprintf(s, sizeof s, "%10.6f %10.6f %10.6f %10.6f %5d %5d", tth, om, phi, chi, status, status2);
    return s;
}

// The interface as far as these tests need it: targets ("F") and relative
// moves ("A") loaded and reached at "D", positions reported in 0 to 360, the
// shutter's bit in the status, and a count after "I1" and the count time,
// answered at "D" with COUNT_OF(time).  Runs on the peer's thread; read it
// only once the program has finished.
struct P4Peer {
    std::array<double, 4> pos{};
    std::array<std::optional<double>, 4> target{};
    std::array<double, 4> rel{};
    bool shutter = false;
    bool counting = false;
    double count_time = 0.0;
    std::function<int(double)> count_of = [](double t) { return static_cast<int>(std::lround(1000.0 * t)); };

    static int index(char name) { return name == 'T' ? 0 : name == 'O' ? 1 : name == 'C' ? 2 : 3; }
    static double turn(double v) { return v - 360.0 * std::floor(v / 360.0); }
    sim::Reply operator()(const std::string& line) {
        if (line == "U0,0")
            return sim::answer(query_line(turn(pos[0]), turn(pos[1]), turn(pos[2]), turn(pos[3]), shutter ? 32770 : 2));
        if (line == "W+1" || line == "W-1") shutter = line == "W+1";
        if (line == "I1") counting = true;
        if (line.rfind("C0,", 0) == 0) count_time = std::stod(line.substr(3));
        if (line[0] == 'F') target[static_cast<size_t>(index(line[1]))] = std::stod(line.substr(3));
        if (line[0] == 'A') rel[static_cast<size_t>(index(line[1]))] += std::stod(line.substr(3));
        if (line == "D") {
            if (counting) {
                counting = false;
                return sim::answer(std::to_string(count_of(count_time)));
            }
            for (size_t k = 0; k < 4; ++k) {
                if (target[k]) pos[k] = *target[k];
                pos[k] += rel[k];
                target[k].reset();
                rel[k] = 0.0;
            }
        }
        return sim::silence();
    }
};

class P4 : public test::InterfaceBench {
protected:
    P4() : InterfaceBench(6, MOTOR_LINES) { EXPECT_EQ(FLOWCOM.IFATAL, 0); }

    struct Query {
        Arr1<float, 4> angl;
        int32_t ierr = -1;
        std::string ret;
    };
    Query query(const std::string& reply) {
        sim::ScriptedPeer peer(pty, "\r", {sim::answer(reply)});
        Query q;
        READ_ALL_MOTOR_INTERFACE(q.angl, q.ierr, q.ret);
        return q;
    }
};

}  // namespace

// A reply that is not in its form is never read as a value: a count is one
// whole number and nothing else; every field of a query reply holds its
// number in its form and every separator is a blank, so a reply cut short
// and joined to the next one reads as nothing.
TEST(P4Codec, RepliesOutOfTheirFormAreNoValue) {
    const struct {
        const char* reply;
        std::optional<int32_t> count;
    } counts[] = {{"2058", 2058},        {"  2058 ", 2058},       {"0", 0},
                  {"2147483647", 2147483647}, {"2147483648", std::nullopt}, {"#2058", std::nullopt},
                  {"20 58", std::nullopt}, {"20,58", std::nullopt}, {"-5", std::nullopt},
                  {"", std::nullopt},    {"   ", std::nullopt},  {"12.0", std::nullopt}};
    for (const auto& c : counts) EXPECT_EQ(p4::parse_count(c.reply), c.count) << c.reply;

    const std::string whole = " 12.345600   6.172800 123.000000  -4.500000     2     0";
    ASSERT_TRUE(p4::parse_query(whole).has_value());
    EXPECT_FLOAT_EQ(p4::parse_query(whole)->chi, -4.5f);
    const std::string spoilt[] = {
        " 12.34" + whole,                                               // the start of a reply cut short
        " 12.345600   6.1728   123.000000  -4.500000     2     0",     // a field without its decimals
        " 12.345600   6.172800 123.000000  -4.500000           0",     // a status of blanks
        " 12.345600x  6.172800 123.000000  -4.500000     2     0",     // a separator that is no blank
    };
    for (const std::string& r : spoilt) EXPECT_FALSE(p4::parse_query(r).has_value()) << r;
}

TEST_F(P4, CommandsAreFixedPointFieldsAfterTheAxisName) {
    MOTCOM.LIMITS(4, 1) = -12.5f;
    MOTCOM.LIMITS(4, 2) = 350.0f;
    int32_t ierr = 0;
    const float rates[3][10] = {{100, 99.9f}, {100, 600.1f}, {100, 100.0f}};
    for (int m = 1; m <= 3; ++m) CHECK_MOTOR_6(m, rates[m - 1], ierr);
    sim::ScriptedPeer peer(pty, "\r", P4Peer{});
    INIT_MOTORS();
    DRIVE_MOTOR(3, -4.5f, 4.5f);
    DRIVECOM.ABS_XP(1) = -105.5f;
    DRIVECOM.ABS_XP(2) = 0.0004f;
    DRIVECOM.ABS_XP(3) = 359.9995f;
    DRIVECOM.ABS_XP(4) = 12.3456f;
    DRIVE_MOTOR_ALL();
    DRIVE_MOTOR(5, 2.0f, 1.0f);   // only the circles are served
    std::string reply;
    DRIVE_MOTOR_REL_6(2, 0.01f, 0, reply);
    SHUTTER(1);
    STOP_ALL();   // closes the shutter; nothing stops the motors
    EXPECT_EQ(SHUTCOM.SHUTTER_STATE, 0);
    // Before its first drive a free chi or phi is given the whole degrees
    // the interface reports (0 here), after a query where none came since
    // the last move started.
    const Lines expected{"ST,600.000000", "SO,600.000000", "SC,100.000000", "SP,600.000000",
                         "BC   0.00000   0.00000", "BP -12.50000 350.00000", "U0,0", "UC,0", "FC,  -4.500", "D",
                         "U0,0", "UP,0", "FT,-105.500", "FO,   0.000", "FC, 360.000", "FP,  12.346", "D",
                         "AO,   0.010", "W+1", "W-1"};
    ASSERT_TRUE(peer.wait_for_lines(expected.size(), 2000));
    EXPECT_EQ(peer.lines(), expected);
    EXPECT_EQ(FLOWCOM.IFATAL, 0);
}

TEST_F(P4, WakeUpIsACarriageReturnAsTheCommand) {
    sim::ScriptedPeer peer(pty, "\r", P4Peer{});
    WAKE_MOTORS();
    ASSERT_TRUE(peer.wait_for_lines(2, 2000));
    EXPECT_EQ(peer.bytes(), "\r\r");
}

TEST_F(P4, TheQueryReplyIsReadInItsColumnsAndFoldedBack) {
    const struct Case {
        const char* what;
        std::string reply;
        float tth, om, chi, phi;
    } cases[] = {
        {"phi before chi", query_line(12.3456, 6.1728, -4.5, 123.0, 2), 12.35f, 6.17f, -4.5f, 123.0f},
        {"from 0 to 360 back to the nearest turn", query_line(350.0, 359.5, 350.0, 190.0, 2), -10.0f, -0.5f, -10.0f,
         -170.0f},
        {"the widest fields", query_line(-99.999999, 359.999999, -99.999999, 359.999999, 32767, 32767), -100.0f, 0.0f,
         -100.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kelvor::p4_motion::reset();
        const Query q = query(c.reply);
        ASSERT_EQ(q.ierr, 0) << q.ret;
        EXPECT_FLOAT_EQ(q.angl(1), c.tth);
        EXPECT_FLOAT_EQ(q.angl(2), c.om);
        EXPECT_FLOAT_EQ(q.angl(3), c.chi);
        EXPECT_FLOAT_EQ(q.angl(4), c.phi);
    }
    EXPECT_EQ(P4COM.P4_STATUS2, 32767);
    EXPECT_EQ(FLOWCOM.IFATAL, 1);   // 32767 is odd: a limit switch
}

TEST_F(P4, ARestrictedCircleIsFoldedIntoItsLimitsWithItsOffsetOnce) {
    DEVCOM.CHI_RESTRICTED = 1;
    MOTCOM.LIMITS(3, 1) = 0.0f;
    MOTCOM.LIMITS(3, 2) = 360.0f;
    PARKCOM.OFFSETS(3) = 5.0f;
    // The interface's chi of 357 lies within the limits as it stands; with
    // the offset added a second time it would have been folded to -3.
    Query q = query(query_line(0, 0, 357.0, 0, 2));
    EXPECT_FLOAT_EQ(q.angl(3), 357.0f);
    q = query(query_line(0, 0, 10.0, 0, 2));
    EXPECT_FLOAT_EQ(q.angl(3), 10.0f);
}

TEST_F(P4, ARepliesFirstCharacterMustBePrintableAndShortRepliesAreNoPosition) {
    Query q = query("\n" + query_line(1.0, 2.0, 3.0, 4.0, 2));
    EXPECT_EQ(q.ierr, 0);
    EXPECT_FLOAT_EQ(q.angl(4), 4.0f);
    EXPECT_EQ(console(), Lines{"Illegal first character no.  10 returned from interface"});

    clear();
    const std::string shorter = query_line(1.0, 2.0, 3.0, 4.0, 2).substr(0, 54);
    q = query(shorter);
    EXPECT_EQ(q.ierr, 1);
    EXPECT_EQ(q.ret, shorter);
    EXPECT_EQ(console(), Lines{});

    const std::string garbled = "  1.000000 **********   3.000000   4.000000     2     0";
    q = query(garbled);
    EXPECT_EQ(q.ierr, 1);
    EXPECT_EQ(console(), Lines{garbled});
    EXPECT_EQ(FLOWCOM.IFATAL, 0);
}

TEST_F(P4, TheStatusTellsTheShutterAndALimitSwitch) {
    MOTCOM.SHUTTER_READABLE = 1;
    for (const auto& [status, open] : {std::pair{32768, 0}, {32770, 1}, {2, 0}}) {
        sim::ScriptedPeer peer(pty, "\r", {sim::answer(query_line(0, 0, 0, 0, status))});
        int32_t state = -1;
        GET_SHUTTER_STATUS(state);
        EXPECT_EQ(state, open) << status;
    }
    // An odd status: the switch is reported, the shutter closed, the
    // positions forgotten; the next drive is refused before it moves.
    clear();
    sim::ScriptedPeer peer(pty, "\r", {sim::answer(query_line(20.0, 10.0, 30.0, 40.0, 32769))});
    Query q;
    READ_ALL_MOTOR_INTERFACE(q.angl, q.ierr, q.ret);
    ASSERT_TRUE(peer.wait_for_lines(2, 2000));
    EXPECT_EQ(peer.lines(), (Lines{"U0,0", "W-1"}));
    EXPECT_EQ(errors(), Lines{"Limit switch active"});
    EXPECT_EQ(win().field_texts[widget_id(1, 40)], "Limit active at:");
    EXPECT_FLOAT_EQ(POSCOM.STORED_POS(2), 0.0f);   // omega from the bisecting position
    EXPECT_EQ(POSCOM.IFLAG(1), 0);
    EXPECT_EQ(SHUTCOM.SHUTTER_STATE, 0);
    clear();
    CHECK_LIMITS();
    EXPECT_EQ(errors(), Lines{"Limit switch active"});
}

TEST_F(P4, DefiningAPositionComparesControllerDegreesOnly) {
    // The interface's chi: FROM until the whole degrees are set, then TO.
    struct Chi {
        double from, to;
        std::string set;
        bool moved = false;
        sim::Reply operator()(const std::string& line) {
            if (line == set) moved = true;
            if (line == "U0,0") return sim::answer(query_line(0, 0, moved ? to : from, 0, 2));
            return sim::silence();
        }
    };
    auto commands = [](const Lines& l) {
        Lines out;
        for (const std::string& s : l)
            if (s != "U0,0") out.push_back(s);
        return out;
    };
    // Chi from 0 to 360: the interface reads the position defined at -10.3 as
    // 349.7, whose whole degrees are then set to -10.
    DEVCOM.CHI_RESTRICTED = 1;
    MOTCOM.LIMITS(3, 1) = 0.0f;
    MOTCOM.LIMITS(3, 2) = 360.0f;
    {
        sim::ScriptedPeer peer(pty, "\r", Chi{5.25, 349.7, "UC,349"});
        LOAD_MOTOR_INTERFACE(3, -10.3f);
        WAIT();   // a query, so that the peer has taken every line before it
        EXPECT_EQ(commands(peer.lines()), (Lines{"EZC,   0.550", "UC,349", "UC,-10"}));
    }
    // With an offset: the interface takes 10.1 as it was sent, and there is
    // nothing to correct (the program's 9.85 would have asked for 11).
    clear();
    DEVCOM.CHI_RESTRICTED = 0;
    PARKCOM.OFFSETS(3) = 0.25f;
    POSCOM.IFLAG.fill(0);
    sim::ScriptedPeer peer(pty, "\r", Chi{5.0, 10.1, "UC,10"});
    LDMTR(3, 9.85f);
    WAIT();
    EXPECT_EQ(commands(peer.lines()), (Lines{"EZC,  -0.100", "UC,10"}));
    EXPECT_EQ(FLOWCOM.IFATAL, 0);
    EXPECT_FLOAT_EQ(RDMTR(3), 9.85f);
}

TEST(P4CountTime, HundredthsOfASecondAndAQuarterAtLeast) {
    CTRLCOM.INTERFACE_TYPE = 6;
    for (const auto& [asked, used] : {std::pair{0.1f, 0.25f}, {0.3333f, 0.33f}, {1.5f, 1.5f}, {150.0f, 150.0f}}) {
        float t = 0.0f;
        SET_COUNTTIME(asked, t);
        EXPECT_FLOAT_EQ(t, used) << asked;
    }
    CTRLCOM.INTERFACE_TYPE = 0;
}

TEST_F(P4, ACountOfAHundredSecondsOrMoreIsCountedInPartsAndSummed) {
    {
        sim::ScriptedPeer peer(pty, "\r", P4Peer{});
        float rate = 0.0f, used = 0.0f;
        XCOUNT(1.5f, rate, used);
        EXPECT_EQ(peer.lines(), (Lines{"I1", "C0, 1.500", "D"}));
        EXPECT_FLOAT_EQ(rate, 1000.0f);
        EXPECT_FLOAT_EQ(used, 1.5f);
    }
    {
        sim::ScriptedPeer peer(pty, "\r", P4Peer{});
        float rate = 0.0f, used = 0.0f;
        XCOUNT(150.0f, rate, used);
        EXPECT_EQ(peer.lines(), (Lines{"I1", "C0,75.000", "D", "I1", "C0,75.000", "D"}));
        EXPECT_FLOAT_EQ(used, 150.0f);
        EXPECT_FLOAT_EQ(rate, 1000.0f);
    }
    // A reply that is no count cannot be asked for again: the count is
    // taken again, five times at most.
    clear();
    std::vector<sim::Reply> replies;
    for (int i = 0; i < 5; ++i) replies.insert(replies.end(), {sim::silence(), sim::silence(), sim::answer("no count")});
    sim::ScriptedPeer peer(pty, "\r", replies);
    float rate = 0.0f, used = 0.0f;
    XCOUNT(1.0f, rate, used);
    EXPECT_EQ(errors(), Lines{"Unreadable count returned from interface: no count"});
    EXPECT_EQ(peer.lines().size(), 15u);
}

TEST_F(P4, TwoThetaAloneStepsTwoThetaFromHalfAStepBeyondTheFirstPoint) {
    P4Peer interface;
    interface.pos = {20.0, 10.0, 0.0, 0.0};   // 2theta 20, omega 0 from the bisecting position
    MOTCOM.NOSHUT = 1;
    sim::ScriptedPeer peer(pty, "\r", interface);
    int32_t axis = 5, ierr = -1;
    ScanCounts counts;
    ScanAngles angles;
    float used = 0.0f;
    RUNSCAN(axis, 0.1f, 1.0f, 11, counts, ierr, used, 0, angles);
    ASSERT_EQ(ierr, 0);
    EXPECT_EQ(axis, 1);
    const Lines l = peer.lines();
    // 2theta back by 0.6 (the omega motor stays), omega then read at 0.3 and
    // not moved, eleven steps of 0.1 each counted after the step.
    const auto back = std::find(l.begin(), l.end(), "AT,  -0.600");
    ASSERT_NE(back, l.end());
    EXPECT_EQ(*(back + 1), "D");
    EXPECT_EQ(std::count(l.begin(), l.end(), "AT,   0.100"), 11);
    EXPECT_EQ(std::count(l.begin(), l.end(), "C0, 1.000"), 11);
    EXPECT_EQ(std::count_if(l.begin(), l.end(), [](const std::string& s) { return s[0] == 'F'; }), 0);
    EXPECT_FLOAT_EQ(angles(1), 19.5f);
    EXPECT_FLOAT_EQ(angles(11), 20.5f);
    EXPECT_EQ(counts(1), 1000);
}

TEST_F(P4, ThetaTwoThetaMovesBothCirclesWithOneStartAndKeepsEveryCount) {
    P4Peer interface;
    interface.pos = {20.0, 10.0, 0.0, 0.0};
    // 13 counts in 0.33 s: a rate times the time in 4-byte reals comes to
    // 12.99999..., which truncation would have made 12.
    interface.count_of = [](double) { return 13; };
    MOTCOM.NOSHUT = 1;
    sim::ScriptedPeer peer(pty, "\r", interface);
    int32_t axis = 1, ierr = -1;
    ScanCounts counts;
    ScanAngles angles;
    float used = 0.0f;
    RUNSCAN(axis, 0.02f, 0.33f, 3, counts, ierr, used, 1, angles);
    ASSERT_EQ(ierr, 0);
    const Lines l = peer.lines();
    const auto first = std::find(l.begin(), l.end(), "AT,   0.020");
    ASSERT_NE(first, l.end());
    EXPECT_EQ(Lines(first, first + 3), (Lines{"AT,   0.020", "AO,   0.010", "D"}));
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(counts(i), 13);
    EXPECT_FLOAT_EQ(angles(1), 20.02f);
}

TEST_F(P4, ScansTheProgramCannotStepAreRefusedWithAReason) {
    const struct Case {
        int32_t axis, nstep;
        float step;
        int32_t ierr;
        std::string warning;
    } cases[] = {
        {2, 502, 0.01f, 4, "*** Error calling runscan:   502 steps requested              Max allowed: 501"},
        {8, 5, 0.1f, 4, "*** Error calling runscan: scan axis   8 cannot be scanned"},
        // Omega from 0 up by 50 x 1 degree: beyond its limit of 40.
        {2, 50, 1.0f, 1, "Scan refused: its end is out of limits at   20.00   50.00    0.00    0.00"},
    };
    MOTCOM.NOSHUT = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning);
        clear();
        P4Peer interface;
        interface.pos = {20.0, 10.0, 0.0, 0.0};
        sim::ScriptedPeer peer(pty, "\r", interface);
        int32_t axis = c.axis, ierr = 0;
        ScanCounts counts;
        ScanAngles angles;
        float used = 0.0f;
        RUNSCAN(axis, c.step, 1.0f, c.nstep, counts, ierr, used, 1, angles);
        EXPECT_EQ(ierr, c.ierr);
        EXPECT_EQ(console(), warning(c.warning));
        for (const std::string& l : peer.lines()) EXPECT_NE(l[0], 'A');
    }
}

TEST_F(P4, TheQueryWaitsForTheMoveItFollowsAndAHaltOnlyClosesTheShutter) {
    using clock_type = std::chrono::steady_clock;
    auto late = [](const std::string& text, int ms) {
        sim::Reply r = sim::answer(text);
        r.delay_ms = ms;
        return r;
    };
    const std::string at = query_line(30.0, 15.0, 0.0, 0.0, 2);
    {
        // 30 degrees at 360 degrees a minute take 5 s: the query after the
        // start, answered after 1.5 s, is waited for.
        sim::ScriptedPeer peer(pty, "\r", {sim::silence(), sim::silence(), late(at, 1500)});
        DRIVE_MOTOR(1, 30.0f, 30.0f);
        int32_t rest = -1;
        WAIT_MOTOR(1, rest);
        EXPECT_EQ(rest, 0);
        EXPECT_EQ(FLOWCOM.IFATAL, 0);
    }
    {
        // With nothing moving, a query never answered is given up within
        // the reply wait, with a warning: the read that follows asks again.
        clear();
        sim::ScriptedPeer peer(pty, "\r", {sim::silence()});
        const auto start = clock_type::now();
        WAIT();
        EXPECT_LT(clock_type::now() - start, std::chrono::milliseconds(SHORT_WAIT_MS + 5000));
        EXPECT_EQ(errors(), Lines{});
        EXPECT_EQ(console(), warning("****ERROR IN READSTRING: No bytes returned: Assumed port timed out"));
    }
    // The halt icon while the query waits for the move: the shutter closes,
    // the positions are read when the motors have arrived, the command ends.
    // (A command of its own: the silence of the one before is forgotten.)
    clear();
    forget_served_halt();
    set_serial_halt_action(STPALL);
    win().push_event(platform::CB_HALT);
    std::vector<sim::Reply> replies{sim::silence(), sim::silence(), late(at, 1000), sim::silence()};
    replies.insert(replies.end(), 8, sim::answer(at));
    sim::ScriptedPeer peer(pty, "\r", replies);
    DRIVE_MOTOR(1, 30.0f, 30.0f);
    int32_t rest = -1;
    WAIT_MOTOR(1, rest);
    EXPECT_EQ(errors(), Lines{"Diffractometer halted by user"});
    EXPECT_EQ(SHUTCOM.SHUTTER_STATE, 0);
    const Lines l = peer.lines();
    ASSERT_GE(l.size(), 4u);
    EXPECT_EQ(Lines(l.begin(), l.begin() + 4), (Lines{"FT,  30.000", "D", "U0,0", "W-1"}));
}
