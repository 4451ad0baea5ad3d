// Command TLSQ: the dialogue, the gathering of the used list entries, the
// printed table and cell, and the ways a refinement ends without a cell.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/fake_window.h"
#include "shell/KLVR_DISP.h"
#include "tlsq_fixture.h"

namespace kelvor::test {
namespace {

using Lines = std::vector<std::string>;

const std::string TITLE = " Unit-cell refinement to 2Theta only";
const std::string MENU_1 = "Crystal Systems:  0 - Triclinic 1-Monoclinic (B-unique), 2-Monoclinic (C-unique)";
const std::string MENU_2 = "3-Orthorhombic, 4-Tetragonal, 5-Hexagonal, 6-Cubic";
const std::string PROMPT = "TLSQ: Input choice>";
const std::string HEADER = "  N   TTHobs     Dobs   h  k  l    TTHcal      Dcal    delTTH      delD";
const std::string TOO_FEW = "  INSUFFICIENT REFLECTIONS SET FOR LEAST-SQUARES IN THIS CRYSTAL SYSTEM";
const std::string NO_FIT = "  THE REFLECTIONS DO NOT FIT THIS CRYSTAL SYSTEM";
const std::string SINGULAR = "  Singular matrix.";

// 2theta in degrees of a d-spacing at the test wavelength.
float tth_of(double d) { return static_cast<float>(2.0 * std::asin(0.71073 / (2.0 * d)) * 180.0 / M_PI); }

// Cubic reflection h k l of a cell of edge a, its 2theta exact.
void add_cubic(double a, int h, int k, int l, int use = 1, double offset = 0.0) {
    TlsqTest::add(h, k, l, tth_of(a / std::sqrt(h * h + k * k + l * l)) + static_cast<float>(offset), use);
}

// Orthorhombic reflections with reciprocal edges 0.2, 0.15, 0.12 and some
// index triples, every one with h = k when `h_is_k`.
void add_orthorhombic(int n, bool h_is_k = false) {
    const int hkl[][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1},
                          {2, 1, 0}, {1, 2, 1}, {2, 0, 1}, {1, -1, 2}, {-2, 1, 1}};
    for (int m = 0; m < n; ++m) {
        const double h = hkl[m][0], k = h_is_k ? hkl[m][0] : hkl[m][1], l = hkl[m][2] + (h_is_k ? 1 : 0);
        const double q = 0.04 * h * h + 0.0225 * k * k + 0.0144 * l * l;
        TlsqTest::add(static_cast<float>(h), static_cast<float>(k), static_cast<float>(l), tth_of(1.0 / std::sqrt(q)));
    }
}

class Tlsq : public TlsqTest {};

TEST_F(Tlsq, DialogueFollowsTheAnswerGiven) {
    add_cubic(5.0, 1, 0, 0);
    add_cubic(5.0, 1, 1, 0);
    struct Step {
        const char* text;
        int pending_before;
        Lines shown;           // the lines written, up to the first table line
        int pending_after;
        bool prompt_set;
    };
    const Step steps[] = {
        {"", 0, {" ", TITLE, MENU_1, MENU_2}, 19, true},
        {"     6", 0, {" ", TITLE, MENU_1, MENU_2}, 19, true},  // the number lies past column 5
        {"", 19, {MENU_1, MENU_2}, 19, true},                   // a blank answer asks again
        {"LIST", 19, {}, 19, true},                             // unreadable: asked again silently
        {"3.5", 19, {}, 19, true},
        {",", 19, {"INVALID INPUT"}, 0, false},                // separators alone
        {"7", 19, {"INVALID INPUT"}, 0, false},
        {" 7", 0, {"INVALID INPUT"}, 0, false},
        {" -1", 0, {"INVALID INPUT"}, 0, false},
        {" x", 0, {}, 0, false},                                 // unreadable: nothing at all
        {" 6", 0, {" ", HEADER}, 0, false},                     // refines at once
        {"6,x", 19, {" ", HEADER}, 0, false},                   // what follows the number is not read
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string("'") + s.text + "' with pending " + std::to_string(s.pending_before));
        FLOWCOM.PENDING_CMD = s.pending_before;
        env.win().prompts.clear();
        Lines out = line(s.text);
        if (out.size() > s.shown.size()) out.resize(s.shown.size());
        EXPECT_EQ(out, s.shown);
        EXPECT_EQ(FLOWCOM.PENDING_CMD, s.pending_after);
        EXPECT_EQ(env.win().prompts, s.prompt_set ? Lines{PROMPT} : Lines{});
    }
}

TEST_F(Tlsq, DispatcherHandsTheAnswerToTheDialogueInDummyMode) {
    RUNCOM.RUN_MODE = 0;
    add_cubic(5.0, 1, 0, 0);
    add_cubic(5.0, 2, 1, 0);
    int32_t exitflag = 0;
    for (const char* typed : {"TLSQ", "LIST", "6"}) {
        env.win().type_line(typed);
        ASSERT_EQ(env.win().wait_event(), platform::CB_LINE);
        KLVR_DISP(exitflag);
    }
    const Lines out = console();
    for (const std::string& l : out) {
        EXPECT_EQ(l.find(" NO     H"), std::string::npos) << "LIST ran: " << l;
        EXPECT_EQ(l.find("NO UNIT CELL"), std::string::npos) << "LIST ran: " << l;
    }
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back().substr(0, 18), " Sigmas    0.00000");
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
}

TEST_F(Tlsq, TableShowsTheUsedEntriesWithRoundedIndices) {
    add_cubic(5.0, 1, 0, 0);
    add_cubic(5.0, 1, 1, 0, 0);                                            // not used
    add(1.5f, -1.5f, 0.49f, tth_of(5.0 / std::sqrt(8.0)));                 // indices 2 -2 0
    add_cubic(5.0, 1, 1, 1, 2);                                            // a flag other than 1
    add_cubic(5.0, 2, 0, 0, 1, 0.05);                                      // 2theta high

    const Lines out = line(" 6");

    ASSERT_EQ(out.size(), 12u);
    EXPECT_EQ(out[0], " ");
    EXPECT_EQ(out[1], HEADER);
    EXPECT_EQ(out[2], " ");
    const char* starts[] = {"  1", "  3", "  5"};
    const char* indices[] = {"  1  0  0", "  2 -2  0", "  2  0  0"};
    for (int r = 0; r < 3; ++r) {
        const std::string& row = out[3 + r];
        SCOPED_TRACE(row);
        ASSERT_EQ(row.size(), 71u);
        EXPECT_EQ(row.substr(0, 3), starts[r]);
        EXPECT_EQ(row.substr(22, 9), indices[r]);
        const double tthobs = std::atof(row.substr(3, 9).c_str()), dobs = std::atof(row.substr(12, 9).c_str());
        const double tthcal = std::atof(row.substr(31, 10).c_str()), dcal = std::atof(row.substr(41, 10).c_str());
        const double deltth = std::atof(row.substr(51, 10).c_str()), deld = std::atof(row.substr(61, 10).c_str());
        EXPECT_NEAR(dobs, 0.71073 / (2.0 * std::sin(tthobs * M_PI / 360.0)), 1.0e-4);
        EXPECT_NEAR(deltth, tthcal - tthobs, 2.0e-4);  // calculated minus observed
        EXPECT_NEAR(deld, dobs - dcal, 2.0e-4);        // observed minus calculated
    }
    // The reflection measured high comes out with its 2theta above the
    // calculated one.
    EXPECT_LT(std::atof(out[5].substr(51, 10).c_str()), -0.02);
    EXPECT_EQ(out[6].substr(0, 26), " Refinement ended in cycle");
    EXPECT_EQ(out[7], " ");
    EXPECT_EQ(out[8], " ");
    EXPECT_EQ(out[9], "   Unit Cell refined to 2theta values only:");
    EXPECT_EQ(out[10].substr(0, 8), " Cell   ");
    EXPECT_EQ(out[11].substr(0, 8), " Sigmas ");
    EXPECT_EQ(tlsq_work.NOBS, 3);
}

TEST_F(Tlsq, AsManyReflectionsAsParametersGiveNoSigmaLine) {
    add_cubic(5.0, 1, 2, 2);
    const Lines out = line(" 6");
    ASSERT_EQ(out.size(), 9u);
    EXPECT_EQ(out[7], "   Unit Cell refined to 2theta values only:");
    EXPECT_EQ(out[8], " Cell      5.00000   5.00000   5.00000  90.000  90.000  90.000  125.0000");
    EXPECT_EQ(tlsq_work.SIGVOL, 0.0);
}

TEST_F(Tlsq, WholeListOfHundredEntriesIsRefined) {
    for (int i = 1; i <= NLST; ++i) add_cubic(50.0, 1 + i % 90, i % 3, i % 5);
    const Lines out = line(" 6");
    EXPECT_EQ(tlsq_work.NOBS, NLST);
    ASSERT_EQ(out.size(), 3u + NLST + 6u);
    EXPECT_EQ(out[3 + NLST - 1].substr(0, 3), " **");  // entry 100 does not fit its field
    const std::string& cell = out[out.size() - 2];
    EXPECT_EQ(cell.substr(0, 18), " Cell     50.00000");
    // A volume of 125000 stands whole in its ten columns, a blank before it.
    EXPECT_EQ(cell.substr(62, 8), " 125000.");
    EXPECT_EQ(cell.size(), 72u);
}

// Triclinic cells from 2theta values with a fixed pattern of errors: the
// shifts of a converged fit jitter in the last digits of the angles, which
// no fixed shift limit accepts.  The refinement ends as soon as a cycle
// changes nothing the cell can hold, says so, and prints the cell and
// uncertainties that 51 cycles gave.
TEST_F(Tlsq, RefinementEndsWhenACycleChangesNothingAndSaysWhichCycle) {
    struct Case {
        double cell[6];
        const char* stop;
        const char* cell_line;
        const char* sigma_line;
    };
    const Case cases[] = {
        {{12.4, 15.7, 19.8, 72.3, 81.9, 95.4},
         " Refinement ended in cycle  2: sum of squares unchanged",
         " Cell     12.40105  15.70055  19.77900  72.387  81.899  95.416 3595.3658",
         " Sigmas    0.00348   0.00719   0.01412   0.032   0.026   0.022    2.0908"},
        {{5.9, 6.4, 18.3, 101.2, 93.7, 88.1},
         " Refinement ended in cycle  2: shifts below the precision of the cell",
         " Cell      5.90026   6.40226  18.28682 101.262  93.698  88.096  675.9229",
         " Sigmas    0.00074   0.00102   0.02195   0.026   0.022   0.009    0.7491"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell_line);
        fresh();
        const double r = M_PI / 180.0;
        const double a = c.cell[0], b = c.cell[1], cc = c.cell[2];
        const double ca = std::cos(c.cell[3] * r), cb = std::cos(c.cell[4] * r), cg = std::cos(c.cell[5] * r);
        const double g[3][3] = {{a * a, a * b * cg, a * cc * cb}, {a * b * cg, b * b, b * cc * ca},
                                {a * cc * cb, b * cc * ca, cc * cc}};
        // Reciprocal metric: the inverse of the direct one, by cofactors.
        double gi[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
                gi[i][j] = g[i1][j1] * g[i2][j2] - g[i1][j2] * g[i2][j1];
            }
        const double det = g[0][0] * gi[0][0] + g[0][1] * gi[1][0] + g[0][2] * gi[2][0];
        for (int h = 0; h <= 2; ++h)
            for (int k = -2; k <= 2; ++k)
                for (int l = -2; l <= 2; ++l) {
                    if (h == 0 && (k < 0 || (k == 0 && l <= 0))) continue;  // one of each Friedel pair
                    const double v[3] = {double(h), double(k), double(l)};
                    double q = 0.0;
                    for (int i = 0; i < 3; ++i)
                        for (int j = 0; j < 3; ++j) q += v[i] * gi[i][j] * v[j] / det;
                    const double error = 0.01 * std::sin(7.0 * (h * 25 + k * 5 + l));
                    add(h, k, l, static_cast<float>(2.0 * std::asin(0.71073 * std::sqrt(q) / 2.0) / r + error));
                }
        const Lines out = line(" 0");
        ASSERT_GE(out.size(), 6u);
        EXPECT_EQ(out[out.size() - 6], c.stop);
        EXPECT_EQ(tlsq_work.STOP.cycle, 2);
        EXPECT_EQ(out[out.size() - 2], c.cell_line);
        EXPECT_EQ(out.back(), c.sigma_line);
    }
}

TEST_F(Tlsq, EntriesThatGiveNoObservationAreLeftOutWithALine) {
    add(1.0f, 0.0f, 0.0f, 0.0f);
    add_cubic(5.0, 1, 1, 0);
    add(0.4f, -0.3f, 0.2f, 12.0f);
    const Lines out = line(" 6");
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out[0], " List entry   1 left out: 2theta is 0");
    EXPECT_EQ(out[1], " List entry   3 left out: indices 0 0 0");
    EXPECT_EQ(tlsq_work.NOBS, 1);
    EXPECT_NEAR(tlsq_work.CELL(1), 5.0, 1.0e-5);

    fresh();
    WAVECOM.WAVEL1 = 0.0f;
    add_cubic(5.0, 1, 1, 0);
    EXPECT_EQ(line(" 6"), (Lines{" List entry   1 left out: no d-spacing at this wavelength", TOO_FEW, " "}));
}

TEST_F(Tlsq, TooFewReflectionsForTheSystem) {
    for (int system = 0; system <= 6; ++system) {
        fresh();
        EXPECT_EQ(line(" " + std::to_string(system)), (Lines{TOO_FEW, " "})) << "no reflection, system " << system;
    }
    struct Case {
        int system, n;
        bool enough;
    };
    const Case cases[] = {{0, 6, false}, {0, 7, true}, {1, 3, false}, {1, 4, true}, {3, 2, false},
                          {3, 3, true},  {4, 1, false}, {4, 2, true}, {6, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.system) + " with " + std::to_string(c.n));
        fresh();
        add_orthorhombic(c.n);
        const Lines out = line(" " + std::to_string(c.system));
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out[0] == TOO_FEW, !c.enough);
    }
}

TEST_F(Tlsq, SingularNormalMatrixEndsWithItsMessageOnce) {
    // Every l = 0 leaves the l-squared column empty; h = k makes the h and k
    // columns equal, which no row of zeros shows.
    add_cubic(5.0, 1, 0, 0);
    add_cubic(5.0, 1, 1, 0);
    add_cubic(5.0, 2, 1, 0);
    add_cubic(5.0, 3, 1, 0);
    EXPECT_EQ(line(" 3"), Lines{SINGULAR});

    fresh();
    add_orthorhombic(12, true);
    EXPECT_EQ(line(" 0"), Lines{SINGULAR});
}

TEST_F(Tlsq, ReflectionsThatNoCellOfTheSystemFitsEndWithOneMessage) {
    // b*-squared would have to be negative.
    add(1, 0, 0, tth_of(5.0));
    add(1, 1, 0, tth_of(6.0));
    add(0, 0, 1, tth_of(5.0));
    EXPECT_EQ(line(" 3"), (Lines{NO_FIT, " "}));
}

TEST_F(Tlsq, RefinementStepThatLeavesNoCellEndsWithOneMessage) {
    // Reflections of an orthorhombic reciprocal cell, refined in the
    // triclinic system from reciprocal angles of 30 degrees: the first
    // step takes all three to about 129 degrees, which close no cell.
    add_orthorhombic(12);
    ObsReals DO, QO;
    ObsInts H, K, L;
    for (int i = 1; i <= 12; ++i) {
        H(i) = static_cast<int32_t>(LISTCOM.IHLST(1, i));
        K(i) = static_cast<int32_t>(LISTCOM.IHLST(2, i));
        L(i) = static_cast<int32_t>(LISTCOM.IHLST(3, i));
        const double d = 0.71073 / (2.0 * std::sin(LISTCOM.ANGLST(1, i) * M_PI / 360.0));
        QO(i) = 1.0 / (d * d);
    }
    Cell6 rcell;
    const double start[6] = {0.2, 0.15, 0.12, std::cos(M_PI / 6), std::cos(M_PI / 6), std::cos(M_PI / 6)};
    for (int j = 1; j <= 6; ++j) rcell(j) = start[j - 1];
    Mat6 dtdinv;
    int32_t ierr = 0;
    const Lines out = env.lines_of([&] { NONLIN(H, K, L, 0, 12, 6, rcell, QO, dtdinv, ierr); });
    EXPECT_EQ(ierr, 2);
    EXPECT_EQ(out, (Lines{NO_FIT, " "}));

    // The same start on reflections whose h and k columns are equal: the
    // step's own normal matrix is singular.
    fresh();
    add_orthorhombic(12, true);
    for (int i = 1; i <= 12; ++i) {
        H(i) = static_cast<int32_t>(LISTCOM.IHLST(1, i));
        K(i) = static_cast<int32_t>(LISTCOM.IHLST(2, i));
        L(i) = static_cast<int32_t>(LISTCOM.IHLST(3, i));
    }
    for (int j = 1; j <= 6; ++j) rcell(j) = start[j - 1];
    const Lines singular = env.lines_of([&] { NONLIN(H, K, L, 0, 12, 6, rcell, QO, dtdinv, ierr); });
    EXPECT_EQ(ierr, 1);
    EXPECT_EQ(singular, Lines{SINGULAR});
}

TEST_F(Tlsq, CalculatedSpacingBeyondTheWavelengthShowsAsterisks) {
    // Two reflections that no cubic cell fits: the refined cell puts 2 0 0
    // past the limiting sphere.
    add(1, 0, 0, 170.0f);
    add(2, 0, 0, 170.0f);
    const Lines out = line(" 6");
    ASSERT_GE(out.size(), 5u);
    EXPECT_NE(out[3].substr(31, 10), std::string(10, '*'));
    EXPECT_EQ(out[4].substr(31, 10), std::string(10, '*'));
    EXPECT_EQ(out[4].substr(51, 10), std::string(10, '*'));
    EXPECT_EQ(out[4].size(), 71u);
}

}  // namespace
}  // namespace kelvor::test
