// The standard reflections: re-centred (here by a stand-in for the centering
// engine that finds each peak 0.05 degrees of omega away), then measured
// like any reflection; a set restarted once after a failed re-centring.
#include <gtest/gtest.h>

#include <deque>
#include <numeric>

#include "centering/centering_fixture.h"
#include "collection_fixture.h"
#include "instrument/Drive.h"
#include "instrument/Drive_positions.h"

namespace kelvor::test {
namespace {

// Outcomes of the next re-centrings (true found); found when none is left.
std::deque<bool> recentring;
int recentrings = 0;

void recentre(int32_t& IERR) {
    ++recentrings;
    const bool found = recentring.empty() || recentring.front();
    if (!recentring.empty()) recentring.pop_front();
    if (!found) {
        IERR = 1;
        return;
    }
    int32_t ierr = 0;
    DRIVE(2, RDMTR(2) + 0.05f, 0, 0, ierr);
    IERR = 0;
}

class Standards : public Collection {
protected:
    Standards() {
        recentring.clear();
        recentrings = 0;
        stand_in_for_recentring(recentre);
        const int hkl[2][3] = {{1, 1, 2}, {2, 0, 1}};
        for (int i = 0; i < 2; ++i) {
            for (int j = 0; j < 3; ++j) DCCOM.IHKSTD(j + 1, i + 1) = hkl[i][j];
            DCCOM.IUSE_STD(i + 1) = 1;
        }
        DCCOM.ISEQ = 5;
    }
    int32_t standard() {
        int32_t istat = -1;
        STANDARD(istat);
        return istat;
    }
    std::vector<int> standard_numbers() const {
        std::vector<int> out;
        for (const auto& r : records()) out.push_back(r.standard());
        return out;
    }
};

TEST_F(Standards, EachInUseMeasuredOnceAtASequenceNumber) {
    const Lines out = env.lines_of([&] { EXPECT_EQ(standard(), 0); });
    EXPECT_EQ(standard_numbers(), (std::vector<int>{1, 2}));
    for (const auto& r : records()) EXPECT_EQ(r.r.substr(97), "N");
    EXPECT_EQ(DCCOM.ISEQ, 7);
    EXPECT_EQ(DCCOM.ISEQSTD, 7);
    EXPECT_EQ(DCCOM.ICURSTD, 0);
    EXPECT_EQ(std::count(out.begin(), out.end(), "               DELTAS:   0.05    0.00"), 2);
    // The console line carries the flag S.
    EXPECT_EQ(out[0].substr(0, 17), "   5:   1   1   2");
    EXPECT_EQ(out[0][68], 'S');

    // Nothing measured since: nothing to do.
    model.clear_log();
    EXPECT_TRUE(env.lines_of([&] { EXPECT_EQ(standard(), 0); }).empty());
    EXPECT_TRUE(ops().empty());
}

TEST_F(Standards, NoneInUse) {
    DCCOM.IUSE_STD.fill(0);
    model.clear_log();
    EXPECT_TRUE(env.lines_of([&] { EXPECT_EQ(standard(), 0); }).empty());
    EXPECT_TRUE(ops().empty());
    EXPECT_EQ(DCCOM.ISEQSTD, 5);
}

TEST_F(Standards, OneFailedRecentringMeasuresTheSetAgain) {
    recentring = {true, false};   // the second standard is lost once
    const Lines out = env.lines_of([&] { EXPECT_EQ(standard(), 1); });
    EXPECT_EQ(standard_numbers(), (std::vector<int>{1, 1, 2}));
    EXPECT_NE(std::find(out.begin(), out.end(), "         2   0   1 Standard not found - recentering"), out.end());
    EXPECT_EQ(DCCOM.ISEQSTD, DCCOM.ISEQ);
}

TEST_F(Standards, ASecondFailureEndsTheCollection) {
    recentring = {false, false};
    const Lines out = env.lines_of([&] { EXPECT_EQ(standard(), 2); });
    EXPECT_EQ(out.back(), " Reorientation failed -abort data collection");
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(DCCOM.ISEQSTD, 0);
    EXPECT_EQ(DCCOM.ICURSTD, 0);
    EXPECT_FALSE(model.shutter_open());
}

// Nothing stands in for the centering and nothing is installed: the
// data collection re-centres each standard through the centering itself
// (with the centering tests' parameters).
TEST_F(Standards, WithoutAStandInTheCenteringRecentres) {
    stand_in_for_recentring(nullptr);
    set_bench_centering_parameters();

    const Lines out = env.lines_of([&] { EXPECT_EQ(standard(), 0); });
    EXPECT_EQ(recentrings, 0);
    EXPECT_EQ(standard_numbers(), (std::vector<int>{1, 2}));
    EXPECT_EQ(std::count_if(out.begin(), out.end(),
                            [](const std::string& l) { return l.rfind("               DELTAS:", 0) == 0; }),
              2);
}

TEST_F(Standards, AnUnreachableStandardIsPassedOver) {
    DCCOM.IHKSTD(1, 1) = 30;   // beyond the limiting sphere
    const Lines out = env.lines_of([&] { EXPECT_EQ(standard(), 0); });
    EXPECT_EQ(out[0], "        30   1   2 Standard out of bounds");
    EXPECT_EQ(recentrings, 1);
    EXPECT_EQ(standard_numbers(), (std::vector<int>{2}));
}

TEST_F(Standards, RescansReturnToTheRecentredPeak) {
    DCCOM.SCAN(1) = 1.0f;   // omega scans
    DCCOM.SCAN(5) = 1.0f;
    DCCOM.SCAN(6) = 1000.0f;
    DCCOM.SCAN(7) = 3.0f;
    DCCOM.IUSE_STD(2) = 0;
    EXPECT_EQ(standard(), 0);
    ASSERT_EQ(scan.scans().size(), 3u);
    const auto centre = [](const RecordedScan& s) { return (s.angles.front() + s.angles.back()) / 2.0f; };
    const float first = centre(scan.scans()[0]);
    for (const auto& s : scan.scans()) EXPECT_NEAR(centre(s), first, 0.006f);
    // The record shows the calculated setting, 0.05 degrees from the peak.
    const auto recs = records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_NEAR(std::stof(recs[0].r.substr(39, 10)) + 0.05f, first, 0.006f);
}

}  // namespace
}  // namespace kelvor::test
