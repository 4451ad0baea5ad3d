// A reply that the STADI4 or P4 interface holds until its work has ended (a
// drive, a scan, a count, the end of a move) and that does not come, on both
// serial back ends: the program waits for the work's time and a margin, not
// for minutes, says once on the console what it is waiting for, and asks
// again where the protocol allows: a drive's end is asked for again, a
// scan runs again from its start, a P4 count is counted again.  A stray byte
// before a P4 count is no count either: the count is taken again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>

#include "instrument/Drive.h"
#include "instrument/Drive_positions.h"
#include "instrument/Interface.h"
#include "interface_on_sim.h"
#include "sim/p4_sim.h"
#include "sim/stadi4_sim.h"

using namespace kelvor;
using test::Lines;
using sim::Fault;

namespace {

const std::string TIMED_OUT = "****ERROR IN READSTRING: No bytes returned: Assumed port timed out";
const std::string NOTICE = " Waiting for the interface to answer at the end of the ";

size_t lines_from(const Lines& l, const std::string& prefix) {
    return static_cast<size_t>(
        std::count_if(l.begin(), l.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }));
}

// The notice about WHAT, longer than the console is wide, is broken between
// words into lines of 80 columns at most: its words follow on the next line.
// Before, it was one line, which an 80-column terminal broke inside a word.
void expect_whole_notice(const Lines& c, const std::string& what) {
    const auto it =
        std::find_if(c.begin(), c.end(), [&](const std::string& s) { return s.rfind(NOTICE + what, 0) == 0; });
    ASSERT_NE(it, c.end());
    ASSERT_NE(it + 1, c.end());
    EXPECT_LE(it->size(), 80u) << *it;
    EXPECT_LE((it + 1)->size(), 80u) << *(it + 1);
    EXPECT_NE(it->back(), ' ');
    const std::string whole = *it + " " + *(it + 1);
    EXPECT_TRUE(std::regex_match(whole, std::regex(NOTICE + what + ", which should have taken [0-9]+ s"))) << whole;
}

class Stadi4Held : public test::InterfaceOnSim<sim::Stadi4Sim> {
protected:
    Stadi4Held() : InterfaceOnSim("STADI4") {}
};

class P4Held : public test::InterfaceOnSim<sim::P4Sim> {
protected:
    P4Held() : InterfaceOnSim("P4") {}
};

}  // namespace

TEST_P(Stadi4Held, ADriveWhoseEndIsLostIsAskedForAgainAfterItsTravelAndAMargin) {
    drive_to(20.0f, 0.0f, 0.0f, 0.0f);
    ASSERT_EQ(FLOWCOM.IFATAL, 0);
    clear();
    sim->inject(Fault::silence("DR"));
    // 30 degrees of chi at the interface's 900 degrees a minute: 2 s.
    const auto start = std::chrono::steady_clock::now();
    int32_t ierr = -1;
    DRIVE(3, 30.0f, 0, 0, ierr);
    const double took = seconds_since(start);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(errors(), Lines{});
    EXPECT_NEAR(sim->model().position(3), 30.0, 1e-6);
    // Given up after the travel and the margin, said once meanwhile.
    EXPECT_GT(took, 2.0 + 4.0);
    EXPECT_LT(took, 2.0 + 5.0 + 8.0);
    const Lines c = console();
    EXPECT_EQ(lines_from(c, NOTICE + "drive"), 1u) << ::testing::PrintToString(c);
    // Within the wait the notice announced, the read in vain is logged, and
    // the console keeps to the notice and the outcome.
    EXPECT_FALSE(said(TIMED_OUT)) << ::testing::PrintToString(c);
    EXPECT_TRUE(logged(TIMED_OUT));
    EXPECT_EQ(lines_from(received(), "DR"), 2u);
    expect_no_violation();
}

TEST_P(Stadi4Held, AScanWhoseEndIsLostRunsAgainFromItsStart) {
    // Counts per second: 1000 per degree of chi, so every count tells where
    // it was taken.
    sim->model().set_rate([](const sim::CounterView& v) { return 1000.0 * v.motors[2]; });
    drive_to(20.0f, 0.0f, 10.0f, 0.0f);
    ASSERT_EQ(FLOWCOM.IFATAL, 0);
    clear();
    sim->inject(Fault::silence("SS"));
    int32_t iaxis = 3, ierr = -1;
    float used = 0.0f;
    ScanCounts counts;
    ScanAngles angles;
    RUNSCAN(iaxis, 0.1f, 1.0f, 5, counts, ierr, used, 0, angles);
    ASSERT_EQ(FLOWCOM.IFATAL, 0) << errors().back();
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(lines_from(received(), "SS"), 2u);
    EXPECT_TRUE(said(TIMED_OUT));
    EXPECT_EQ(lines_from(console(), NOTICE + "scan"), 1u);
    // Each count belongs to its angle: the scan ran again from its start,
    // not from where its first run left chi.
    for (int k = 1; k <= 5; ++k) {
        EXPECT_NEAR(angles(k), 9.8f + 0.1f * static_cast<float>(k - 1), 1e-4) << k;
        EXPECT_NEAR(static_cast<double>(counts(k)), 1000.0 * angles(k) * used, 2.0) << k;
    }
    // The interface steps after each count: chi ends five steps on.
    EXPECT_NEAR(sim->model().position(3), 10.3, 1e-6);
    expect_no_violation();
}

TEST_P(P4Held, ALostOrUnreadableCountIsCountedAgain) {
    sim->model().set_rate([](const sim::CounterView&) { return 2058.0; });
    struct Case {
        const char* what;
        Fault fault;
        std::string warning;   // the start of a console line that must be there
    };
    const Case cases[] = {
        {"a count that never comes", Fault::silence("D"), TIMED_OUT},
        {"a stray byte before the count", Fault::prefix("D", "#"),
         "Unreadable count returned from interface: #2058 Counting again"},
        {"a count reply of two numbers", Fault::replace("D", {"20 58"}),
         "Unreadable count returned from interface: 20 58 Counting again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear();
        sim->clear_faults();
        sim->inject(c.fault);
        float rate = 0.0f, used = 0.0f;
        const auto start = std::chrono::steady_clock::now();
        XCOUNT(1.0f, rate, used);
        EXPECT_LT(seconds_since(start), 1.0 + 5.0 + 8.0);
        EXPECT_EQ(errors(), Lines{});
        EXPECT_FLOAT_EQ(rate, 2058.0f);
        EXPECT_EQ(lines_from(received(), "D"), 2u);
        EXPECT_EQ(lines_from(console(), c.warning), 1u) << ::testing::PrintToString(console());
    }
    // A count that never comes is waited for as long as the count and a
    // margin, and the console says what the program waits for meanwhile.
    EXPECT_EQ(lines_from(console(), NOTICE), 0u);
    clear();
    sim->clear_faults();
    sim->inject(Fault::silence("D"));
    float rate = 0.0f, used = 0.0f;
    XCOUNT(1.0f, rate, used);
    EXPECT_EQ(lines_from(console(), NOTICE + "count"), 1u) << ::testing::PrintToString(console());
    expect_no_violation();
}

TEST_P(P4Held, AQueryLostAtTheEndOfAMoveIsAskedAgain) {
    drive_to(20.0f, 0.0f, 0.0f, 0.0f);
    ASSERT_EQ(FLOWCOM.IFATAL, 0);
    clear();
    sim->inject(Fault::silence("U0,0"));
    // 6 degrees of chi at 6 degrees a second.
    int32_t ierr = -1;
    const auto start = std::chrono::steady_clock::now();
    DRIVE(3, 6.0f, 0, 0, ierr);
    EXPECT_LT(seconds_since(start), 1.0 + 5.0 + 8.0);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(errors(), Lines{});
    EXPECT_NEAR(sim->model().position(3), 6.0, 1e-6);
    EXPECT_FALSE(said(TIMED_OUT)) << ::testing::PrintToString(console());
    EXPECT_TRUE(logged(TIMED_OUT));
    EXPECT_EQ(lines_from(console(), NOTICE + "move"), 1u) << ::testing::PrintToString(console());
    expect_whole_notice(console(), "move");
    expect_no_violation();
}

// Three queries in a row that get no reply, each asked again after a reply
// wait longer than the notice takes to come: the notice is shown once, and
// the drive's outcome (here, the arrival) is all else.  Before, each retry
// showed the notice again.
TEST_P(P4Held, TheNoticeOfAWaitIsShownOnceWhateverItsRetries) {
    drive_to(20.0f, 0.0f, 0.0f, 0.0f);
    ASSERT_EQ(FLOWCOM.IFATAL, 0);
    clear();
    const ReplyWait wait(2500);
    sim->inject(Fault::silence("U0,0", 3));
    int32_t ierr = -1;
    DRIVE(3, 6.0f, 0, 0, ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(errors(), Lines{});
    EXPECT_NEAR(sim->model().position(3), 6.0, 1e-6);
    // The notice, on its two lines, and nothing else.
    EXPECT_EQ(console().size(), 2u) << ::testing::PrintToString(console());
    EXPECT_EQ(lines_from(console(), NOTICE + "move"), 1u) << ::testing::PrintToString(console());
    expect_whole_notice(console(), "move");
    expect_no_violation();
}

INSTANTIATE_TEST_SUITE_P(BackEnds, Stadi4Held, ::testing::Values(1, 2), test::back_end_name);
INSTANTIATE_TEST_SUITE_P(BackEnds, P4Held, ::testing::Values(1, 2), test::back_end_name);
