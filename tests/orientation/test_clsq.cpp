// Command CLSQ: constrained refinement of the cell against the list.
#include <string>
#include <vector>

#include "commands/Commands.h"
#include "orientation/Unitcell_constrained.h"
#include "refine_fixture.h"

namespace kelvor::test {
namespace {

// One list entry of the golden table: the three indices, then the four angles, passed to add in
// that order; angl[0] is what the report prints in both 2TH columns.
struct ClsqRefl {
    double h[3];
    double angl[4];
};
// choice is the menu number typed after the command. Only the first n of the 14 slots are loaded.
// cell and esd are compared with UBCOM.CELL(1..7) and ESDCELL(1..7) by position. A negative esd[0]
// marks exact settings, and then no uncertainty is checked.
struct ClsqCase {
    const char* name;
    int choice;
    int n;
    ClsqRefl r[14];
    double cell[7];  // the known cell (exact settings) or that of the independent fit
    double esd[7];   // the independent fit's uncertainties; -1 for exact settings
};
#include "clsq_golden.inc"

// MENU_1 and MENU_2 follow a blank line only when the command comes with no argument and the use
// flags pass.
const std::string MENU_1 = "Crystal Systems: 1-Monoclinic (B-unique), 2-Monoclinic (C-unique)";
const std::string MENU_2 = "3-Orthorhombic, 4-Tetragonal, 5-Hexagonal, 6-Cubic, 7-Rhombohedral";
const std::string TOO_FEW = "Too Few Reflections with use flags set for Least Squares";
const std::string PROMPT = "CLSQ: Input choice>";

class Clsq : public RefineTest {
protected:
    // Sets the wavelength first, then adds entries 0 to n-1; table slots past n are never read.
    void load(const ClsqCase& c) {
        WAVECOM.WAVEL1 = kClsqWavel;
        for (int m = 0; m < c.n; ++m) {
            const ClsqRefl& r = c.r[m];
            add(r.h[0], r.h[1], r.h[2], r.angl[0], r.angl[1], r.angl[2], r.angl[3]);
        }
    }
    // The command with its argument text, or an answer line.
    void line(const std::string& text) {
        // Each call runs the command once on one text. When PENDING_CMD is left at 16, the next
        // call's text is read as the answer to the menu prompt.
        FLOWCOM.STRINGIN = text;
        RUN_LSVEC();
    }
    // Some matrix and cell in use before the command.
    void some_state() {
        // A diagonal matrix of 0.1 and uncertainties of 0.5 form a known state, so the tests can
        // show that only CELL and ESDCELL change while UB and B stay equal.
        UBCOM.UB.fill(0.0f);
        UBCOM.UB(1, 1) = UBCOM.UB(2, 2) = UBCOM.UB(3, 3) = 0.1f;
        OMTOB(1);
        UBCOM.ESDCELL.fill(0.5f);
    }
    // A list of five reflections of the golden orthorhombic case.
    void short_list(int n = 5) {
        // Golden case 4 with its own wavelength. The default of five entries is what the Dialogue
        // flag patterns index.
        const ClsqCase& c = kClsqCases[4];
        WAVECOM.WAVEL1 = kClsqWavel;
        for (int m = 0; m < n; ++m) {
            const ClsqRefl& r = c.r[m];
            add(r.h[0], r.h[1], r.h[2], r.angl[0], r.angl[1], r.angl[2], r.angl[3]);
        }
    }
};

TEST_F(Clsq, RecoversTheCellOfEachSystemAndAgreesWithTheIndependentFit) {
    for (const ClsqCase& c : kClsqCases) {
        SCOPED_TRACE(c.name);
        fresh();
        some_state();
        const UBCOM_t before = UBCOM;
        load(c);

        // The choice is passed as an argument after a blank (" 3"), so the command runs at once
        // without the menu.
        line(" " + std::to_string(c.choice));

        const bool exact = c.esd[0] < 0.0;
        // Edges are checked to a relative 4e-5, so a 10 A edge passes within 0.0004. Angles are
        // checked to an absolute 2e-3 degrees, and the seventh value to a relative 2e-4.
        for (int k = 1; k <= 3; ++k) EXPECT_NEAR(UBCOM.CELL(k), c.cell[k - 1], 4.0e-5 * c.cell[k - 1]) << k;
        for (int k = 4; k <= 6; ++k) EXPECT_NEAR(UBCOM.CELL(k), c.cell[k - 1], 2.0e-3) << k;
        EXPECT_NEAR(UBCOM.CELL(7), c.cell[6], 2.0e-4 * c.cell[6]);
        if (!exact) {
            for (int k = 1; k <= 7; ++k) {
                // An uncertainty of exactly 0 in the table marks an angle fixed by the crystal
                // system, so its refined uncertainty must vanish. Any other value must match
                // within 5 %.
                if (c.esd[k - 1] == 0.0)
                    EXPECT_LT(UBCOM.ESDCELL(k), 1.0e-6) << "fixed angle " << k;
                else
                    EXPECT_NEAR(UBCOM.ESDCELL(k), c.esd[k - 1], 0.05 * c.esd[k - 1]) << k;
            }
        }
        // Only the cell and its uncertainties are taken over.
        EXPECT_EQ(UBCOM.UB, before.UB);
        EXPECT_EQ(UBCOM.B, before.B);
        EXPECT_TRUE(saved_ub_lines().empty());
        EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    }
}

TEST_F(Clsq, ReportLayout) {
    const ClsqCase& c = kClsqCases[0];  // monoclinic b, exact
    load(c);
    LISTCOM.IHLST(1, 2) += 0.4f;   // still used as its integer
    LISTCOM.IHLST(3, 2) -= 0.49f;

    line(" 1");

    const std::vector<std::string> out = console();
    // 25 lines: the title, two blanks, two heading lines, a blank, 14 rows, a blank, the count,
    // the cell and uncertainty marks, and a closing blank.
    ASSERT_EQ(out.size(), 1u + 2 + 2 + 1 + 14 + 1 + 1 + 2 + 1);
    EXPECT_EQ(out[0], "Results for Constrained Refinement");
    EXPECT_EQ(out[1], " ");
    EXPECT_EQ(out[2], " ");
    EXPECT_EQ(out[3], "                  OBS     CAL             Vector Deltas");
    EXPECT_EQ(out[4], "   N   h   k   l  2TH     2TH        Del X     Del Y     Del Z     Length");
    EXPECT_EQ(out[5], " ");
    // List number and indices in 4 columns each, 2theta twice in 8.3, three
    // deltas in 10.5, 2 blanks, the length in 10.5.
    for (int m = 0; m < 14; ++m) {
        const std::string& row = out[6 + m];
        SCOPED_TRACE(row);
        // 4*4 + 8*2 + 10*3 + 2 + 10 = 74 characters. The length field therefore starts at 16 + 16
        // + 30 + 2 = 64.
        ASSERT_EQ(row.size(), 4u * 4 + 8 * 2 + 10 * 3 + 2 + 10);
        EXPECT_EQ(std::stoi(row.substr(0, 4)), m + 1);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(std::stoi(row.substr(4 + 4 * k, 4)), int(c.r[m].h[k]));
        EXPECT_NEAR(std::stod(row.substr(16, 8)), c.r[m].angl[0], 1.0e-3);
        EXPECT_NEAR(std::stod(row.substr(24, 8)), c.r[m].angl[0], 2.0e-3);
        // Exact settings leave each vector delta length below 2e-5.
        EXPECT_LT(std::stod(row.substr(64, 10)), 2.0e-5);
    }
    EXPECT_EQ(out[20], " ");
    EXPECT_EQ(out[21], "      14 Reflections used");
    EXPECT_EQ(out[22], MARK_CELL);
    EXPECT_EQ(out[23], MARK_ESD);
    EXPECT_EQ(out[24], " ");
}

TEST_F(Clsq, RhombohedralIndicesArePrintedAsListed) {
    const ClsqCase& c = kClsqCases[12];  // rhombohedral, exact
    ASSERT_EQ(c.choice, 7);
    load(c);
    line(" 7");
    const std::vector<std::string> out = console();
    ASSERT_GE(out.size(), 20u);
    for (int m = 0; m < c.n; ++m)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(std::stoi(out[6 + m].substr(4 + 4 * k, 4)), int(c.r[m].h[k])) << m;
    // Rhombohedral terms: three equal edges and angles, a third of the
    // hexagonal volume.
    EXPECT_EQ(UBCOM.CELL(1), UBCOM.CELL(3));
    // Equality is exact: for choice 7 the three edges and the three angles are each the same
    // value.
    EXPECT_EQ(UBCOM.CELL(4), UBCOM.CELL(6));
    EXPECT_NEAR(UBCOM.CELL(1), 5.128, 2.0e-4);
    EXPECT_NEAR(UBCOM.CELL(4), 55.3, 2.0e-3);
}

TEST_F(Clsq, Dialogue) {
    struct Step {
        std::string text;
        std::vector<std::string> lines;  // written by this step (refinement output shortened to its first line)
        int pending;
    };
    struct Case {
        const char* name;
        std::vector<int> use;  // use flags of the five-entry list
        std::vector<Step> steps;
    };
    const std::string RESULTS = "Results for Constrained Refinement";
    // Use flags count by their value. {1,0,1,0,0} sums to 2 and gives TOO_FEW, while {2,0,1,0,0}
    // sums to 3 and reaches the menu. An argument skips this flag test entirely.
    const std::vector<Case> cases = {
        {"menu, then an answer after four blanks", {1, 1, 1, 1, 1},
         {{"", {" ", MENU_1, MENU_2}, 16}, {"    3", {RESULTS}, 0}}},
        {"an answer after five blanks ends it", {1, 1, 1, 1, 1}, {{"", {" ", MENU_1, MENU_2}, 16}, {"     3", {}, 0}}},
        {"an unreadable answer asks again", {1, 1, 1, 1, 1},
         {{"", {" ", MENU_1, MENU_2}, 16}, {"abc", {}, 16}, {"4.5", {}, 16}, {"8", {" INVALID INPUT", " "}, 0}}},
        {"too few flags", {1, 0, 1, 0, 0}, {{"", {TOO_FEW}, 0}}},
        {"a flag of 2 counts twice", {2, 0, 1, 0, 0}, {{"", {" ", MENU_1, MENU_2}, 16}}},
        {"argument out of range", {1, 1, 1, 1, 1}, {{" 8", {" INVALID INPUT", " "}, 0}}},
        {"argument not a number", {1, 1, 1, 1, 1}, {{" x", {}, 0}}},
        {"argument runs without the flag test", {1, 0, 1, 0, 0}, {{" 3", {"Matrix is Singular", " "}, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        short_list();
        for (size_t i = 0; i < c.use.size(); ++i) LISTCOM.IUSE(static_cast<int>(i) + 1) = c.use[i];
        for (const Step& s : c.steps) {
            SCOPED_TRACE("line '" + s.text + "'");
            env.win().clear_record();
            line(s.text);
            std::vector<std::string> out = console();
            // Only the first line of a refinement report is compared, so steps stay short.
            if (!out.empty() && out[0] == RESULTS) out.resize(1);
            EXPECT_EQ(out, s.lines);
            EXPECT_EQ(FLOWCOM.PENDING_CMD, s.pending);
            // The prompt is checked only while the menu answer is still pending.
            if (s.pending == 16) {
                EXPECT_EQ(env.win().prompt, PROMPT);
            }
        }
    }
}

TEST_F(Clsq, ObservedVectorsInOnePlaneChangeNothing) {
    // Independent indices, every reflection centred at chi 0: the free fit
    // has no cell.
    add(1, 0, 0, 10, 0, 0, 0);
    add(0, 1, 0, 12, 0, 0, 90);
    add(0, 0, 1, 14, 0, 0, 45);
    add(1, 1, 1, 18, 0, 0, 20);
    some_state();
    // The snapshot is taken after the four entries and the known state. The singular branch must
    // leave CELL and ESDCELL exactly as they were.
    const UBCOM_t before = UBCOM;

    line(" 3");

    EXPECT_EQ(console(), (std::vector<std::string>{"Matrix is Singular", " "}));
    EXPECT_EQ(UBCOM.CELL, before.CELL);
    EXPECT_EQ(UBCOM.ESDCELL, before.ESDCELL);
}

}  // namespace
}  // namespace kelvor::test
