// Data collection in real mode against the SMC9300 simulator through both
// serial back ends, a cubic crystal behind its counter: DC S measures a
// small shell and its standard (re-centred by the centering) with the
// controller's scan programs, DC I a typed reflection after it, and every
// record reaches the data file.
#include <algorithm>

#include "datacollection/data_records.h"
#include "datacollection/scan_settings.h"
#include "smc_crystal_fixture.h"

using namespace kelvor;
using namespace kelvor::test;

namespace {

class SmcDataCollection : public SmcWithCrystal {
protected:
    // The crystal, and a data collection set up for it.
    void start_with_crystal() {
        SmcWithCrystal::start_with_crystal();

        // Omega/2theta scans of 1.5 + 0.3 tan(theta) degrees in steps of
        // 0.02, 0.2 s a step (the controller's shortest count), one scan a
        // reflection; the shell 14 to 16 deg of one octant holds the six
        // reflections of the form 0 1 2; standard 2 0 0 before the shell,
        // after five reflections and at its end.
        set_omega_2theta_scans(0.02f, 0.2f, 1.5f, 0.3f, "Cubic test crystal");
        DCCOM_t& D = DCCOM;
        for (int i = 1; i <= 6; ++i) D.HKLR(i) = i % 2 == 1 ? 0 : 1;
        set_one_shell(14.0f, 16.0f);
        D.IUSE_STD = {};
        D.IHKSTD(1, 1) = 2;
        D.IHKSTD(2, 1) = 0;
        D.IHKSTD(3, 1) = 0;
        D.IUSE_STD(1) = 1;
        D.NSTD = 1;
        D.NSTDINT = 5;

        test::set_data_file(env.dir(), "run.rfl");
        sim->clear_record();
    }
    std::vector<DataRecord> records() const { return data_records(env.file_lines("run.rfl")); }
};

TEST_P(SmcDataCollection, ShellThenTypedReflection) {
    start_with_crystal();
    Lines out;
    for (const char* l : {"DC S", "y", ""}) out = type(l);
    EXPECT_EQ(fatal, 0);
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    EXPECT_EQ(errors(), Lines{});
    EXPECT_EQ(out.back(), "                              ****END OF DATA****");
    // The standard found by the centering each time, at once.
    EXPECT_EQ(count_prefix(out, "               DELTAS:"), 3u);
    EXPECT_TRUE(std::none_of(out.begin(), out.end(),
                             [](const std::string& l) { return l.find("Standard not found") != std::string::npos; }));

    for (const char* l : {"DC I", "y", "1 1 2", ""}) out = type(l);
    EXPECT_EQ(fatal, 0);
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);

    // Three standards around the six reflections of the shell, then the
    // typed one, numbered on.
    using HKL = std::array<int, 3>;
    const std::vector<DataRecord> recs = records();
    std::vector<HKL> hkls;
    std::vector<int> seqs;
    for (const DataRecord& r : recs) {
        hkls.push_back(r.hkl());
        seqs.push_back(r.seq());
    }
    ASSERT_EQ(recs.size(), 10u);
    EXPECT_EQ(hkls.front(), (HKL{2, 0, 0}));
    EXPECT_EQ(hkls[6], (HKL{2, 0, 0}));
    EXPECT_EQ(hkls[8], (HKL{2, 0, 0}));
    EXPECT_EQ(hkls.back(), (HKL{1, 1, 2}));
    std::vector<HKL> shell(hkls.begin() + 1, hkls.begin() + 6);
    shell.push_back(hkls[7]);
    std::sort(shell.begin(), shell.end());
    EXPECT_EQ(shell, (std::vector<HKL>{{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}}));
    for (size_t i = 0; i < recs.size(); ++i) {
        const DataRecord& r = recs[i];
        SCOPED_TRACE(r.r);
        EXPECT_EQ(r.seq(), static_cast<int>(i) + 1);
        EXPECT_EQ(r.standard(), i == 0 || i == 6 || i == 8 ? 1 : 0);
        // Complete, with the peak in the middle of the scan far above the
        // background at its ends (2000 against 5 counts/s, 0.2 s a step).
        ASSERT_EQ(static_cast<int>(r.counts.size()), r.points());
        ASSERT_GE(r.points(), 75);
        const size_t n = r.counts.size();
        const auto peak = std::max_element(r.counts.begin(), r.counts.end());
        EXPECT_GT(*peak, 100);
        EXPECT_GT(peak - r.counts.begin(), static_cast<long>(n / 4));
        EXPECT_LT(peak - r.counts.begin(), static_cast<long>(3 * n / 4));
        EXPECT_LT(std::max(r.counts.front(), r.counts.back()), *peak / 10);
    }

    // The controller's step scans counted each point; the shutter is
    // closed, and nothing broke the controller's rules.
    EXPECT_GE(count_prefix(sim->received(), "?CNT;"), 10u);
    EXPECT_FALSE(sim->model().shutter_open());
    EXPECT_EQ(sim->violations(), Lines{});
}

// Without a data file DC S asks whether to go on without saving before the
// controller hears anything; No (the default) ends it, Yes measures.
TEST_P(SmcDataCollection, WithoutADataFileAskedBeforeAnythingMoves) {
    start_with_crystal();
    FILECOM.DATAFILE_OPEN = 0;
    type("DC S");
    EXPECT_EQ(type("y"), (Lines{" No data file is chosen (SET DATF chooses one): the data would not be saved."}));
    EXPECT_EQ(type("n"), (Lines{" No data collected: choose a data file with SET DATF"}));
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    EXPECT_EQ(sim->received(), Lines{}) << "nothing sent to the controller";

    Lines out;
    for (const char* l : {"DC S", "y", "y", ""}) out = type(l);
    EXPECT_EQ(fatal, 0);
    EXPECT_EQ(out.back(), "                              ****END OF DATA****");
    EXPECT_GE(count_prefix(sim->received(), "?CNT;"), 7u);
    EXPECT_TRUE(env.file_lines("run.rfl").empty()) << "no data file written";
}

INSTANTIATE_TEST_SUITE_P(Smc9300BothBackEnds, SmcDataCollection,
                         ::testing::Combine(::testing::Values(SMC9300), ::testing::Values(TERMIOS, ASIO)), param_name);

}  // namespace
