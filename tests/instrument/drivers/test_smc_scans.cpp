// SMC drives, scans and counts over a pseudo-terminal: the move lines and
// the scan program as the controller receives them, the counts decoded
// (the widest included), the refusals that return a non-zero code, the
// limit test of the end the scan really reaches, the position cache after
// a scan, and the count reader's recovery and its limit.
#include "instrument/Drive_positions.h"
#include "instrument/drivers/JMOTOR.h"
#include "instrument/drivers/SMC_common.h"
#include "instrument/drivers/smc_line.h"
#include "state/DRIVECOM.h"

using namespace kelvor;
using namespace kelvor::test;

namespace {

// The lines from the last occurrence of FIRST on.
Lines tail_from(const Lines& l, const std::string& first, size_t n) {
    // When fewer than N lines were sent, the whole list comes back unchecked, so the comparison
    // with the expected program fails by itself instead of building an iterator before the start
    // of the list.
    if (l.size() < n) return l;
    // Takes the last N lines and checks only that the first of them is FIRST; with N 17 and FIRST
    // "CLR;" this is the whole scan program from its first CLR to the last acknowledge.
    Lines t(l.end() - static_cast<long>(n), l.end());
    EXPECT_EQ(t.front(), first);
    return t;
}

// Ignores order and position, so it only tells whether a line was sent at all.
bool contains(const Lines& l, const std::string& s) { return std::find(l.begin(), l.end(), s) != l.end(); }

// Runs each test once per controller type; scan() wraps RUNSCAN so that a test reads the axis
// code, the error code, the time used, the counts and the angles from the fields below.
class SmcScan : public SmcLine, public ::testing::WithParamInterface<int32_t> {
protected:
    // Omega is placed as the motor stands: with 2theta 20 the bisecting omega is 10, so an omega
    // of 14.9 is stored as 4.9 relative to it.
    void start_at(float tth, float omega_abs, float chi, float phi) {
        start(GetParam());
        place(1, tth);
        place(2, omega_abs);
        place(3, chi);
        place(4, phi);
    }
    bool smc9300() const { return GetParam() == SMC9300; }

    // ierr starts at -1, a value that neither success nor any checked refusal code takes.
    int32_t iaxis = 0, ierr = -1;
    float timeused = 0.0f;
    ScanCounts counts;
    ScanAngles angles;
    // RUNSCAN takes the axis by reference and may rewrite it, which is why a copy is kept in iaxis
    // for the tests to inspect.
    void scan(int32_t axis, float step, float ctime, int32_t nstep, int32_t nocentre) {
        iaxis = axis;
        // Filling the counts with -1 makes the zeros the tests expect, past the last point or
        // after a refusal, come from RUNSCAN itself.
        counts.fill(-1);
        RUNSCAN(iaxis, step, ctime, nstep, counts, ierr, timeused, nocentre, angles);
    }
};

TEST_P(SmcScan, DrivesLoadOneLinePerMotorAndStartTogether) {
    start_at(20, 10, 0, 0);
    // A travel of 0.3 gets the short-move line (R200 on the SMC9300, a bare S160 on the SMC9000),
    // as motor 3's travel of 0.25 does below; travels of 5 and more get the full ramp.
    DRIVE_MOTOR(2, 12.5f, 0.3f);
    EXPECT_EQ(commands(), (Lines{"CLR;", smc9300() ? "2:A12.5000S200R200A50;" : "2:A12.5000S160;", "START:;"}));
    // ABS_XP holds each target and DIST the travel; the travel alone chooses the profile of the
    // line.
    const float targets[4] = {30.0f, 15.0f, -0.25f, 100.0f}, travels[4] = {10.0f, 5.0f, 0.25f, 100.0f};
    for (int i = 1; i <= 4; ++i) {
        DRIVECOM.ABS_XP(i) = targets[i - 1];
        DRIVECOM.DIST(i) = travels[i - 1];
    }
    DRIVE_MOTOR_ALL();
    const Lines want9300{"CLR;", "1:A30.0000S200R2000A50;", "2:A15.0000S200R2000A50;", "3:A-0.2500S200R200A50;",
                         "4:A100.0000S200R2000A50;", "START:;"};
    const Lines want9000{"CLR;", "1:A30.0000S500L2000B50;", "2:A15.0000S500L2000B50;", "3:A-0.2500S160;",
                         "4:A100.0000S500L2000B50;", "START:;"};
    EXPECT_EQ(commands(), smc9300() ? want9300 : want9000);
    EXPECT_EQ(FLOWCOM.IFATAL, 0);
}

TEST_P(SmcScan, ChiScanCentredOnThePresentSetting) {
    start_at(20, 10, 10, 0);
    // The SMC9300's reply starts with a character 3 that the reader drops, and the SMC9000's reply
    // ends in CEND; 2147483647 is the widest count an int32_t holds.
    smc.counts = {count_lines(smc9300() ? Lines{"\x03" "10", "20", "12345678", "25", "2147483647"}
                                        : Lines{"10", "20", "12345678", "25", "2147483647", "CEND"})};
    // Centred five steps of 0.1 on chi 10: the start is 10 - 2.5*0.1 - 0.5*0.1 = 9.7, and each
    // count follows a step, so the points are 9.8 to 10.2.
    scan(3, 0.1f, 1.0f, 5, 0);
    ASSERT_EQ(FLOWCOM.IFATAL, 0);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(iaxis, 3);
    const Lines c = commands();
    // Chi goes to the start, half a scan and half a step below 10.
    EXPECT_TRUE(contains(c, smc9300() ? "3:A9.7000S200R200A50;" : "3:A9.7000S160;"));
    EXPECT_TRUE(contains(c, "IO1;"));
    // The counts are fetched twice and taken as the two answers agree.
    const Lines program9300{"CLR;", "CLR;", "CCNT;", "GSB10*5;", "NL;", "END;", "LIN10;", "3:0.1000S200;", "CNT1.1;",
                            "NL;", "RET;", "NL;", "START:;", "?CNT;", ACK, "?CNT;", ACK};
    const Lines program9000{"CLR;", "CLR;", "CCNT;", "GSB10*5;", "NL;", "END;", "LIN10;", "3:0.1000S320;", "CNT1.0;",
                            "NL;", "RET;", "NL;", "START:;", "?CNT;", ACK, "?CNT;", ACK};
    EXPECT_EQ(tail_from(c, "CLR;", 17), smc9300() ? program9300 : program9000);
    // The SMC9300 is sent 0.1 s more than asked, CNT1.1 for 1.0, and reports that as the time
    // used.
    EXPECT_FLOAT_EQ(timeused, smc9300() ? 1.1f : 1.0f);
    const float want[5] = {9.8f, 9.9f, 10.0f, 10.1f, 10.2f};
    const int32_t want_counts[5] = {10, 20, 12345678, 25, 2147483647};
    for (int k = 1; k <= 5; ++k) {
        EXPECT_NEAR(angles(k), want[k - 1], 1e-5) << k;
        EXPECT_EQ(counts(k), want_counts[k - 1]) << k;
    }
    // Past the last point the array is zeroed, not left at the -1 that scan() filled in.
    EXPECT_EQ(counts(6), 0);
    // The motor stands at the last point: the cache moved with it.
    EXPECT_EQ(POSCOM.IFLAG(3), 1);
    EXPECT_NEAR(POSCOM.STORED_POS(3), 10.2f, 1e-5);
    EXPECT_EQ(SHUTCOM.SHUTTER_STATE, 1);   // the shutter stays open
}

TEST_P(SmcScan, ThetaTwoThetaStepsOmegaByHalfAndKeepsRelativeOmegaForTheLimitTest) {
    // Omega 4.9 from the bisecting position; its absolute end, 15.2, lies
    // within the limit of 15.3 (the omega motor moves 0.3, 2theta 0.6).
    start_at(20, 14.9f, 0, 0);
    // Only the omega motor is given a limit; nocentre 1 starts the scan at the present setting.
    limits(2, -90, 15.3f);
    MOTCOM.OMEGA_BEAMANG = 0.0f;
    smc.counts = {count_lines(smc9300() ? Lines(10, "7") : [] {
        Lines l(10, "7");
        l.push_back("CEND");
        return l;
    }())};
    scan(1, 0.05f, 1.0f, 10, 1);
    ASSERT_EQ(FLOWCOM.IFATAL, 0);
    EXPECT_EQ(ierr, 0);
    const Lines c = commands();
    const std::string speed = smc9300() ? "200" : "320";
    // The step of 0.05 goes out as 0.06 on 2theta and 0.03 on omega, and the points follow the
    // step that was sent: ten of them end at 20.6.
    EXPECT_TRUE(contains(c, "1:0.0600S" + speed + ";"));
    EXPECT_TRUE(contains(c, "2:0.0300S" + speed + ";"));
    EXPECT_NEAR(angles(1), 20.06f, 1e-4);
    EXPECT_NEAR(angles(10), 20.6f, 1e-4);
    EXPECT_NEAR(POSCOM.STORED_POS(1), 20.6f, 1e-4);
    EXPECT_NEAR(POSCOM.STORED_POS(2), 4.9f, 1e-4);
    EXPECT_EQ(POSCOM.IFLAG(2), 1);

    // Two more steps would take absolute omega past the limit.
    env.win().clear_record();
    scan(1, 0.05f, 1.0f, 14, 1);
    // The second scan starts where the first ended, at 2theta 20.6 and absolute omega 15.2;
    // fourteen steps reach 2theta 21.44 and omega 15.62, past 15.3. The relative omega in the
    // message stays 4.90 because omega moves by half of 2theta.
    EXPECT_EQ(ierr, 1);
    EXPECT_FALSE(contains(commands(), "GSB10*14;"));
    ASSERT_FALSE(console().empty());
    // The element at index 0 is the warning banner that precedes each message.
    EXPECT_EQ(console()[1], "Scan refused: its end is out of limits at   21.44    4.90    0.00    0.00");
}

TEST_P(SmcScan, TwoThetaAloneLeavesTheOmegaMotorAndForgetsTheCachedOmega) {
    start_at(20, 10, 0, 0);
    smc.counts = {count_lines(smc9300() ? Lines{"1", "2", "3", "4"} : Lines{"1", "2", "3", "4", "CEND"})};
    // Axis code 5 is the 2theta-alone scan. Four centred steps of 0.1 start at 20 - 0.2 - 0.05 =
    // 19.75 and end at 20.15.
    scan(5, 0.1f, 1.0f, 4, 0);
    ASSERT_EQ(FLOWCOM.IFATAL, 0);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(iaxis, 1);   // the caller's axis code became 2theta's motor
    const Lines c = commands();
    if (smc9300()) {
        // One drive of the setting: 2theta alone to 19.75.
        EXPECT_TRUE(contains(c, "1:A19.7500S200R200A50;"));
        // An absolute move of motor 2 would start with "2:A"; rfind at 0 tests for that prefix.
        for (const auto& l : c) EXPECT_NE(l.rfind("2:A", 0), 0u) << l;
    } else {
        // Theta/2theta to the start, then omega back.
        EXPECT_TRUE(contains(c, "1:A19.7500S160;"));
        EXPECT_TRUE(contains(c, "2:A10.0100S160;"));
    }
    EXPECT_TRUE(contains(c, smc9300() ? "1:0.1000S200;" : "1:0.1000S320;"));
    EXPECT_NEAR(POSCOM.STORED_POS(1), 20.15f, 1e-4);
    // The cached omega is cleared, so the next read of motor 2 must ask the controller, as RDMTR
    // does with ?P2.
    EXPECT_EQ(POSCOM.IFLAG(2), 0);
    RDMTR(2);
    EXPECT_TRUE(contains(commands(), "?P2;"));
}

TEST_P(SmcScan, ScansTheControllerCannotRunAreRefusedWithACodeAndNothingSent) {
    start_at(20, 10, 0, 0);
    struct Case {
        int32_t axis, nstep;
        float ctime;
        std::string why;
    };
    // Each refusal returns code 4, zeroes the counts and sends nothing: more than 501 steps, no
    // steps, and axes that cannot be scanned.
    std::vector<Case> cases{
        {3, 502, 1.0f, "*** Error calling runscan:   502 steps requested              Max allowed: 501"},
        {3, 0, 1.0f, "*** Error calling runscan:     0 steps requested              Max allowed: 501"},
        {6, 5, 1.0f, "*** Error calling runscan: scan axis   6 cannot be scanned"},
        {7, 5, 1.0f, "*** Error calling runscan: scan axis   7 cannot be scanned"},
        {3, 5, -1.0f, "*** Error calling runscan: count time     -0.900 s cannot be sent to the controller"},
    };
    if (!smc9300()) {
        // The SMC9000 shows the count time as given, while the SMC9300 shows it with its 0.1 s
        // added (-1.0 becomes -0.9). The SMC9000 also refuses axis 8 and the short times 0.02 and
        // 0.05.
        cases.back().why = "*** Error calling runscan: count time     -1.000 s cannot be sent to the controller";
        cases.push_back({8, 5, 1.0f, "*** Error calling runscan: scan axis   8 cannot be scanned"});
        cases.push_back({3, 5, 0.02f, "*** Error calling runscan: count time      0.020 s cannot be sent to the controller"});
        cases.push_back({3, 5, 0.05f, "*** Error calling runscan: count time      0.050 s cannot be sent to the controller"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        env.win().clear_record();
        scan(c.axis, 0.1f, c.ctime, c.nstep, 0);
        EXPECT_EQ(ierr, 4);
        EXPECT_EQ(counts(1), 0);
        EXPECT_EQ(console(), warning(c.why));
        EXPECT_EQ(sent(), Lines{});
    }
}

// The SMC9000 scans no sample height (refused above).
class SmcHeightScan : public SmcScan {};

TEST_P(SmcHeightScan, SampleHeightScanOnTheSmc9300) {
    start_at(20, 10, 0, 0);
    // Adds a fifth motor under motor index 8 at 100 steps a degree; with rates of 100, its step
    // line carries S100.
    smc.axes = 5;
    MOTCOM.NMOTORS = 5;
    MOTCOM.IMOTOR(8) = 1;
    MOTCOM.STPDG(8) = 100.0f;
    MNAMCOM.MNAME(8) = '5';
    JMOTOR(5) = 8;
    for (int k = 1; k <= 4; ++k) MOTCOM.RATES(8, k) = 100.0f;
    limits(8, -2, 2);
    place(5, 1.5);
    smc.counts = {count_lines({"1", "2", "3", "4"})};
    scan(8, 0.1f, 1.0f, 4, 1);
    EXPECT_EQ(ierr, 0);
    EXPECT_TRUE(contains(commands(), "5:0.1000S100;"));
    // Four uncentred steps of 0.1 from 1.5 end at 1.9, inside the limit of 2.
    EXPECT_NEAR(angles(4), 1.9f, 1e-5);

    // Clearing the cache makes the scan use the new placement of 1.7, so the end is 2.1, past 2,
    // and the program is never started.
    POSCOM.IFLAG(8) = 0;
    place(5, 1.7);
    env.win().clear_record();
    scan(8, 0.1f, 1.0f, 4, 1);
    EXPECT_EQ(ierr, 1);
    EXPECT_EQ(console()[1], "Scan refused: its end is out of limits at    2.100");
    EXPECT_FALSE(contains(commands(), "GSB10*4;"));
}

TEST_P(SmcScan, CountAtThePresentPositionInWholeSeconds) {
    start_at(20, 10, 0, 0);
    struct Case {
        float ctime;
        int32_t seconds;
        Lines lines;
        float rate;
    };
    // The count time is cut to whole seconds with at least one: 2.9 gives 2 and 0.4 gives 1. The
    // rate is the mean count, so (100 + 50) / 2 = 75.
    const Case cases[] = {{2.9f, 2, {"100", "50"}, 75.0f}, {0.4f, 1, {"33"}, 33.0f}};
    for (const Case& c : cases) {
        Lines reply = c.lines;
        if (!smc9300()) reply.push_back("CEND");
        smc.counts = {count_lines(reply)};
        float rate = 0.0f, used = 0.0f;
        XCOUNT(c.ctime, rate, used);
        EXPECT_EQ(commands(), (Lines{"CLR;", "CCNT;", "GSB10*" + std::to_string(c.seconds) + ";", "NL;", "END;",
                                     "LIN10;", "CNT1.0;", "NL;", "RET;", "NL;", "START:;", "?CNT;", ACK, "?CNT;",
                                     ACK}));
        EXPECT_FLOAT_EQ(used, static_cast<float>(c.seconds));
        EXPECT_FLOAT_EQ(rate, c.rate);
    }
    EXPECT_EQ(FLOWCOM.IFATAL, 0);
}

TEST_P(SmcScan, CountReaderAsksAgainAndGivesUpAfterFiveAttempts) {
    start_at(20, 10, 0, 0);
    const smc::Model m = smc9300() ? smc::Model::smc9300 : smc::Model::smc9000;
    // A short list (SMC9000) or an unreadable count (SMC9300), then a good one.
    smc.counts = {count_lines(smc9300() ? Lines{"1", "12x", "3"} : Lines{"1234", "567", "CEND"}),
                  count_lines(smc9300() ? Lines{"1", "2", "3"} : Lines{"1", "2", "3", "CEND"})};
    ScanCounts c;
    c.fill(0);
    smc::READ_COUNT_ARRAY(m, 3, c);
    EXPECT_EQ(FLOWCOM.IFATAL, 0);
    EXPECT_EQ(c(1), 1);
    EXPECT_EQ(c(3), 3);
    EXPECT_EQ(commands(), (Lines{"?CNT;", ACK, "?CNT;", ACK, "?CNT;", ACK}));
    Lines want = warning(smc9300() ? " Error decoding count array at item   2string =12x"
                                   : "Error in Read Count: Recovered   2 step counts, expected   3");
    if (!smc9300()) want.push_back("Recovered from Read Error in Read Count:   3 counts recovered");
    EXPECT_EQ(console(), want);

    // A reply that is bad every time gives five queries, then the error.
    smc.counts = {count_lines(smc9300() ? Lines{"1", "2", "x"} : Lines{"1", "CEND"})};
    smc::READ_COUNT_ARRAY(m, 3, c);
    EXPECT_EQ(count_of(commands(), "?CNT;"), 5u);
    EXPECT_EQ(errors(), Lines{"Unable to recover from read error of count array"});
}

// A count line that lost its last digits still reads as a number: the
// second answer, which differs, makes the reader ask until two agree.
TEST_P(SmcScan, ACountLineCutShortIsNeverTakenForACount) {
    start_at(20, 10, 0, 0);
    const smc::Model m = smc9300() ? smc::Model::smc9300 : smc::Model::smc9000;
    const Lines good = smc9300() ? Lines{"1", "2491", "3"} : Lines{"1", "2491", "3", "CEND"};
    Lines cut = good;
    // The cut line still reads as a number: the first answer (24) differs from the second (2491),
    // so a third answer is taken, and it agrees with the second.
    cut[1] = "24";
    smc.counts = {count_lines(cut), count_lines(good)};
    ScanCounts c;
    c.fill(0);
    smc::READ_COUNT_ARRAY(m, 3, c);
    EXPECT_EQ(FLOWCOM.IFATAL, 0);
    EXPECT_EQ(c(2), 2491);
    EXPECT_EQ(count_of(commands(), "?CNT;"), 3u);
    Lines want = warning(" Count array read twice with different counts: reading it again");
    if (!smc9300()) want.push_back("Recovered from Read Error in Read Count:   3 counts recovered");
    EXPECT_EQ(console(), want);

    // Cut short every other time: never two answers alike, so the error.
    smc.counts = {};
    // No answer matches the one before it, so no two in a row ever agree.
    for (int i = 0; i < 3; ++i) {
        smc.counts.push_back(count_lines(good));
        smc.counts.push_back(count_lines(cut));
    }
    env.win().clear_record();
    smc::READ_COUNT_ARRAY(m, 3, c);
    EXPECT_EQ(errors(), Lines{"Unable to recover from read error of count array"});
}

TEST_P(SmcScan, CountLinesThatNeverComeAreAskedForAgainThenAnError) {
    start_at(20, 10, 0, 0);
    // Only one of three count lines comes; the reads time out, and five queries end in a fatal
    // error.
    smc.counts = {count_lines({"1"})};
    ScanCounts c;
    c.fill(0);
    smc::READ_COUNT_ARRAY(smc9300() ? smc::Model::smc9300 : smc::Model::smc9000, 3, c);
    EXPECT_EQ(FLOWCOM.IFATAL, 1);
    EXPECT_EQ(errors(), Lines{"Unable to recover from read error of count array"});
    const Lines con = console();
    EXPECT_TRUE(contains(con, " Error in reading count array"));
    EXPECT_TRUE(contains(con, "****ERROR IN READSTRING: No bytes returned: Assumed port timed out"));
    EXPECT_EQ(count_of(commands(), "?CNT;"), 5u);
}

// SmcHeightScan runs only on the SMC9300, since the SMC9000 refuses axis 8.
INSTANTIATE_TEST_SUITE_P(Smc9300, SmcHeightScan, ::testing::Values(SMC9300));
INSTANTIATE_TEST_SUITE_P(BothControllers, SmcScan, ::testing::Values(SMC9000, SMC9300),
                         [](const auto& info) { return info.param == SMC9000 ? "SMC9000" : "SMC9300"; });

}  // namespace
