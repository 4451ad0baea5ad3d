// The P4 driver against the P4 simulator, on both serial back ends: start-up,
// drives, chi and phi read back from 0 to 360, a position defined by its
// fraction and whole degrees, the readable shutter, counts (also one longer
// than the interface takes at once) and the scans the program steps; a halt
// during a drive closes the shutter while the motors run on; every fault the
// interface can show ends in its warning or error within its deadline, and
// the next query takes its own reply.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <thread>

#include "instrument/Drive.h"
#include "instrument/Drive_positions.h"
#include "instrument/Drive_shutter.h"
#include "instrument/Interface.h"
#include "interface_on_sim.h"
#include "kit/Graphics.h"
#include "sim/p4_sim.h"

using namespace kelvor;
using test::Lines;
using sim::Fault;

namespace {

// The example profile: 100 steps per degree, rates of 600 steps a second (6
// degrees a second), no offsets, omega relative to theta, chi within -95 to
// 95, phi free, the shutter readable.
constexpr double STEPS = 100.0;

// A query reply as the interface writes it: 2theta, omega, phi, chi.
std::string query_line(double tth, double om, double chi, double phi, int status) {
    char s[80];
    std::snprintf(s, sizeof s, "%10.6f %10.6f %10.6f %10.6f %5d %5d", tth, om, phi, chi, status, 0);
    return s;
}

// The same angle, whole turns apart.
double turns_apart(double a, double b) {
    const double d = std::fmod(a - b, 360.0);
    return std::min(std::fabs(d), 360.0 - std::fabs(d));
}

// The travel from A to B the short way round.
double short_way(double a, double b) { return std::fabs(std::remainder(b - a, 360.0)); }

class P4OnSim : public test::InterfaceOnSim<sim::P4Sim> {
protected:
    P4OnSim() : InterfaceOnSim("P4") {}

    // The degrees each circle (1 to 4) turned since the model's log was
    // cleared, FROM being where they stood then: a definition ("load")
    // changes the count without a turn.
    std::array<double, 5> travels(std::array<double, 5> from) {
        std::array<double, 5> turned{};
        for (const std::string& entry : sim->model().log()) {
            std::istringstream in(entry);
            std::string what, which;
            in >> what >> which;
            if (what == "load" && which.size() == 1 && which[0] >= '1' && which[0] <= '4') {
                in >> from[static_cast<size_t>(which[0] - '0')];
            } else if (what == "move" && which == "all") {
                for (size_t m = 1; m <= 4; ++m) {
                    double to = 0.0;
                    in >> to;
                    turned[m] += std::fabs(to - from[m]);
                    from[m] = to;
                }
            } else if (what == "move" && which.size() == 1 && which[0] >= '1' && which[0] <= '4') {
                const auto m = static_cast<size_t>(which[0] - '0');
                double to = 0.0;
                in >> to;
                turned[m] += std::fabs(to - from[m]);
                from[m] = to;
            }
        }
        return turned;
    }
    std::array<double, 5> model_positions() {
        std::array<double, 5> p{};
        for (int m = 1; m <= 4; ++m) p[static_cast<size_t>(m)] = sim->model().position(m);
        return p;
    }
    // A new run of the program on the same interface: nothing it knew of
    // the interface is kept.
    void new_run() {
        p4_motion::reset();
        invalidate_position_cache();
    }
    // GOTO the setting from the setting FROM (program angles, omega
    // relative): no error, no console line, each circle turned the short
    // way once and stands at its target.
    void expect_short_drive(const std::array<float, 4>& from, const std::array<float, 4>& to) {
        clear();
        const std::array<double, 5> start = model_positions();
        drive_to(to[0], to[1], to[2], to[3]);
        EXPECT_EQ(FLOWCOM.IFATAL, 0);
        EXPECT_TRUE(errors().empty()) << ::testing::PrintToString(errors());
        EXPECT_TRUE(console().empty()) << ::testing::PrintToString(console());
        const std::array<double, 5> turned = travels(start);
        EXPECT_NEAR(turned[1], std::fabs(to[0] - from[0]), 0.011);
        EXPECT_NEAR(turned[2], std::fabs((to[1] + to[0] / 2.0) - (from[1] + from[0] / 2.0)), 0.011);
        EXPECT_NEAR(turned[3], std::fabs(to[2] - from[2]), 0.011);
        EXPECT_NEAR(turned[4], short_way(from[3], to[3]), 0.011);
        const Arr1<float, 4> a = expect_setting_of_model();
        for (int m = 1; m <= 3; ++m) EXPECT_NEAR(a(m), to[static_cast<size_t>(m - 1)], 0.011) << m;
        EXPECT_NEAR(short_way(a(4), to[3]), 0.0, 0.011);
    }

    // The program's setting is where the simulated motors stand (chi and
    // phi whole turns apart at most).
    Arr1<float, 4> expect_setting_of_model() {
        const Arr1<float, 4> a = read_setting();
        EXPECT_EQ(FLOWCOM.IFATAL, 0);
        const double tth = sim->model().position(1);
        EXPECT_NEAR(a(1), tth, 1.0 / STEPS);
        EXPECT_NEAR(a(2), sim->model().position(2) - tth / 2.0, 1.0 / STEPS);
        EXPECT_NEAR(turns_apart(a(3), sim->model().position(3)), 0.0, 1.0 / STEPS);
        EXPECT_NEAR(turns_apart(a(4), sim->model().position(4)), 0.0, 1.0 / STEPS);
        return a;
    }
};

// Counts per second while the shutter is open: 1000 per degree of chi above
// -40 plus 10 per degree of 2theta.
double rate_of_chi(const sim::CounterView& v) {
    if (!v.shutter_open) return 0.0;
    double chi = std::fmod(v.motors[2], 360.0);
    if (chi > 180.0) chi -= 360.0;
    return 1000.0 * (chi + 40.0) + 10.0 * v.motors[0];
}

}  // namespace

TEST_P(P4OnSim, StartDrivesReadsDefinesCountsAndScans) {
    WAKE_MOTORS();
    SHUTTER(0);
    INIT_MOTORS();
    ASSERT_EQ(FLOWCOM.IFATAL, 0);
    EXPECT_TRUE(sim->wait_received("BP", 2000));
    Lines start = received();
    start.erase(start.begin(), std::find(start.begin(), start.end(), "W-1"));
    EXPECT_EQ(start, (Lines{"W-1", "ST,600.000000", "SO,600.000000", "SC,600.000000", "SP,600.000000",
                            "BC -95.00000  95.00000", "BP   0.00000   0.00000"}));

    // Chi and phi negative: the interface reports them from 0 to 360.
    clear();
    drive_to(20.0f, 3.0f, -30.0f, -40.0f);
    ASSERT_EQ(FLOWCOM.IFATAL, 0);
    const Lines sent = received();
    const Lines loads = {"FT,  20.000", "FO,  13.000", "FC, -30.000", "FP, -40.000", "D"};
    EXPECT_NE(std::search(sent.begin(), sent.end(), loads.begin(), loads.end()), sent.end())
        << ::testing::PrintToString(sent);
    EXPECT_NEAR(sim->model().position(3), -30.0, 1e-9);
    Arr1<float, 4> a = expect_setting_of_model();
    EXPECT_NEAR(a(3), -30.0, 1e-4);
    EXPECT_NEAR(a(4), -40.0, 1e-4);

    // Phi defined as 12.3 where it stands at -40: the fraction, then the
    // whole degrees, both in controller degrees.
    clear();
    LDMTR(4, 12.3f);
    ASSERT_EQ(FLOWCOM.IFATAL, 0);
    EXPECT_NEAR(turns_apart(sim->model().position(4), 12.3), 0.0, 1e-6);
    a = expect_setting_of_model();
    EXPECT_NEAR(a(4), 12.3, 1e-4);

    // The shutter is read back through the status; a count of 1.5 s.
    sim->model().set_rate(rate_of_chi);
    ONBEAM();
    ASSERT_EQ(FLOWCOM.IFATAL, 0);
    EXPECT_TRUE(sim->model().shutter_open());
    float rate = 0.0f, used = 0.0f;
    clear();
    XCOUNT(1.5f, rate, used);
    ASSERT_EQ(FLOWCOM.IFATAL, 0);
    EXPECT_EQ(received(), (Lines{"I1", "C0, 1.500", "D"}));
    EXPECT_FLOAT_EQ(used, 1.5f);
    EXPECT_NEAR(rate * used, std::round(10200.0 * 1.5), 0.5);
    // 150 s does not fit the count time's field: two counts of 75 s, summed.
    clear();
    XCOUNT(150.0f, rate, used);
    ASSERT_EQ(FLOWCOM.IFATAL, 0);
    EXPECT_EQ(received(), (Lines{"I1", "C0,75.000", "D", "I1", "C0,75.000", "D"}));
    EXPECT_FLOAT_EQ(used, 150.0f);
    EXPECT_NEAR(rate * used, 10200.0 * 150.0, 1.0);

    // A chi scan of 5 points centred where chi stands: the first point one
    // step after the start, the motors at the last point.
    clear();
    int32_t axis = 3, ierr = -1;
    ScanCounts counts;
    ScanAngles angles;
    RUNSCAN(axis, 0.1f, 1.0f, 5, counts, ierr, used, 0, angles);
    ASSERT_EQ(FLOWCOM.IFATAL, 0);
    EXPECT_EQ(ierr, 0);
    for (int i = 1; i <= 5; ++i) {
        const double chi = -30.0 + 0.1 * (i - 3);
        EXPECT_NEAR(angles(i), chi, 1e-4) << i;
        EXPECT_EQ(counts(i), std::llround(1000.0 * (chi + 40.0) + 200.0)) << i;
    }
    EXPECT_NEAR(sim->model().position(3), -29.8, 1e-9);
    expect_setting_of_model();

    // Theta/2theta: both circles move at one start, omega by half.
    clear();
    axis = 1;
    const double tth0 = sim->model().position(1), om0 = sim->model().position(2);
    RUNSCAN(axis, 0.02f, 0.5f, 5, counts, ierr, used, 0, angles);
    ASSERT_EQ(FLOWCOM.IFATAL, 0);
    EXPECT_EQ(ierr, 0);
    EXPECT_NEAR(sim->model().position(1) - tth0, 0.04, 1e-9);
    EXPECT_NEAR(sim->model().position(2) - om0, 0.02, 1e-9);
    const Lines scan = received();
    const Lines step = {"AT,   0.020", "AO,   0.010", "D", "U0,0", "I1", "C0, 0.500", "D"};
    EXPECT_NE(std::search(scan.begin(), scan.end(), step.begin(), step.end()), scan.end())
        << ::testing::PrintToString(scan);
    expect_setting_of_model();

    // EXIT sends nothing of its own.
    clear();
    FINISH();
    EXPECT_TRUE(received().empty());
    EXPECT_TRUE(errors().empty());
    expect_no_violation();
}

// Every line of a centred theta/2theta scan, in order: the drive to its
// start and the checks around it, then at each point the two relative
// moves with one start, the query held until they stand, and the count.
TEST_P(P4OnSim, AScanSendsExactlyItsLinesInTheirOrder) {
    drive_to(20.0f, 3.0f, -30.0f, 50.0f);
    ONBEAM();
    ASSERT_EQ(FLOWCOM.IFATAL, 0);
    clear();
    int32_t axis = 1, ierr = -1;
    float used = 0.0f;
    ScanCounts counts;
    ScanAngles angles;
    RUNSCAN(axis, 0.02f, 0.5f, 3, counts, ierr, used, 0, angles);
    ASSERT_EQ(FLOWCOM.IFATAL, 0);
    EXPECT_EQ(ierr, 0);
    // The setting read; 2theta two steps back, omega by half (a drive
    // loads all four circles), each circle waited for, the arrival read.
    Lines expected = {"U0,0", "U0,0", "FT,  19.960", "FO,  12.980", "FC, -30.000", "FP,  50.000", "D"};
    expected.insert(expected.end(), 7, "U0,0");
    const Lines step = {"AT,   0.020", "AO,   0.010", "D", "U0,0", "I1", "C0, 0.500", "D"};
    for (int i = 0; i < 3; ++i) expected.insert(expected.end(), step.begin(), step.end());
    EXPECT_EQ(received(), expected);
    expect_no_violation();
}

TEST_P(P4OnSim, AHaltDuringADriveClosesTheShutterWhileTheMotorsRunOn) {
    drive_to(20.0f, 0.0f, 0.0f, 0.0f);
    ONBEAM();
    ASSERT_EQ(FLOWCOM.IFATAL, 0);
    clear();
    // Chi 30 degrees at 6 a second: 5 s, 500 ms here.
    sim->set_speedup(10.0);
    win().push_event_when(platform::CB_HALT, [this] { return sim->wait_received("D", 0); });
    int32_t ierr = 0;
    DRIVE(3, 30.0f, 0, 0, ierr);
    EXPECT_EQ(errors(), Lines{"Diffractometer halted by user"});
    const Lines sent = received();
    const auto d = std::find(sent.begin(), sent.end(), "D");
    ASSERT_NE(d, sent.end()) << ::testing::PrintToString(sent);
    EXPECT_NE(std::find(d, sent.end(), "W-1"), sent.end());
    EXPECT_FALSE(sim->model().shutter_open());
    // Nothing stops a P4 motor: chi arrives.
    EXPECT_TRUE(sim->model().moving(3) || std::fabs(sim->model().position(3) - 30.0) < 1e-9);

    clear();
    sim->set_speedup(1000.0);
    const Arr1<float, 4> a = expect_setting_of_model();
    EXPECT_NEAR(a(3), 30.0, 1e-4);
    EXPECT_TRUE(console().empty()) << ::testing::PrintToString(console());
    expect_no_violation();
}

// Phi turns freely and chi across its range: each drive reaches its target
// with the travel the program reckons, the short way.  A free circle is
// unwound by defining its position a turn away, which the interface takes
// as the whole degrees sent, within 0 to 360: the target is sent on that
// count.  Before, the drive 150 -> -150 ran 300 degrees; and after phi
// crossed 0 (count -10) the unwinding to 350 was taken as a count still at
// -10, so that 175 went out as -185 and phi ran 535 degrees.
TEST_P(P4OnSim, EveryDriveWithinTheLimitsTakesTheShortWay) {
    struct Walk {
        const char* what;
        std::vector<std::array<float, 2>> chi_phi;
    };
    const std::vector<Walk> walks = {
        {"across +-180 and chi across its range",
         {{0, 150}, {0, -150}, {0, 150}, {0, -170}, {0, 170}, {0, -170}, {0, 179}, {-94, 179}, {94, 179},
          {-94, 179}}},
        {"across 0, then more than half a turn", {{0, 10}, {0, -10}, {0, 175}, {0, 0}}},
        {"120, -120, 0 twice round and back",
         {{0, 120}, {0, -120}, {0, 0}, {0, 120}, {0, -120}, {0, 0}, {0, -120}, {0, 120}, {0, 0}, {0, -120},
          {0, 120}, {0, 0}}},
    };
    // The motors as fast as the profile says, then at half that speed.
    for (const double speed : {1.0, 0.5}) {
        for (int m = 1; m <= 4; ++m) {
            sim::MotorSetup setup = sim->model().setup_of(m);
            setup.speed = 6.0 * speed;
            sim->model().setup_motor(m, setup);
        }
        for (const Walk& w : walks) {
            SCOPED_TRACE(::testing::Message() << w.what << " at " << speed << " of the profile's speed");
            drive_to(20.0f, 3.0f, 0.0f, 0.0f);
            ASSERT_EQ(FLOWCOM.IFATAL, 0);
            std::array<float, 4> at = {20.0f, 3.0f, 0.0f, 0.0f};
            for (const auto& cp : w.chi_phi) {
                SCOPED_TRACE(::testing::Message() << "to chi " << cp[0] << " phi " << cp[1]);
                const std::array<float, 4> to = {20.0f, 3.0f, cp[0], cp[1]};
                expect_short_drive(at, to);
                at = to;
            }
        }
    }
    expect_no_violation();
}

// A run that follows one which left phi's count two turns wound (as the
// build before left it): the first drive goes the short way.  Before, it
// sent phi 10 on a count of 720 and ran 710 degrees.
TEST_P(P4OnSim, ANewRunDrivesTheShortWayOnACountAnEarlierRunWound) {
    for (const double wound : {720.0, -720.0, 1090.0}) {
        SCOPED_TRACE(wound);
        drive_to(20.0f, 3.0f, 0.0f, 0.0f);
        ASSERT_EQ(FLOWCOM.IFATAL, 0);
        sim->model().place(4, wound);
        new_run();
        const float phi = static_cast<float>(std::remainder(wound, 360.0));
        expect_short_drive({20.0f, 3.0f, 0.0f, phi}, {20.0f, 3.0f, 0.0f, phi + 10.0f});
        expect_short_drive({20.0f, 3.0f, 0.0f, phi + 10.0f}, {20.0f, 3.0f, 0.0f, phi - 170.0f});
    }
    expect_no_violation();
}

// 2theta and the restricted chi defined at negative angles (sent as their
// whole degrees plus a turn, 354 and 349): the interface keeps their counts
// within their ranges, so their targets go out as they stand, inside the
// limits, and the circles turn only the way to them.
TEST_P(P4OnSim, CirclesKeptInTheirRangesAreSentTheirTargetsAfterANegativeDefinition) {
    WAKE_MOTORS();
    INIT_MOTORS();   // chi's range
    ASSERT_EQ(FLOWCOM.IFATAL, 0);
    drive_to(4.0f, 3.0f, 5.25f, 0.0f);
    ASSERT_EQ(FLOWCOM.IFATAL, 0) << ::testing::PrintToString(errors());
    LDMTR(1, -5.3f);
    LDMTR(3, -10.3f);
    ASSERT_EQ(FLOWCOM.IFATAL, 0);
    EXPECT_NEAR(expect_setting_of_model()(3), -10.3, 0.011);
    clear();
    const std::array<double, 5> start = model_positions();
    drive_to(20.0f, 3.0f, 30.0f, 0.0f);
    ASSERT_EQ(FLOWCOM.IFATAL, 0) << ::testing::PrintToString(errors()) << ::testing::PrintToString(console())
                                 << ::testing::PrintToString(received());
    const Lines sent = received();
    for (const char* target : {"FT,  20.000", "FC,  30.000"})
        EXPECT_NE(std::find(sent.begin(), sent.end(), target), sent.end()) << ::testing::PrintToString(sent);
    const std::array<double, 5> turned = travels(start);
    EXPECT_NEAR(turned[1], 25.3, 0.011);
    EXPECT_NEAR(turned[3], 40.3, 0.011);
    const Arr1<float, 4> a = expect_setting_of_model();
    EXPECT_NEAR(a(1), 20.0, 0.011);
    EXPECT_NEAR(a(3), 30.0, 0.011);
    expect_no_violation();
}

// Seeded random walks of 50 drives over every circle within the limits,
// in two runs of the program (the interface's count left as the first run
// left it, then wound two turns more, as another program may leave it):
// every circle turns the short way and reaches its target.
TEST_P(P4OnSim, RandomWalksOverEveryCircleTakeTheShortWay) {
    drive_to(20.0f, 3.0f, 0.0f, 0.0f);
    ASSERT_EQ(FLOWCOM.IFATAL, 0);
    std::array<float, 4> at = {20.0f, 3.0f, 0.0f, 0.0f};
    for (const unsigned seed : {1u, 2u}) {
        std::mt19937 rng(seed);
        auto draw = [&](double lo, double hi) {
            // Whole hundredths, as the interface's steps.
            return static_cast<float>(std::round(std::uniform_real_distribution<double>(lo, hi)(rng) * 100.0) / 100.0);
        };
        for (int i = 1; i <= 50; ++i) {
            if (i == 26) {
                if (seed == 2) sim->model().place(4, sim->model().position(4) + 720.0);
                new_run();
            }
            // Phi near +-180 or 0 in a third of the drives, where crossing
            // matters most.
            const int near = std::uniform_int_distribution<int>(0, 5)(rng);
            const float phi = near == 0 ? draw(170.0, 190.0) : near == 1 ? draw(-10.0, 10.0) : draw(-180.0, 180.0);
            // Omega within its limits (absolute, -40 to 40) and clear of the
            // beam (35 degrees).
            const float tth = draw(2.0, 85.0);
            const double half = tth / 2.0;
            const float om = draw(std::max(-38.0 - half, half - 53.0), std::min(38.0 - half, half + 53.0));
            const std::array<float, 4> to = {tth, om, draw(-94.0, 94.0), static_cast<float>(std::remainder(phi, 360.0))};
            SCOPED_TRACE(::testing::Message() << "seed " << seed << " drive " << i << " to " << to[0] << " "
                                              << to[1] << " " << to[2] << " " << to[3]);
            expect_short_drive(at, to);
            if (::testing::Test::HasFailure()) return;
            at = to;
        }
    }
    expect_no_violation();
}

TEST_P(P4OnSim, FaultsEndInTheirWarningOrErrorAndLeaveTheLineInStep) {
    drive_to(20.0f, 3.0f, -30.0f, 50.0f);
    ASSERT_EQ(FLOWCOM.IFATAL, 0);
    enum class Act { read, count, drive_phi };
    struct Case {
        const char* what;
        std::vector<Fault> faults;
        Act act;
        std::string error;     // "" for none
        std::string console;   // a console line that must be there, when given
    };
    // The reply at the present setting: 2theta 20, omega 13 (absolute), chi
    // 330 (-30), phi 50.
    const std::string here = query_line(20.0, 13.0, 330.0, 50.0, 2);
    const std::vector<Case> cases = {
        // A read asks once for each circle's wait, then for the positions:
        // the faults spoil every reply until they are cleared.
        {"short query replies", {Fault::replace("U0,0", {here.substr(0, 54)}, -1)}, Act::read,
         "5 read errors in RdAllMtr",
         // the first line of the warning
         test::warning_lines("Error in RdAllMtr: request for motor positions returned string:" + here.substr(0, 54))
             .at(1)},
        {"garbled query replies", {Fault::garble("U0,0", -1)}, Act::read, "5 read errors in RdAllMtr", ""},
        {"a control character before each reply", {Fault::prefix("U0,0", "\x03", -1)}, Act::read, "",
         "Illegal first character no.   3 returned from interface"},
        {"a limit switch", {Fault::replace("U0,0", {query_line(20.0, 13.0, 330.0, 50.0, 3)})}, Act::read,
         "Limit switch active", ""},
        // A count reply cannot be asked for again: the count is taken again.
        {"a count reply that is no number", {Fault::replace("D", {"ABC"})}, Act::count, "",
         "Unreadable count returned from interface: ABC Counting again"},
        // Phi runs on past its target and never comes to rest; the halt is
        // pressed meanwhile.  The halt's own read of the positions asks
        // once and gives up: no exchange is asked again after a halt, and
        // the read in vain goes to the logs alone (the halt has said why
        // the command ends).
        {"a query held for ever", {}, Act::drive_phi, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear();
        sim->clear_faults();
        for (const Fault& f : c.faults) sim->inject(f);
        const auto start = std::chrono::steady_clock::now();
        float rate = 0.0f, used = 0.0f;
        int32_t ierr = 0;
        switch (c.act) {
        case Act::read: read_setting(); break;
        case Act::count: XCOUNT(1.0f, rate, used); break;
        case Act::drive_phi:
            sim->model().run_on(4, true);
            win().push_event_when(platform::CB_HALT, [this] { return sim->wait_received("D", 0); });
            DRIVE(4, 51.0f, 0, 0, ierr);
            break;
        }
        // A held query is given up after the move's time and its margin,
        // every later one after the reply wait.
        EXPECT_LT(seconds_since(start), c.act == Act::drive_phi ? 30.0 : 15.0);
        const Lines e = errors();
        if (c.act == Act::drive_phi) {
            EXPECT_EQ(e, Lines{"Diffractometer halted by user"});
            EXPECT_TRUE(logged("****ERROR IN READSTRING: No bytes returned: Assumed port timed out"));
            for (const std::string& l : console()) EXPECT_EQ(l.find("READSTRING"), std::string::npos) << l;
        } else {
            EXPECT_EQ(e, c.error.empty() ? Lines{} : Lines{c.error});
        }
        if (!c.console.empty()) {
            EXPECT_TRUE(said(c.console)) << ::testing::PrintToString(console());
        }
        if (c.act == Act::drive_phi) {
            sim->model().run_on(4, false);
            sim->model().stop_all();
            sim->model().place(4, 51.0);
            // The queries held meanwhile are answered now, into a line the
            // next command clears.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            FLOWCOM.IFATAL = 0;
            int32_t ierr2 = 0;
            DRIVE(4, 50.0f, 0, 0, ierr2);
            EXPECT_EQ(FLOWCOM.IFATAL, 0);
        }
        if (c.error == "Limit switch active") {
            EXPECT_TRUE(sim->wait_received("W-1", 2000));
            EXPECT_EQ(win().field_texts[widget_id(1, 40)], "Limit active at:");
        }

        clear();
        sim->clear_faults();
        expect_setting_of_model();
        EXPECT_TRUE(console().empty()) << ::testing::PrintToString(console());
    }

    // A shutter that reports exactly 32768 when open reads as closed: five
    // tries, then the error.
    clear();
    sim->set_open_status(32768);
    OFBEAM();
    ONBEAM();
    EXPECT_EQ(errors(), Lines{"Shutter failed to open after 5 attempts"});
    expect_no_violation();
}

INSTANTIATE_TEST_SUITE_P(BackEnds, P4OnSim, ::testing::Values(1, 2), test::back_end_name);
