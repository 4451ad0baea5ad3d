// A whole experiment in real mode against the simulator of each controller
// family on a pseudo-terminal, on an instrument with zero errors in 2theta,
// omega and chi and a crystal whose orientation the program does not know:
// the peak search, CNTR of every peak it finds, INDC, LSQ, REF, ZREF for the
// zeroes, and a small shell of data whose empty positions must come out
// empty.  The ranges follow the profile's wavelength, so that each family
// sees the same part of reciprocal space.  The detector's acceptance in
// 2theta (1 degree wide) differs between the families: Gaussian, flat-topped
// (a slit wider than the beam) and pseudo-Voigt (a mosaic crystal's tails).
#include <algorithm>
#include <cmath>

#include "datacollection/data_records.h"
#include "datacollection/scan_settings.h"
#include "experiment_fixture.h"
#include "orientation/UBCALCS.h"

using namespace kelvor;
using namespace kelvor::test;

namespace {

constexpr double ZERO_TTH = 0.07, ZERO_OMEGA = -0.06, ZERO_CHI = 0.09;

struct Experiment {
    Rig rig;
    sim::PeakShape acceptance;
};

class ExperimentOnSim : public ::testing::TestWithParam<Experiment> {
protected:
    ExperimentOnSim() : on(GetParam().rig) {}

    void SetUp() override {
        using sim::operator*;
        sim::CrystalConfig c;
        const sim::Mat3 U = sim::axis_rotation({0.3, -0.5, 0.8}, 37.0) * sim::axis_rotation({1.0, 0.2, 0.0}, -21.0);
        c.ub = sim::ub_from_cell(7.1, 9.3, 11.7, 83.0, 97.5, 104.0, U);
        c.background = 20.0;
        c.zero_tth = ZERO_TTH;
        c.zero_omega_abs = ZERO_OMEGA;
        c.zero_chi = ZERO_CHI;
        c.tth_shape = {GetParam().acceptance, 0.5};
        // A third of the positions hold no reflection.
        on.start(c, 2.0, 80.0, 8000.0, false, [](const sim::SimReflection& r) {
            const int s = int(std::lround(r.hkl[0] + r.hkl[1] + r.hkl[2]));
            return ((s % 3) + 3) % 3 != 0;
        });
        UBCOM.UB = {};
        for (int i = 1; i <= 3; ++i) UBCOM.UB(i, i) = 0.1f;
    }

    // 2theta of the d-spacing D at the profile's wavelength.
    static float tth(double d) { return static_cast<float>(2.0 * std::asin(WAVECOM.WAVEL1 / (2.0 * d)) * 57.29578); }

    static std::string two(int n) { return (n < 10 ? " " : "") + std::to_string(n); }

    bool reflects(int h, int k, int l) const {
        for (const auto& r : on.crystal->config().reflections)
            if ((r.hkl[0] == h && r.hkl[1] == k && r.hkl[2] == l) || (r.hkl[0] == -h && r.hkl[1] == -k && r.hkl[2] == -l))
                return true;
        return false;
    }

    CrystalOnSim on;
};

TEST_P(ExperimentOnSim, FromSearchToDataCollection) {
    // The peak search: 2theta of d 4.05 to 3.2 A (from 10 degrees for
    // molybdenum), chi 0 to 40, phi scans from 0 to 180.
    char range[64];
    std::snprintf(range, sizeof range, "%.2f %.2f", tth(4.05), tth(3.2));
    on.type_all({"SRCH", "4 4", range, "0 40", "0 180 0.4", "0.1 10"});
    ASSERT_EQ(on.rig.win().prompt, "Proceed with Search (Y/N):");
    const Lines found = on.type("Y");
    ASSERT_TRUE(on.ended());
    const std::vector<SearchMax> peaks = search_peaks(found);
    ASSERT_GE(peaks.size(), 6u) << testing::PrintToString(found);

    // CNTR at each peak found, every one added to the list.
    for (const SearchMax& p : peaks) {
        char go[80];
        std::snprintf(go, sizeof go, "GOTO %.2f %.2f %.2f %.2f", p.tth, p.om, p.chi, p.phi);
        EXPECT_EQ(on.type(go), Lines{}) << go;
        const Lines out = on.type("CNTR");
        EXPECT_EQ(FLOWCOM.PENDING_CMD, pending::CNTR) << go << "\n" << testing::PrintToString(out);
        EXPECT_EQ(CrystalOnSim::containing(out, "Not Centered"), Lines{}) << go;
        if (FLOWCOM.PENDING_CMD == pending::CNTR) on.type("y");
        ASSERT_TRUE(on.ended());
    }
    const int n = LISTCOM.NREFLN;
    ASSERT_EQ(n, static_cast<int>(peaks.size()));

    // The cell is known, the orientation is not: INDC finds it.
    on.type_all({"CELL", "7.1 9.3 11.7 83 97.5 104", "INDC"});
    const Lines indexed = on.type("");
    EXPECT_EQ(CrystalOnSim::containing(indexed, " The best solution matches"),
              Lines{" The best solution matches " + two(n) + " of " + two(n) + " reflections, as follows:"});
    on.type("Y");
    on.type("LSQ");
    ASSERT_TRUE(on.ended());

    // REF centres the list again, on both sides, from calculated positions.
    const Lines refined = on.type_all({"REF", "y", "", ""});
    ASSERT_TRUE(on.ended());
    EXPECT_EQ(CrystalOnSim::containing(refined, "Centering Reflection No.").size(), static_cast<size_t>(n));
    EXPECT_EQ(CrystalOnSim::containing(refined, "Not Found"), Lines{}) << testing::PrintToString(refined);
    EXPECT_EQ(CrystalOnSim::containing(refined, "Failure"), Lines{});

    // ZREF of the first three entries: every setting within the limits
    // centred, and the zero errors.
    for (int i = 4; i <= n; ++i) LISTCOM.IUSE(i) = 0;
    const Lines zref = on.type_all({"ZREF", "Y", "C", "Y", "", ""});
    ASSERT_TRUE(on.ended());
    EXPECT_EQ(CrystalOnSim::containing(zref, "Failure"), Lines{}) << testing::PrintToString(zref);
    const long avg = [&] {
        for (size_t i = 0; i < zref.size(); ++i)
            if (zref[i].find("AVERAGE ZEROES AND OFFSETS FROM") != std::string::npos) return static_cast<long>(i);
        return -1L;
    }();
    ASSERT_GE(avg, 0) << testing::PrintToString(zref);
    const Lines averages(zref.begin() + avg, zref.end());
    const std::vector<double> z = values_after(averages, "     Angles: ");
    // The P4's chi, -95 to 95 degrees, keeps settings 3 to 6 out of reach:
    // no reflection gives the omega zero, and the averages name it not
    // determined (its field blank) rather than show 0.
    const bool p4 = std::string(GetParam().rig.family) == "P4";
    ASSERT_EQ(z.size(), p4 ? 2u : 3u) << testing::PrintToString(averages);
    EXPECT_EQ(CrystalOnSim::containing(averages, "  NOT DETERMINED: OMEGA").size(), p4 ? 1u : 0u);
    EXPECT_NEAR(z[0], ZERO_TTH, 0.01);
    // Four settings (chi restricted) leave omega's and chi's zeroes open.
    if (CrystalOnSim::containing(averages, "NOT ALL VALUES CORRECT").empty()) {
        EXPECT_NEAR(z[1], ZERO_OMEGA, 0.01);
        EXPECT_NEAR(z[2], ZERO_CHI, 0.01);
    }

    // A small shell of data: where the crystal has no reflection the
    // intensity is 0 within 4 sigma, and their sum within 3 of its
    // standard errors.  Such sums scatter by about 1.04 of their standard
    // errors (68 runs of the in-process experiment of different noise), so
    // the sum's test refuses ordinary counts about one family's run in three
    // hundred; within 2 it refused about one in seventeen, some one run in
    // five of the four families.
    test::set_omega_2theta_scans(0.02f, 0.2f, 1.5f, 0.3f, "Triclinic test crystal");
    DCCOM_t& D = DCCOM;
    D.HKLR(1) = 0;
    D.HKLR(2) = 1;
    for (int i = 3; i <= 6; ++i) D.HKLR(i) = i % 2 == 1 ? 1 : -1;
    test::set_one_shell(tth(4.05), tth(3.4));
    D.IUSE_STD = {};
    D.NSTD = 0;
    test::set_data_file(on.rig.env.dir(), "run.rfl");
    const Lines data = on.type_all({"DC S", "y", ""});
    ASSERT_TRUE(on.ended());
    EXPECT_EQ(data.back(), "                              ****END OF DATA****");
    int absent = 0, present = 0;
    double absent_sum = 0, absent_var = 0;
    for (const auto& l : data) {
        int seq = 0, h = 0, k = 0, l3 = 0;
        float a[5] = {}, inten = 0, sig = 0;
        if (std::sscanf(l.c_str(), "%d: %d %d %d %f %f %f %f %f %f %f", &seq, &h, &k, &l3, &a[0], &a[1], &a[2], &a[3],
                        &a[4], &inten, &sig) != 11)
            continue;
        SCOPED_TRACE(l);
        ASSERT_GT(sig, 0.0f);
        if (reflects(h, k, l3)) {
            ++present;
            EXPECT_GT(inten, 10.0f * sig);
        } else {
            ++absent;
            EXPECT_LE(std::fabs(inten), 4.0f * sig);
            absent_sum += inten;
            absent_var += sig * sig;
        }
    }
    EXPECT_GE(absent, 2);
    EXPECT_LE(std::fabs(absent_sum), 3.0 * std::sqrt(absent_var)) << absent << " positions without a reflection";
    EXPECT_GE(present, 4);
    EXPECT_FALSE(on.rig.sim->model().shutter_open());
    EXPECT_EQ(on.errors(), Lines{});
    EXPECT_EQ(on.rig.sim->violations(), Lines{});
}

INSTANTIATE_TEST_SUITE_P(EveryFamily, ExperimentOnSim,
                         ::testing::Values(Experiment{{"SMC9000", 2}, sim::PeakShape::gaussian},
                                           Experiment{{"SMC9300", 1}, sim::PeakShape::flat_top},
                                           Experiment{{"STADI4", 1}, sim::PeakShape::pseudo_voigt},
                                           Experiment{{"P4", 2}, sim::PeakShape::flat_top}),
                         [](const ::testing::TestParamInfo<Experiment>& p) { return rig_name(p.param.rig); });

}  // namespace
