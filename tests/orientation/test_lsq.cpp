// Free least-squares refinement of the orientation matrix.
#include <cstdlib>
#include <string>
#include <vector>

#include "orientation/Unitcell_lsq.h"
#include "refine_fixture.h"

namespace kelvor::test {
namespace {

// One golden reflection: the three indices and the four setting angles in the order `add` takes
// them (2theta, omega, chi, phi).
struct LsqRefl {
    double h[3];
    double angl[4];
};
// One golden case: only the first n of the 20 reflections are loaded, `parity` gives the four
// circle senses, and `cell` and `esd` line up with `UBCOM.CELL(1..7)` and `ESDCELL(1..7)`.
struct LsqCase {
    const char* name;
    double parity[4];
    int n;
    LsqRefl r[20];
    double ub_true[9];  // by rows
    double ub[9];       // numpy least squares, by rows
    double s[9];        // element uncertainties, by rows
    double cell[7];
    double esd[7];
};
#include "lsq_golden.inc"

// These are compared with whole console lines by `EXPECT_EQ`, so every space counts.
const std::string ONLY_THREE_NEEDED_0 = " Only   0 Reflection(s) with USE Flag Set, 3 are Needed for LSQ";
const std::string COPLANAR = "The usual cause is that your reflections are all co-planar";
const std::string SINGULAR = "Singular Matrix: LSQ terminated";

class Lsq : public RefineTest {
protected:
    // Sets the golden wavelength and the four parities, then appends the reflections. It does not
    // call `fresh`, so a loop over cases must call `fresh` first or the lists keep the previous
    // case's entries.
    void load(const LsqCase& c) {
        WAVECOM.WAVEL1 = kLsqWavel;
        for (int i = 1; i <= 4; ++i) ANGCOM.PARITY(i) = static_cast<float>(c.parity[i - 1]);
        for (int m = 0; m < c.n; ++m) {
            const LsqRefl& r = c.r[m];
            add(r.h[0], r.h[1], r.h[2], r.angl[0], r.angl[1], r.angl[2], r.angl[3]);
        }
    }
    // `UB` is indexed from 1 while the golden arrays are row-major from 0. Element (i,j) is read
    // at 3(i-1)+(j-1), so (2,3) comes from index 5.
    static void expect_ub(const double* rows, double tol) {
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j)
                EXPECT_NEAR(UBCOM.UB(i, j), rows[3 * (i - 1) + (j - 1)], tol) << "UB(" << i << "," << j << ")";
    }
    // A recognisable starting matrix; the refusal cases check that it comes back unchanged after
    // `LSQ`.
    static Arr2<float, 3, 3> identity_tenth() {
        Arr2<float, 3, 3> m;
        m(1, 1) = m(2, 2) = m(3, 3) = 0.1f;
        return m;
    }
};

TEST_F(Lsq, AgreesWithTheIndependentFitOfTheGoldenTable) {
    for (const LsqCase& c : kLsqCases) {
        SCOPED_TRACE(c.name);
        fresh();
        load(c);
        // A sentinel that the noisy cases' check would catch if the fit left the uncertainties
        // unwritten.
        UBCOM.ESDCELL.fill(-1.0f);

        // Argument 1 suppresses the report, so the console must stay empty.
        LSQ(1);

        EXPECT_TRUE(console().empty()) << "quiet refinement writes nothing";
        expect_ub(c.ub, 2.0e-7);
        expect_ub(c.ub_true, 1.0e-4);  // the noise moves the fit only this far
        for (int k = 1; k <= 3; ++k) EXPECT_NEAR(UBCOM.CELL(k), c.cell[k - 1], 1.0e-4);
        // The angles get a looser tolerance than the lengths checked just above.
        for (int k = 4; k <= 6; ++k) EXPECT_NEAR(UBCOM.CELL(k), c.cell[k - 1], 2.0e-3);
        EXPECT_NEAR(UBCOM.CELL(7), c.cell[6], 5.0e-3);
        // The uncertainties of noise-free settings are rounding noise: only
        // the noisy cases say something about them.
        if (std::string(c.name).rfind("noisy", 0) == 0) {
            // The tolerance is 5% of each golden uncertainty.
            for (int k = 1; k <= 7; ++k) EXPECT_NEAR(UBCOM.ESDCELL(k), c.esd[k - 1], 0.05 * c.esd[k - 1]) << k;
        }
    }
}

TEST_F(Lsq, ReportOrderAndTheSaveBeforeTheUncertainties) {
    const LsqCase& c = kLsqCases[0];
    load(c);
    // The uncertainty display looks at the experiment file: it must already
    // hold the refined matrix.
    static std::vector<std::string> ub_lines_at_esd;
    // The vector is static because the callback captures nothing, so it outlives each run and must
    // be cleared here.
    ub_lines_at_esd.clear();
    env.win().on_line = [](const std::string& line) {
        if (line.rfind(" Sigmas ", 0) != 0) return;
        for (const std::string& l : read_lines(FILECOM.WORKING_DIR + "test.mat"))
            if (l.rfind("UB    ", 0) == 0) ub_lines_at_esd.push_back(l);
    };

    LSQ(0);

    const std::vector<std::string> out = console();
    // Two blanks, the header, a blank, eight reflection rows, a blank, the count line and three
    // marks make 17 lines.
    ASSERT_EQ(out.size(), 2u + 1 + 1 + 8 + 1 + 1 + 3);
    EXPECT_EQ(out[0], " ");
    EXPECT_EQ(out[1], " ");
    EXPECT_EQ(out[2], "   N  H  K  L    TTHO    TTHC         Vector Deltas");
    EXPECT_EQ(out[3], " ");
    // Row: list number, indices, observed and calculated 2theta, residuals.
    EXPECT_EQ(out[4].substr(0, 31), "   1  0 -3  0   17.14   17.14  ");
    ASSERT_EQ(out[4].size(), 58u);
    // The three residuals are 9-character fields starting at column 31, so they end at 31 + 27 =
    // 58, the row length checked above.
    for (int k = 0; k < 3; ++k) EXPECT_LT(std::abs(std::stod(out[4].substr(31 + 9 * k, 9))), 2.0e-5);
    EXPECT_EQ(out[11].substr(0, 13), "   8 -3  2  0");
    EXPECT_EQ(out[12], " ");
    EXPECT_EQ(out[13], "       8 Reflections used");
    EXPECT_EQ(out[14], MARK_UB);
    EXPECT_EQ(out[15], MARK_CELL);
    EXPECT_EQ(out[16], MARK_ESD);

    ASSERT_EQ(ub_lines_at_esd.size(), 3u);
    EXPECT_EQ(ub_lines_at_esd, saved_ub_lines());
    EXPECT_NEAR(std::stod(ub_lines_at_esd[0].substr(6, 10)), c.ub[0], 1.0e-6);
    EXPECT_NEAR(std::stod(ub_lines_at_esd[2].substr(26, 10)), c.ub[8], 1.0e-6);
}

TEST_F(Lsq, ThreeReflectionsFitExactlyAndKeepTheUncertainties) {
    // Three independent indices give exactly as many equations as unknowns. Each `UB` column must
    // therefore equal the vector `CALCH` gives for that reflection's settings.
    add(1, 0, 0, 20.0f, 0.0f, 10.0f, 30.0f);
    add(0, 1, 0, 15.0f, 0.0f, -20.0f, 100.0f);
    add(0, 0, 1, 12.0f, 0.0f, 70.0f, -40.0f);
    // A sentinel: a three-reflection fit must leave the uncertainties as they were.
    UBCOM.ESDCELL.fill(0.25f);

    LSQ(0);

    for (int j = 1; j <= 3; ++j) {
        float p[3];
        CALCH(LISTCOM.ANGLST.col(j), p);
        for (int i = 1; i <= 3; ++i) EXPECT_NEAR(UBCOM.UB(i, j), p[i - 1], 1.0e-6);
    }
    // Even with the report on, no table and no uncertainty mark appear.
    EXPECT_EQ(console(), (std::vector<std::string>{" ", "       3 Reflections used", MARK_UB, MARK_CELL}));
    for (int k = 1; k <= 7; ++k) EXPECT_EQ(UBCOM.ESDCELL(k), 0.25f);
    EXPECT_EQ(saved_ub_lines().size(), 3u);
}

TEST_F(Lsq, RefusalsLeaveTheMatrixAndSaveNothing) {
    struct Case {
        const char* name;
        std::vector<std::array<float, 7>> entries;  // h, k, l, 2theta, omega, chi, phi
        std::vector<int> use;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"no used entry", {{1, 0, 0, 10, 0, 0, 0}}, {0}, {ONLY_THREE_NEEDED_0}},
        {"two used entries",
         {{1, 0, 0, 10, 0, 10, 0}, {0, 1, 0, 10, 0, 20, 90}, {0, 0, 1, 10, 0, 80, 0}},
         {1, 0, 1},
         {" Only   2 Reflection(s) with USE Flag Set, 3 are Needed for LSQ"}},
        {"indices in one plane",
         {{1, 0, 1, 10, 0, 10, 0}, {0, 1, 1, 12, 0, 20, 90}, {1, 1, 2, 14, 0, 40, 45}},
         {1, 1, 1},
         {SINGULAR}},
        {"l = 0 throughout",
         {{1, 0, 0, 10, 0, 10, 0}, {0, 1, 0, 12, 0, 20, 90}, {1, 1, 0, 14, 0, 40, 45}, {2, 1, 0, 18, 0, 5, 20}},
         {1, 1, 1, 1},
         {"  Singular matrix.", COPLANAR}},
        // Independent indices, but every observed vector in one plane (all
        // centred at chi 0): no cell can come out of such a fit.
        {"observed vectors in one plane",
         {{1, 0, 0, 10, 0, 0, 0}, {0, 1, 0, 12, 0, 0, 90}, {0, 0, 1, 14, 0, 0, 45}, {1, 1, 1, 18, 0, 0, 20}},
         {1, 1, 1, 1},
         {SINGULAR}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        // `OMTOB(1)` derives the cell from this matrix, so both the matrix and the cell can be
        // checked as untouched after the refusal.
        UBCOM.UB = identity_tenth();
        OMTOB(1);
        const Arr1<float, 7> cell = UBCOM.CELL;
        for (size_t m = 0; m < c.entries.size(); ++m) {
            const auto& e = c.entries[m];
            // The eighth argument is the use flag; 0 leaves the entry out of the fit, as the "two
            // used entries" case shows.
            add(e[0], e[1], e[2], e[3], e[4], e[5], e[6], c.use[m]);
        }

        LSQ(1);  // the failure lines come whatever the report switch says

        EXPECT_EQ(console(), c.lines);
        EXPECT_EQ(UBCOM.UB, identity_tenth());
        EXPECT_EQ(UBCOM.CELL, cell);
        EXPECT_TRUE(saved_ub_lines().empty());
    }
}

TEST_F(Lsq, IndicesAreRoundedHalvesAwayFromZeroAndTheListKeepsThem) {
    EXPECT_EQ(nearest_index(1.5f), 2.0f);
    EXPECT_EQ(nearest_index(-1.5f), -2.0f);
    EXPECT_EQ(nearest_index(0.49f), 0.0f);
    EXPECT_EQ(nearest_index(-0.49f), 0.0f);
    EXPECT_EQ(nearest_index(2.5f), 3.0f);

    // The golden exact case with its indices moved off the integers, and one
    // entry used with flag 2: the same matrix comes out.
    const LsqCase& c = kLsqCases[0];
    load(c);
    const float offsets[] = {0.49f, -0.3f, 0.2f, -0.49f};
    for (int i = 1; i <= c.n; ++i)
        for (int k = 1; k <= 3; ++k) LISTCOM.IHLST(k, i) += offsets[(i + k) % 4];
    const Arr2<float, 3, NLST> listed = LISTCOM.IHLST;
    // A flag of 2 still counts as used; the fit must match the golden matrix with the entry
    // included.
    LISTCOM.IUSE(2) = 2;

    LSQ(1);

    expect_ub(c.ub, 2.0e-7);
    // The rounding is applied to copies only: the stored fractional indices must survive the fit.
    EXPECT_EQ(LISTCOM.IHLST, listed);
}

TEST_F(Lsq, TheListsSettingsAreNotZeroedByTheFit) {
    const LsqCase& c = kLsqCases[0];
    load(c);
    // The setting is restored exactly after the fit, so `LSQ` must work on its own copy of the
    // angles.
    LISTCOM.ANGLST(2, 3) = 4.0e-7f;  // a tiny omega that the vector calculation would zero
    LSQ(1);
    EXPECT_EQ(LISTCOM.ANGLST(2, 3), 4.0e-7f);
}

}  // namespace
}  // namespace kelvor::test
