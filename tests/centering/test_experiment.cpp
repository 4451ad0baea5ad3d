// A whole experiment in real mode through the dispatcher, on the instrument
// model with a simulated crystal whose orientation the program does not know
// and whose instrument has zero errors in 2theta, omega and chi: the peak
// search, the centering of what it finds, indexing, refinement, the
// eight-position zeroes, the cell from 2theta values, and a shell of data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "centering_fixture.h"
#include "datacollection/data_records.h"
#include "datacollection/scan_settings.h"
#include "orientation/UBCALCS.h"
#include "support/console_values.h"

using namespace kelvor;
using kelvor::test::Lines;

namespace {

constexpr double ZERO_TTH = 0.07, ZERO_OMEGA = -0.06, ZERO_CHI = 0.09;

class Experiment : public test::CenteringBench {
protected:
    Experiment() {
        sim::CrystalConfig c = config();
        c.zero_tth = ZERO_TTH;
        c.zero_omega_abs = ZERO_OMEGA;
        c.zero_chi = ZERO_CHI;
        c.background = 50.0;   // enough for a wrong background weight to show
        // The crystal and the centering as at the instrument: a rocking curve
        // narrower than the turn a drive of theta/2theta gives the crystal
        // after a scan of 2theta alone, the detector's acceptance of the
        // simulators, and the example profiles' centering parameters.
        c.omega_fwhm = 0.3;
        c.tth_fwhm = 1.0;
        test::set_example_centering_parameters();
        c.reflections.clear();
        configure(c);
        crystal.add_reflections_in_range(4.0, 40.0, 8000.0);
        // A third of the positions hold no reflection.
        c = config();
        std::erase_if(c.reflections, [](const sim::SimReflection& r) {
            const int s = int(std::lround(r.hkl[0] + r.hkl[1] + r.hkl[2]));
            return ((s % 3) + 3) % 3 == 0;
        });
        configure(c);
        // Reflections of equal strength everywhere up to 2theta 40, with the
        // centering bench's widths; the program's matrix says nothing of the
        // crystal's orientation.
        UBCOM.UB = {};
        for (int i = 1; i <= 3; ++i) UBCOM.UB(i, i) = 0.1f;
        GONCOM.GONCON(2) = 200.0f;
        MOTCOM.SPEED(4, 1) = 1200.0f;
        MOTCOM.SPEED(4, 3) = 600.0f;
        model.place(5, 1.0);
        model.place(6, 1.0);

        // Omega/2theta scans of 1.5 + 0.3 tan(theta) degrees in steps of
        // 0.02, 0.2 s a step, one scan a reflection, no standards; the shell
        // 10 to 12 degrees of the hemisphere h >= 0.
        test::set_omega_2theta_scans(0.02f, 0.2f, 1.5f, 0.3f, "Triclinic test crystal");
        DCCOM_t& D = DCCOM;
        D.HKLR(1) = 0;   // h from 0 up, k and l from + to -
        D.HKLR(2) = 1;
        for (int i = 3; i <= 6; ++i) D.HKLR(i) = i % 2 == 1 ? 1 : -1;
        test::set_one_shell(10.0f, 12.0f);
        D.IUSE_STD = {};
        D.NSTD = 0;
    }
    bool ended() {
        const std::string& p = win().prompt;
        return FLOWCOM.PENDING_CMD == 0 && p.size() >= 7 && p.compare(p.size() - 7, 7, "KELVOR>") == 0;
    }
    // Types the lines in turn; every console line written.
    Lines type_all(const Lines& lines) {
        Lines out;
        for (const auto& l : lines) append(out, type(l));
        return out;
    }
    static Lines containing(const Lines& lines, const std::string& text) {
        Lines out;
        for (const auto& l : lines)
            if (l.find(text) != std::string::npos) out.push_back(l);
        return out;
    }
    // Whether the crystal has a reflection at the indices (or at -h).
    bool reflects(int h, int k, int l) const {
        for (const auto& r : crystal.config().reflections)
            if ((r.hkl[0] == h && r.hkl[1] == k && r.hkl[2] == l) || (r.hkl[0] == -h && r.hkl[1] == -k && r.hkl[2] == -l))
                return true;
        return false;
    }
};

}  // namespace

TEST_F(Experiment, FromSearchToDataCollection) {
    // The peak search: 2theta 10 to 14 in steps of 0.6, chi 0 to 45 in
    // steps of 3.3, phi scans from 0 to 180.
    type_all({"SRCH", "2 2", "10 14", "0 45", "0 180 0.4", "0.1 10"});
    ASSERT_EQ(win().prompt, "Proceed with Search (Y/N):");
    const Lines found = type("Y");
    ASSERT_TRUE(ended());
    const std::vector<test::SearchMax> peaks = test::search_peaks(found);
    ASSERT_GE(peaks.size(), 8u);

    // CNTR at each peak found, every one added to the list.
    for (const test::SearchMax& p : peaks) {
        char go[80];
        std::snprintf(go, sizeof go, "GOTO %.2f %.2f %.2f %.2f", p.tth, p.om, p.chi, p.phi);
        EXPECT_EQ(type(go), Lines{}) << go;
        const Lines out = type("CNTR");
        EXPECT_EQ(FLOWCOM.PENDING_CMD, pending::CNTR) << go << "\n" << testing::PrintToString(out);
        EXPECT_EQ(containing(out, "Not Centered"), Lines{}) << go;
        if (FLOWCOM.PENDING_CMD == pending::CNTR) type("y");
        ASSERT_TRUE(ended());
    }
    const int n = LISTCOM.NREFLN;
    ASSERT_EQ(n, static_cast<int>(peaks.size()));
    // Each is a reflection of the crystal: the true matrix indexes it.
    {
        const auto program_ub = UBCOM.UB;
        sim::store_program_matrix(crystal.config().ub, UBCOM.UB);
        for (int i = 1; i <= n; ++i) {
            Arr1<float, 4> a;
            Arr1<float, 3> h;
            for (int k = 1; k <= 4; ++k) a(k) = LISTCOM.ANGLST(k, i);
            HCALC(a, h);
            for (int k = 1; k <= 3; ++k) EXPECT_NEAR(h(k), std::round(h(k)), 0.02) << "entry " << i;
        }
        UBCOM.UB = program_ub;
    }

    // The cell is known, the orientation is not: INDC finds it.
    type_all({"CELL", "7.1 9.3 11.7 83 97.5 104", "INDC"});
    const Lines indexed = type("");
    EXPECT_EQ(containing(indexed, " The best solution matches"),
              Lines{" The best solution matches " + std::to_string(n) + " of " + std::to_string(n) + " reflections, as follows:"});
    type("Y");
    type("LSQ");
    ASSERT_TRUE(ended());

    // REF centres the list again from the matrix's calculated positions.
    const Lines refined = type_all({"REF", "y", "", ""});
    ASSERT_TRUE(ended());
    EXPECT_EQ(containing(refined, "Centering Reflection No.").size(), static_cast<size_t>(n));
    EXPECT_EQ(containing(refined, "Not Found"), Lines{});
    EXPECT_EQ(containing(refined, "not Accessible"), Lines{});
    EXPECT_EQ(containing(refined, "Failure"), Lines{});

    // ZREF centres the eight settings of every entry: the zero errors.
    const Lines zref = type_all({"ZREF", "Y", "C", "", ""});
    ASSERT_TRUE(ended());
    EXPECT_EQ(containing(zref, " Successes so far:").back(),
              " Successes so far: " + std::string(n < 10 ? " " : "") + std::to_string(n) + ", Fails:  0");
    EXPECT_EQ(containing(zref, "Failure"), Lines{});
    const long avg = [&] {
        for (size_t i = 0; i < zref.size(); ++i)
            if (zref[i].find("AVERAGE ZEROES AND OFFSETS FROM") != std::string::npos) return static_cast<long>(i);
        return -1L;
    }();
    ASSERT_GE(avg, 0);
    ASSERT_LT(static_cast<size_t>(avg) + 1, zref.size());
    float zt = 0, zo = 0, zc = 0;
    ASSERT_EQ(std::sscanf(zref[static_cast<size_t>(avg) + 1].c_str(), " Angles: %f %f %f", &zt, &zo, &zc), 3)
        << zref[static_cast<size_t>(avg) + 1];
    EXPECT_NEAR(zt, ZERO_TTH, 0.01);
    EXPECT_NEAR(zo, ZERO_OMEGA, 0.01);
    EXPECT_NEAR(zc, ZERO_CHI, 0.01);

    // TLSQ: the triclinic cell from the 2theta values.
    Lines cell;
    for (const auto& l : type_all({"TLSQ", " 0"}))
        if (l.rfind(" Cell ", 0) == 0) cell.push_back(l);
    ASSERT_EQ(cell.size(), 1u);
    float c[6] = {};
    ASSERT_EQ(std::sscanf(cell[0].c_str(), " Cell %f %f %f %f %f %f", &c[0], &c[1], &c[2], &c[3], &c[4], &c[5]), 6);
    const float truth[6] = {7.1f, 9.3f, 11.7f, 83.0f, 97.5f, 104.0f};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(c[i], truth[i], i < 3 ? 0.01f : 0.05f) << cell[0];

    // A data file chosen, then the shell collected.
    win().file_choices.push_back({"run.rfl", env.dir()});
    win().yes_no_answers.push_back(platform::ANSWER_YES);
    EXPECT_EQ(type("SET DATF"), (Lines{"SUCCESSFULLY OPENED DATA FILE: run.rfl", " "}));
    const Lines data = type_all({"DC S", "y", ""});
    ASSERT_TRUE(ended());
    EXPECT_EQ(data.back(), "                              ****END OF DATA****");
    // Every position the crystal reflects at is an observation; where it
    // has no reflection the intensity is 0 within 4 sigma, and their mean
    // within 2 of its standard errors (a bias of the background's weight
    // shows there first).  Over 68 runs of different noise (some ten such
    // positions each) the positions scattered by 0.94 sigma, the largest by
    // 2.9 (3.7 in the run the suite makes), so the first refuses ordinary
    // counts about once in a thousand runs; within 2 sigma it refused one
    // run in three.  Their sums scattered by 1.04 of their standard errors
    // and the second refused 4 runs of the 68, about one in seventeen.
    int absent = 0, present = 0, lines = 0;
    double absent_sum = 0, absent_var = 0;
    for (const auto& l : data) {
        int seq = 0, h = 0, k = 0, l3 = 0;
        float tth = 0, om = 0, chi = 0, phi = 0, psi = 0, inten = 0, sig = 0;
        if (std::sscanf(l.c_str(), "%d: %d %d %d %f %f %f %f %f %f %f", &seq, &h, &k, &l3, &tth, &om, &chi, &phi, &psi,
                        &inten, &sig) != 11)
            continue;
        ++lines;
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
    EXPECT_GE(absent, 5);
    EXPECT_LE(std::fabs(absent_sum), 2.0 * std::sqrt(absent_var)) << absent << " positions without a reflection";
    EXPECT_GE(present, 6);
    EXPECT_EQ(static_cast<int>(test::data_records(env.file_lines("run.rfl")).size()), lines);
    EXPECT_FALSE(model.shutter_open());
}
