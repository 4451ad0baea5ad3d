// Cell, metric tensors and B matrix; the transformation of the orientation
// matrix and the list's indices.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "orientation/UBCALCS.h"
#include "orientation/Unitcell.h"
#include "orientation_fixture.h"

using namespace kelvor;
using kelvor::test::OrientationTest;

namespace {

#include "golden_angles.inc"

// Counts calls to the save hook; reset by each fixture construction, so it counts the saves of one
// test only.
int save_calls = 0;

class Cell : public OrientationTest {
protected:
    Cell() {
        save_calls = 0;
        // The save hook only counts calls, so TRANS writes no experiment file.
        unitcell_links.write_matfile = [] { ++save_calls; };
    }

    // The cell displays on the console.
    long cells_shown() {
        const std::vector<std::string> c = console();
        // A cell display is recognised by its line beginning " Cell   ".
        return std::count_if(c.begin(), c.end(), [](const std::string& l) { return l.rfind(" Cell   ", 0) == 0; });
    }

    void use_golden_ub(int n) {
        for (int k = 0; k < 9; ++k) UBCOM.UB.data()[k] = kGoldenCells[n].ub[k];
    }
};

}  // namespace

// A diagonal UB of 0.1 gives edges 10, volume 10 cubed = 1000 and a diagonal B; OMTOB(1) derives
// the cell without any console output, OMTOB(0) shows it once.
TEST_F(Cell, StartMatrixGivesTenAngstromCell) {
    set_ub({{0.1f, 0, 0}, {0, 0.1f, 0}, {0, 0, 0.1f}});
    OMTOB(1);
    for (int i = 1; i <= 3; ++i) EXPECT_NEAR(UBCOM.CELL(i), 10.0f, 1e-5f);
    // 57.2958 times the 4-byte pi/2, not exactly 90.
    for (int i = 4; i <= 6; ++i) EXPECT_NEAR(UBCOM.CELL(i), 90.00003f, 2e-6f);
    EXPECT_NEAR(UBCOM.CELL(7), 1000.0f, 1e-2f);
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) EXPECT_NEAR(UBCOM.B(i, j), i == j ? 0.1f : 0.0f, 1e-7f) << i << j;
    EXPECT_EQ(cells_shown(), 0);
    EXPECT_TRUE(console().empty());

    OMTOB(0);
    EXPECT_EQ(cells_shown(), 1);
}

TEST_F(Cell, GoldenCellsAndBMatrices) {
    for (const GoldenCell& g : kGoldenCells) {
        SCOPED_TRACE(g.name);
        for (int k = 0; k < 9; ++k) UBCOM.UB.data()[k] = g.ub[k];
        // Reference edges are held to a relative 2e-6, angles to an absolute 2e-4 degrees and the
        // volume in CELL(7) to a relative 1e-5.
        OMTOB(1);
        for (int i = 1; i <= 3; ++i) EXPECT_NEAR(UBCOM.CELL(i), g.ref_cell[i - 1], 2e-6 * g.ref_cell[i - 1]);
        for (int i = 4; i <= 6; ++i) EXPECT_NEAR(UBCOM.CELL(i), g.ref_cell[i - 1], 2e-4);
        EXPECT_NEAR(UBCOM.CELL(7), g.ref_cell[6], 1e-5 * g.ref_cell[6]);

        float b[9];
        CALCB(g.cell, b);
        for (int k = 0; k < 9; ++k) EXPECT_NEAR(b[k], g.b[k], 2e-6) << k;

        // The two other ways to the same matrix.
        float gstar[9], det, mb[9];
        METR(g.cell, gstar, det);
        MAKEB(g.cell, gstar, mb);
        for (int k = 0; k < 9; ++k) EXPECT_NEAR(mb[k], g.b[k], 5e-6) << k;  // 57.295 for alpha

        // RECIP and BCALC take the cosines of the angles in places 4 to 6, not degrees.
        float direct[6] = {g.cell[0], g.cell[1], g.cell[2], std::cos(g.cell[3] / 57.2958f),
                           std::cos(g.cell[4] / 57.2958f), std::cos(g.cell[5] / 57.2958f)};
        float recip[6], vol, rvol, bb[9];
        RECIP(direct, vol, recip, rvol);
        BCALC(bb, direct, recip);
        for (int k = 0; k < 9; ++k) EXPECT_NEAR(bb[k], g.b[k], 2e-6) << k;
        // The square of the direct volume from RECIP must equal the determinant that METR returns.
        EXPECT_NEAR(vol * vol, det, 2e-5 * det);
    }
}

TEST_F(Cell, BTransposedTimesBIsTheReciprocalMetric) {
    // Over a grid of triclinic cells, including obtuse and acute angles; the
    // reciprocal metric is the inverse of the metric, both in 8-byte reals.
    for (double alpha : {60.0, 85.0, 90.0, 110.0, 130.0})
        for (double beta : {70.0, 90.0, 104.5, 125.0})
            for (double gamma : {65.0, 90.0, 120.0}) {
                const double e[3] = {5.1, 7.7, 12.3};
                const double ang[3] = {alpha, beta, gamma};
                double c[3];
                for (int i = 0; i < 3; ++i) c[i] = std::cos(ang[i] / 57.2958);
                // Direct metric: element (i, j) is e_i e_j times the cosine of the angle between
                // them; alpha, between b and c, sits at (2, 3).
                const double g[3][3] = {{e[0] * e[0], e[0] * e[1] * c[2], e[0] * e[2] * c[1]},
                                        {e[0] * e[1] * c[2], e[1] * e[1], e[1] * e[2] * c[0]},
                                        {e[0] * e[2] * c[1], e[1] * e[2] * c[0], e[2] * e[2]}};
                double gs[3][3];  // adjugate over the determinant
                const double det = g[0][0] * (g[1][1] * g[2][2] - g[1][2] * g[2][1]) -
                                   g[0][1] * (g[1][0] * g[2][2] - g[1][2] * g[2][0]) +
                                   g[0][2] * (g[1][0] * g[2][1] - g[1][1] * g[2][0]);
                // Cells whose metric determinant is below 1% of its diagonal product are skipped,
                // since they close poorly or not at all.
                if (det < 0.01 * g[0][0] * g[1][1] * g[2][2]) continue;  // cannot close, or nearly
                // Each cofactor is taken from the two other rows and columns in cyclic order and
                // stored transposed, which gives the adjugate; divided by det it is the inverse
                // metric.
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j)
                        gs[j][i] = (g[(i + 1) % 3][(j + 1) % 3] * g[(i + 2) % 3][(j + 2) % 3] -
                                    g[(i + 1) % 3][(j + 2) % 3] * g[(i + 2) % 3][(j + 1) % 3]) / det;

                const float cell[6] = {5.1f, 7.7f, 12.3f, float(alpha), float(beta), float(gamma)};
                float b[9];
                CALCB(cell, b);
                const double trace = gs[0][0] + gs[1][1] + gs[2][2];
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j) {
                        double btb = 0;
                        // b[k + 3i] and b[k + 3j] run down columns i and j, so the sum is element
                        // (i, j) of B transposed times B, compared with a tolerance scaled by the
                        // trace of the inverse.
                        for (int k = 0; k < 3; ++k) btb += double(b[k + 3 * i]) * b[k + 3 * j];
                        EXPECT_NEAR(btb, gs[i][j], 2e-6 * trace) << alpha << " " << beta << " " << gamma << " " << i << j;
                    }
                // Places 1, 2 and 5 lie below the diagonal in column order: B must be upper
                // triangular.
                EXPECT_EQ(b[1], 0.0f);
                EXPECT_EQ(b[2], 0.0f);
                EXPECT_EQ(b[5], 0.0f);
            }
    EXPECT_TRUE(console().empty());
}

TEST_F(Cell, OrientationMatrixWithoutCellIsRefused) {
    // Column 3 equals column 1 plus column 2 (0.02 + 0.1 = 0.12 and so on); the next matrix has a
    // zero third column; the last holds a NaN.
    const float dependent_col[3][3] = {{0.1f, 0.02f, 0.12f}, {0.03f, 0.1f, 0.13f}, {0.01f, 0.05f, 0.06f}};
    const float zero_col[3][3] = {{0.1f, 0, 0}, {0, 0, 0}, {0, 0.1f, 0}};
    const float not_finite[3][3] = {{0.1f, 0, 0}, {0, NAN, 0}, {0, 0, 0.1f}};
    for (const auto* m : {&dependent_col, &zero_col, &not_finite}) {
        // A valid cell and B are derived first, so the refused matrix must leave exactly these
        // values in place and show only its message.
        use_golden_ub(0);
        OMTOB(1);
        const Arr1<float, 7> cell = UBCOM.CELL;
        const Arr2<float, 3, 3> b = UBCOM.B;
        env.win().clear_record();

        set_ub(*m);
        OMTOB(0);
        EXPECT_EQ(console(), std::vector<std::string>{" Invalid Orientation Matrix - Use COM"});
        EXPECT_EQ(UBCOM.CELL, cell);
        EXPECT_EQ(UBCOM.B, b);
        EXPECT_EQ(cells_shown(), 0);
    }
}

TEST_F(Cell, CellThatCannotCloseLeavesB) {
    struct Case {
        float cell[6];
        std::vector<std::string> lines;
    };
    // Cases with an empty line list have a determinant that depends on rounding; their message is
    // checked by prefix and width instead.
    const Case cases[] = {
        {{5, 5, 5, 150, 150, 150}, {}},  // determinant well below zero; text checked below
        {{5, 0, 5, 90, 90, 90}, {"  Singular matrix.", " Error in Cell: Determinant of G =        0.000"}},
        {{5, 5, 5, 120, 120, 120}, {}},  // angles that just close: flat cell
        {{5, NAN, 5, 90, 90, 90}, {" Error in Cell: Determinant of G =        0.000"}},
    };
    for (const Case& k : cases) {
        env.win().clear_record();
        // B is filled with 9 down to 1, so any write by CALCB would show.
        float b[9] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
        CALCB(k.cell, b);
        for (int n = 0; n < 9; ++n) EXPECT_EQ(b[n], 9.0f - n);
        const auto lines = console();
        if (!k.lines.empty()) {
            EXPECT_EQ(lines, k.lines);
        } else {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].substr(0, 35), " Error in Cell: Determinant of G = ");
            // The 35-character prefix is followed by a 12-character number field.
            EXPECT_EQ(lines[0].size(), 35u + 12u);
        }
    }
    const auto lines = [&] {
        env.win().clear_record();
        float b[9];
        const float c[6] = {5, 5, 5, 150, 150, 150};
        CALCB(c, b);
        return console();
    }();
    // With cos 150 = -0.8660: 1 - 2.25 - 1.299 = -2.549, and 15625 times that is about -39828.
    EXPECT_NEAR(std::atof(lines[0].substr(35).c_str()), -39828.1, 1.0);  // 125^2 (1 - 3c^2 + 2c^3)
}

TEST_F(Cell, MetricOfOrthogonalCellIsExact) {
    const float cell[6] = {4, 5, 6, 90, 90, 90};
    float gstar[9], det;
    METR(cell, gstar, det);
    // For a right-angled cell the reciprocal metric is diagonal with 1/a squared, 1/b squared, 1/c
    // squared; det is (4*5*6) squared = 14400, the direct metric determinant.
    EXPECT_FLOAT_EQ(gstar[0], 1.0f / 16);
    EXPECT_FLOAT_EQ(gstar[4], 1.0f / 25);
    EXPECT_FLOAT_EQ(gstar[8], 1.0f / 36);
    for (int k : {1, 2, 3, 5, 6, 7}) EXPECT_EQ(gstar[k], 0.0f);
    EXPECT_FLOAT_EQ(det, 14400.0f);

    const float h[3] = {1, 0, 0};
    float s, len;
    // h transposed G* h for (1, 0, 0) gives 1/16, one over a squared; RLENGTH is the plain
    // Euclidean length, 3-4-12 giving 13.
    MULTVMV(h, gstar, h, s);
    EXPECT_FLOAT_EQ(s, 1.0f / 16);
    const float v[3] = {3, 4, 12};
    RLENGTH(v, len);
    EXPECT_FLOAT_EQ(len, 13.0f);
}

TEST_F(Cell, ReciprocalCellBothWays) {
    const float ortho[6] = {4, 5, 6, 0, 0, 0};
    float r[6], vol, rvol;
    // Cosines 0 mark right angles: reciprocal edges 1/4, 1/5, 1/6 and volumes 120 and 1/120.
    RECIP(ortho, vol, r, rvol);
    const float expect[6] = {0.25f, 0.2f, 0.1666667f, 0, 0, 0};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(r[i], expect[i], 1e-7f);
    EXPECT_FLOAT_EQ(vol, 120.0f);
    EXPECT_FLOAT_EQ(rvol, 1.0f / 120);

    const float tric[6] = {5.5f, 7.2f, 9.1f, std::cos(85 / 57.2958f), std::cos(100 / 57.2958f),
                           std::cos(95 / 57.2958f)};
    float back[6];
    RECIP(tric, vol, r, rvol);
    // RECIP applied twice returns the triclinic cell, cosines included.
    RECIP(r, vol, back, rvol);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(back[i], tric[i], 1e-5f * std::fabs(tric[i]) + 1e-7f);
}

TEST_F(Cell, TransformationOfMatrixAndIndices) {
    use_golden_ub(0);
    const Arr2<float, 3, 3> ub0 = UBCOM.UB;
    LISTCOM.NREFLN = 2;
    const float h1[3] = {1, 2, 3}, h2[3] = {-4, 0.5f, 6};
    for (int i = 1; i <= 3; ++i) {
        LISTCOM.IHLST(i, 1) = h1[i - 1];
        LISTCOM.IHLST(i, 2) = h2[i - 1];
        // Entry 3 lies beyond NREFLN = 2 and must keep its 99.
        LISTCOM.IHLST(i, 3) = 99;  // beyond the list: not touched
    }

    const float ident[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Even the identity re-derives and shows the cell once and calls the save hook once.
    TRANS(ident);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(UBCOM.UB.data()[k], ub0.data()[k], 1e-7f);
    EXPECT_EQ(LISTCOM.IHLST(2, 2), 0.5f);
    EXPECT_EQ(cells_shown(), 1);
    EXPECT_EQ(save_calls, 1);

    // Swap of a and b: the first two columns of UB and h, k of every entry.
    const float swap[9] = {0, 1, 0, 1, 0, 0, 0, 0, 1};
    TRANS(swap);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_NEAR(UBCOM.UB(i, 1), ub0(i, 2), 1e-7f);
        EXPECT_NEAR(UBCOM.UB(i, 2), ub0(i, 1), 1e-7f);
        EXPECT_NEAR(UBCOM.UB(i, 3), ub0(i, 3), 1e-7f);
    }
    EXPECT_EQ(LISTCOM.IHLST(1, 1), 2.0f);
    EXPECT_EQ(LISTCOM.IHLST(2, 1), 1.0f);
    EXPECT_EQ(LISTCOM.IHLST(1, 2), 0.5f);
    EXPECT_EQ(LISTCOM.IHLST(2, 2), -4.0f);
    EXPECT_EQ(LISTCOM.IHLST(1, 3), 99.0f);
    // CELL is re-derived after the swap: the new first edge is 7.2.
    EXPECT_NEAR(UBCOM.CELL(1), 7.2f, 1e-4f);  // the new cell was derived

    // Reciprocal vectors are kept: UB h is the same before and after a
    // general transformation (here a centred-to-primitive one).
    float before[3], after[3];
    const float cur[3] = {LISTCOM.IHLST(1, 2), LISTCOM.IHLST(2, 2), LISTCOM.IHLST(3, 2)};
    CALPHI(cur, before);
    // UB h must match before and after, so UB and the indices change in opposite ways under T.
    const float t[9] = {0.5f, 0.5f, 0, -0.5f, 0.5f, 0, 0, 0, 1};  // by columns
    TRANS(t);
    float th[3] = {LISTCOM.IHLST(1, 2), LISTCOM.IHLST(2, 2), LISTCOM.IHLST(3, 2)};
    CALPHI(th, after);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(after[i], before[i], 1e-6f);

    // An empty list: only UB changes.
    LISTCOM.NREFLN = 0;
    const float h11 = LISTCOM.IHLST(1, 1);
    TRANS(swap);
    EXPECT_EQ(LISTCOM.IHLST(1, 1), h11);
}

TEST_F(Cell, SingularTransformationChangesNothing) {
    use_golden_ub(0);
    OMTOB(1);
    const UBCOM_t before = UBCOM;
    LISTCOM.NREFLN = 1;
    LISTCOM.IHLST(1, 1) = 1;
    // The first matrix has a zero second row and column; the second has column 2 = 2 times column
    // 1.
    const float singular[2][9] = {
        {1, 0, 0, 0, 0, 0, 0, 0, 1},  // a zero row and column
        {1, 2, 0, 2, 4, 0, 0, 0, 1},  // dependent columns
    };
    for (const auto& t : singular) {
        env.win().clear_record();
        TRANS(t);
        EXPECT_EQ(console(), std::vector<std::string>{" Transformation Matrix is Singular: Try Again."});
        EXPECT_EQ(UBCOM.UB, before.UB);
        EXPECT_EQ(UBCOM.CELL, before.CELL);
        EXPECT_EQ(LISTCOM.IHLST(1, 1), 1.0f);
    }
    // A refused transformation neither shows the cell nor saves.
    EXPECT_EQ(cells_shown(), 0);
    EXPECT_EQ(save_calls, 0);
}
