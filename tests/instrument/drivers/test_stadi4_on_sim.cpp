// The STADI4 driver against the STADI4 simulator, on both serial back ends:
// start-up, drives, position reads, shutter, counts and scans agree with an
// interface written independently of the driver; a halt during a held drive
// stops it; every reply fault the interface can show ends in its warning or
// error within its deadline, and the next exchange takes its own reply.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "instrument/Drive.h"
#include "instrument/Drive_positions.h"
#include "instrument/Drive_shutter.h"
#include "instrument/Interface.h"
#include "interface_on_sim.h"
#include "sim/stadi4_sim.h"

using namespace kelvor;
using test::Lines;
using sim::Fault;

namespace {

// Six digits as the interface writes them, worked out here on their own.
std::string hex(int32_t n) {
    char s[8];
    std::snprintf(s, sizeof s, "%06X", static_cast<unsigned>(n < 0 ? 16777215 + n : n) & 0xFFFFFFu);
    return s;
}

// The example profile: 400 steps per degree on every circle, an offset of
// 0.012 on 2theta, omega relative to theta.
constexpr double STEPS = 400.0;
constexpr double TTH_OFFSET = 0.012;

class Stadi4OnSim : public test::InterfaceOnSim<sim::Stadi4Sim> {
protected:
    Stadi4OnSim() : InterfaceOnSim("STADI4") {}

    // The program's setting agrees with where the simulated motors stand.
    void expect_setting_of_model() {
        const Arr1<float, 4> a = read_setting();
        ASSERT_EQ(FLOWCOM.IFATAL, 0);
        const double tth = sim->model().position(1) - TTH_OFFSET;
        EXPECT_NEAR(a(1), tth, 1.0 / STEPS);
        EXPECT_NEAR(a(2), sim->model().position(2) - tth / 2.0, 1.0 / STEPS);
        EXPECT_NEAR(a(3), sim->model().position(3), 1.0 / STEPS);
        EXPECT_NEAR(a(4), sim->model().position(4), 1.0 / STEPS);
    }
};

// Counts per second while the shutter is open: 1000 per degree of chi plus
// 10 per degree of 2theta.
double rate_of_chi(const sim::CounterView& v) {
    return v.shutter_open ? 1000.0 * v.motors[2] + 10.0 * v.motors[0] : 0.0;
}

}  // namespace

TEST_P(Stadi4OnSim, StartDrivesReadsCountsAndScans) {
    WAKE_MOTORS();
    SHUTTER(0);
    INIT_MOTORS();
    ASSERT_EQ(FLOWCOM.IFATAL, 0);
    EXPECT_EQ(received(), (Lines{"XX", "OS000000", "OS000000", "P0"}));

    clear();
    drive_to(20.0f, 3.0f, 30.0f, -40.0f);
    ASSERT_EQ(FLOWCOM.IFATAL, 0);
    // Controller values in steps: 2theta with its offset, omega absolute,
    // phi negative.
    const Lines sent = received();
    const std::string ra = "RA" + hex(8005) + hex(13 * 400) + hex(30 * 400) + hex(-40 * 400);
    EXPECT_NE(std::find(sent.begin(), sent.end(), ra), sent.end()) << ::testing::PrintToString(sent);
    EXPECT_NEAR(sim->model().position(1), 20.0125, 1e-9);
    EXPECT_NEAR(sim->model().position(4), -40.0, 1e-9);
    expect_setting_of_model();

    // One circle alone, then defining a position: the others keep theirs.
    clear();
    int32_t ierr = -1;
    DRIVE(3, 31.5f, 0, 0, ierr);
    EXPECT_EQ(ierr, 0);
    const Lines one = received();
    EXPECT_NE(std::find(one.begin(), one.end(), "CH" + hex(12600)), one.end());
    EXPECT_NEAR(sim->model().position(3), 31.5, 1e-9);
    LDMTR(4, 10.0f);
    ASSERT_EQ(FLOWCOM.IFATAL, 0);
    EXPECT_NEAR(sim->model().position(4), 10.0, 1e-9);
    EXPECT_NEAR(sim->model().position(3), 31.5, 1e-9);
    expect_setting_of_model();

    // A count: the shutter opened, 1.234 s counted as 1.23.
    sim->model().set_rate(rate_of_chi);
    ONBEAM();
    EXPECT_TRUE(sim->model().shutter_open());
    float rate = 0.0f, used = 0.0f;
    XCOUNT(1.234f, rate, used);
    ASSERT_EQ(FLOWCOM.IFATAL, 0);
    EXPECT_FLOAT_EQ(used, 1.23f);
    EXPECT_NEAR(rate * used, std::round((31500.0 + 200.125) * 1.23), 0.5);

    // A chi scan of 9 points centred where chi stands: the first count at the
    // start, counts four to a line, the motors one step past the last point.
    clear();
    int32_t axis = 3;
    ScanCounts counts;
    ScanAngles angles;
    RUNSCAN(axis, 0.1f, 1.0f, 9, counts, ierr, used, 0, angles);
    ASSERT_EQ(FLOWCOM.IFATAL, 0);
    EXPECT_EQ(ierr, 0);
    for (int i = 1; i <= 9; ++i) {
        const double chi = 31.1 + 0.1 * (i - 1);
        EXPECT_NEAR(angles(i), chi, 1e-4) << i;
        EXPECT_EQ(counts(i), std::llround(1000.0 * chi + 200.125)) << i;
    }
    EXPECT_NEAR(sim->model().position(3), 32.0, 1e-9);
    expect_setting_of_model();

    // Theta/2theta: omega steps half of 2theta in the interface.
    clear();
    axis = 1;
    const double tth0 = sim->model().position(1), om0 = sim->model().position(2);
    RUNSCAN(axis, 0.02f, 0.5f, 5, counts, ierr, used, 0, angles);
    ASSERT_EQ(FLOWCOM.IFATAL, 0);
    EXPECT_EQ(ierr, 0);
    EXPECT_NEAR(sim->model().position(1) - tth0, 0.06, 1e-9);   // from 0.04 below to one step past the last
    EXPECT_NEAR(sim->model().position(2) - om0, 0.03, 1e-9);
    EXPECT_EQ(counts(5), std::llround((1000.0 * 32.0 + 10.0 * (tth0 + 0.04)) * 0.5));

    // 2theta alone: the omega motor stays where it stood.
    clear();
    axis = 5;
    const double om1 = sim->model().position(2);
    RUNSCAN(axis, 0.1f, 0.1f, 11, counts, ierr, used, 0, angles);
    ASSERT_EQ(FLOWCOM.IFATAL, 0);
    EXPECT_EQ(ierr, 0);
    EXPECT_NEAR(sim->model().position(2), om1, 1e-9);
    expect_setting_of_model();

    // The reference-mark search shows the offsets the interface found.
    clear();
    sim->set_reference_offsets({4, -400, 0, 0});
    int32_t istat = -1;
    SEARCH_REFERENCE_MARKS(istat);
    EXPECT_EQ(istat, 0);
    EXPECT_TRUE(said(" *****Angle offsets are:    0.0100   -1.0000    0.0000    0.0000"))
        << ::testing::PrintToString(console());

    // EXIT: the finish stops the interface.
    clear();
    FINISH();
    EXPECT_TRUE(sim->wait_received("SP", 2000));
    EXPECT_EQ(received(), Lines{"SP"});
    EXPECT_TRUE(errors().empty());
    expect_no_violation();
}

TEST_P(Stadi4OnSim, AHaltDuringAHeldDriveStopsTheInterface) {
    // Chi 60 degrees at 15 degrees a second: 4 s.  The halt is pressed once
    // the simulator has chi on its way, so that the stop meets it moving
    // (a halt pressed at "DR" may be served before the first step).
    sim->set_speedup(1.0);
    win().push_event_when(platform::CB_HALT,
                          [this] { return sim->model().moving(3) && sim->model().position(3) > 0.0; });
    int32_t ierr = 0;
    DRIVE(3, 60.0f, 0, 0, ierr);
    EXPECT_EQ(errors(), Lines{"Diffractometer halted by user"});
    const Lines sent = received();
    const auto dr = std::find(sent.begin(), sent.end(), "DR");
    ASSERT_NE(dr, sent.end()) << ::testing::PrintToString(sent) << ::testing::PrintToString(console());
    EXPECT_EQ(Lines(dr, dr + 3), (Lines{"DR", "SP", "OS000000"}));
    const double chi = sim->model().position(3);
    EXPECT_GT(chi, 0.0);
    EXPECT_LT(chi, 60.0);
    EXPECT_FALSE(sim->model().moving(3));
    EXPECT_FALSE(sim->model().shutter_open());

    clear();
    sim->set_speedup(1000.0);
    expect_setting_of_model();
    EXPECT_TRUE(console().empty()) << ::testing::PrintToString(console());
    expect_no_violation();
}

// Each fault on the line ends as the interface's protocol says: a warning
// and the command sent again, or the error; the exchange after it takes its
// own reply.
TEST_P(Stadi4OnSim, FaultsEndInTheirWarningOrErrorAndLeaveTheLineInStep) {
    enum class Act { init, read, drive, count, shutter };
    const std::string ir00 = "Got IR00 from interface in response to  sending  2 characters: P0 Trying again";
    const std::string recovered = "Recovered from communications error, interface returned IROK";
    struct Case {
        const char* what;
        std::vector<Fault> faults;
        Act act;
        std::string error;     // the error, or "" for none
        std::string console;   // a console line that must be there
        Lines sent;            // the lines sent, when given
    };
    const std::vector<Case> cases = {
        {"IR00 twice", {Fault::replace("P0", {"IR00"}, 2)}, Act::init, "", recovered, {"P0", "P0", "P0"}},
        {"IR00 six times",
         {Fault::replace("P0", {"IR00"}, 6)},
         Act::init,
         " 5 consecutive failures in reading response from interface. Last response was: IR00",
         ir00,
         {"P0", "P0", "P0", "P0", "P0", "P0"}},
        {"IR12", {Fault::replace("P0", {"IR12"})}, Act::init, "", recovered, {"P0", "P0"}},
        {"three characters", {Fault::replace("P0", {"IRO"})}, Act::init, "", recovered, {}},
        {"no IR", {Fault::replace("P0", {"OKAY"})}, Act::init, "", recovered, {}},
        {"letters for the code", {Fault::replace("P0", {"IRAB"})}, Act::init, "",
         "Error reading error code from interface: IRABTrying again", {}},
        {"a left-over line feed", {Fault::prefix("P0", "\n")}, Act::init, "", "", {"P0"}},
        {"garbled", {Fault::garble("PP")}, Act::read, "", "Recovered from communications error, interface returned IROK",
         {}},
        {"limit switch of drive 3",
         {Fault::replace("DR", {"IR03"})},
         Act::drive,
         " *****Limit switch active for drive 3",
         "",
         {}},
        // Both back ends alike: the drive's end that never came is asked
        // for again after the travel's time and its margin.  The wait was
        // announced: its retry warnings go to the logs, the console has the
        // notice and the outcome.
        {"a drive never answered", {Fault::silence("DR")}, Act::drive, "",
         "Recovered from communications error, interface returned IROK", {}},
        {"a position line of 23 characters", {Fault::replace("XX", {"00000000000000000000000"})}, Act::read, "", "", {}},
        // A position line that is not hexadecimal is fetched again; only
        // one that stays so is the error.
        {"lower-case hexadecimal once", {Fault::replace("XX", {"00000a000000000000000000"})}, Act::read, "",
         "Recovered from XX error", {"PP", "XX", "XX"}},
        {"lower-case hexadecimal every time",
         {Fault::replace("XX", {"00000a000000000000000000"}, 6)},
         Act::read,
         "INVALID CHARACTER IN HEX STRING: 00000a",
         "XX in position line got 00000a000000000000000000. Will try to read again",
         {"PP", "XX", "XX", "XX", "XX", "XX", "XX"}},
        {"IR05 to the scan start twice",
         {Fault::replace("SS", {"IR05"}, 2)},
         Act::count,
         "",
         "Startscan recovered from scan error",
         {"SV000064000001000000000000000000000000", "SS", "SV000064000001000000000000000000000000", "SS",
          "SV000064000001000000000000000000000000", "SS", "PI", "XX"}},
        {"a count line of the wrong length", {Fault::replace("XX", {"0123456789"})}, Act::count, "",
         "Recovered from XX error", {}},
        {"a shutter that does not follow", {Fault::replace("OS", {"IR05"}, 2)}, Act::shutter, "",
         "Interface now returning correct IR08 code", {"OS000001", "OS000001", "OS000001"}},
        {"a surplus IR08 after the shutter", {Fault::surplus("OS", {"IR08"})}, Act::shutter, "", "", {"OS000001"}},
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
        case Act::init: INIT_MOTORS(); break;
        case Act::read: read_setting(); break;
        case Act::drive: DRIVE(3, static_cast<float>(sim->model().position(3)) + 1.0f, 0, 0, ierr); break;
        case Act::count: XCOUNT(1.0f, rate, used); break;
        case Act::shutter: SHUTTER(1); break;
        }
        // Every wait ends: the longest is the given-up drive, its travel
        // and a margin of five seconds.
        EXPECT_LT(seconds_since(start), 10.0);
        EXPECT_EQ(errors(), c.error.empty() ? Lines{} : Lines{c.error});
        if (!c.console.empty()) {
            EXPECT_TRUE(said(c.console)) << ::testing::PrintToString(console());
        }
        if (!c.sent.empty()) {
            EXPECT_EQ(received(), c.sent);
        }
        if (c.act == Act::drive && c.error.find("Limit") != std::string::npos) {
            const Lines s = received();
            EXPECT_EQ(Lines(s.end() - 2, s.end()), (Lines{"SP", "OS000000"}));
        }

        // The line is in step again: a fresh read gets the positions, with
        // no warning.
        clear();
        sim->clear_faults();
        expect_setting_of_model();
        EXPECT_TRUE(console().empty()) << ::testing::PrintToString(console());
    }
    expect_no_violation();
}

INSTANTIATE_TEST_SUITE_P(BackEnds, Stadi4OnSim, ::testing::Values(1, 2), test::back_end_name);
