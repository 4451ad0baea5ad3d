// CELL, OM, UBIM and UBEX: the orientation matrix from a cell, typed, and
// through the preset transformations.
#include <sstream>

#include "commands_fixture.h"

using namespace kelvor;
using namespace kelvor::test;

namespace {

const char* const CELL_PROMPT = "CELL: Input new cell>";
const char* const OM1 = "OM: Input UB line 1>";
const char* const OM2 = "OM: Input UB line 2>";
const char* const OM3 = "OM: Input UB line 3>";
const char* const IM1 = "UBIM: Input UB line 1>";
const char* const IM2 = "UBIM: Input UB line 2>";
const char* const IM3 = "UBIM: Input UB line 3>";
const char* const CHOICE = " Input choice of matrix>";
const char* const INVALID_CHOICE = "Invalid choice, try again:";
const std::string NOT_CHANGED = " Orientation Matrix not changed";
const std::string NAME40 = "forty characters of preset name, exactly";

class CellMatrix : public CommandTest {
protected:
    CellMatrix() {
        // 1 swaps a and b (and turns c), 2 a general one, 3 with dependent
        // rows, 4 with a zero row.
        const float presets[4][3][3] = {
            {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
            {{0, 1, 0}, {0, 0, 1}, {1, 0, 1}},
            {{1, 0, 0}, {1, 0, 0}, {0, 0, 1}},
            {{1, 0, 0}, {0, 0, 0}, {0, 0, 1}},
        };
        const char* names[4] = {"swap a and b", NAME40.c_str(), "dependent rows", "zero row"};
        TRANCOM.NTRANUB = 4;
        for (int n = 1; n <= 4; ++n) {
            for (int i = 1; i <= 3; ++i)
                for (int j = 1; j <= 3; ++j) TRANCOM.TRANUB(n, i, j) = presets[n - 1][i - 1][j - 1];
            TRANCOM.TRANUB_NAME(n) = names[n - 1];
        }
    }

    // The three rows that follow the line "   The transformed matrix is:".
    static std::vector<float> exported(const Lines& out) {
        std::vector<float> v;
        for (size_t i = 0; i < out.size(); ++i) {
            if (out[i] != "   The transformed matrix is:") continue;
            for (size_t r = i + 1; r <= i + 3 && r < out.size(); ++r) {
                std::istringstream s(out[r]);
                float x;
                while (s >> x) v.push_back(x);
            }
        }
        return v;
    }
};

// Every dialogue through its questions: unreadable and short answers ask
// again, zero rows end, and only a completed dialogue saves.
TEST_F(CellMatrix, DialogueSteps) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool saves;
    };
    const Case cases[] = {
        {"CELL unreadable, then blank", {{"CELL", CELL_PROMPT}, {"5 x 7", CELL_PROMPT}, {"", nullptr}}, false},
        {"CELL text after the word ignored", {{"CELL 5 6 7", CELL_PROMPT}, {"5 6 7", nullptr}}, true},
        {"CELL a of 0.001", {{"CELL", CELL_PROMPT}, {"0.001 5 5 90 90 90", nullptr}}, false},
        {"CELL a of 0.002", {{"CELL", CELL_PROMPT}, {"0.002 5 5", nullptr}}, true},
        {"CELL that cannot close", {{"CELL", CELL_PROMPT}, {"5", nullptr}}, false},
        {"OM short and unreadable rows", {{"OM", OM1}, {"1 2", OM1}, {"0.1 x 0", OM1}, {"0.1 0 0", OM2},
                                          {"0 0.1", OM2}, {"0 0.1 0", OM3}, {"0 0 0.1", nullptr}}, true},

        {"OM zero row", {{"OM", OM1}, {"0.1 0 0", OM2}, {"0 0 0", nullptr}}, false},
        {"OM row of 0.9e-6", {{"OM", OM1}, {"0.9e-6 0 -0.9e-6", nullptr}}, false},
        {"OM row of 1e-6", {{"OM", OM1}, {"1e-6 0 0", OM2}, {"0 0 0", nullptr}}, false},
        {"OM zero diagonal", {{"OM", OM1}, {"0 0.1 0", OM2}, {"0.1 0 0", OM3}, {"0 0 -0.1", nullptr}}, true},
        {"OM singular", {{"OM", OM1}, {"0.1 0 0", OM2}, {"0.1 0 0", OM3}, {"0 0 0.1", nullptr}}, false},
        // An element the experiment file cannot hold (F10.6) is refused.
        {"OM element of 1000", {{"OM", OM1}, {"0.1 0 0", OM2}, {"0 0.1 0", OM3}, {"0 0 1000", nullptr}}, false},
        {"UBIM blank row", {{"UBIM", IM1}, {"", nullptr}}, false},
        {"UBIM rows then choices", {{"UBIM", IM1}, {"0.1 0", IM1}, {"0 0.1 0", IM2}, {"0.1 0 0", IM3},
                                    {"0 0 0.1", CHOICE}, {"1.5", CHOICE}, {"x", CHOICE}, {"9", INVALID_CHOICE},
                                    {"5", INVALID_CHOICE}, {"4", nullptr}}, false},   // preset 4 has no cell
        {"UBIM zero row", {{"UBIM", IM1}, {"0.1 0 0", IM2}, {"0,0,0", nullptr}}, false},
        {"UBIM blank choice", {{"UBIM", IM1}, {"0.1 0 0", IM2}, {"0 0.1 0", IM3}, {"0 0 0.1", CHOICE},
                               {"", nullptr}}, true},
        {"UBEX", {{"UBEX text", CHOICE}, {"y", CHOICE}, {"5", INVALID_CHOICE}, {"1", nullptr}}, false},
        {"UBEX blank", {{"UBEX", CHOICE}, {"", nullptr}}, false},
    };
    for (const Case& c : cases) {
        stale();
        run(c.steps, c.name);
        EXPECT_EQ(saved(), c.saves) << c.name;
    }
}

// A blank line at a row prompt: TRAN and OM ask for the same row again and
// keep the rows typed before it; UBIM ends, so that a row typed after it is
// a command line of its own.
TEST_F(CellMatrix, BlankLineAtARowPrompt) {
    const char* const TRAN1 = "TRAN: Input Row 1 of matrix>";
    const char* const TRAN2 = "TRAN: Input Row 2 of matrix>";
    const char* const TRAN3 = "TRAN: Input Row 3 of matrix>";
    const char* const APPLY = " Do You Wish to Apply Transformation<Y,N>?";
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<float> ub;   // by rows, afterwards
        bool unknown_command;
    };
    const Case cases[] = {
        {"TRAN",
         {{"TRAN", TRAN1}, {"2 0 0", TRAN2}, {"", TRAN2}, {"   ", TRAN2}, {"0 1 0", TRAN3}, {"", TRAN3},
          {"0 0 1", APPLY}, {"y", nullptr}},
         {0.05f, 0, 0, 0, 0.1f, 0, 0, 0, 0.1f}, false},
        {"OM", {{"OM", OM1}, {"", OM1}, {"0.1 0 0", OM2}, {"", OM2}, {"0 0.2 0", OM3}, {" ", OM3}, {"0 0 0.3", nullptr}},
         {0.1f, 0, 0, 0, 0.2f, 0, 0, 0, 0.3f}, false},
        {"UBIM", {{"UBIM", IM1}, {"0.2 0 0", IM2}, {"", nullptr}, {"0 0.2 0", nullptr}},
         {0.1f, 0, 0, 0, 0.1f, 0, 0, 0, 0.1f}, true},
    };
    for (const Case& c : cases) {
        set_ub_rows({{0.1f, 0, 0}, {0, 0.1f, 0}, {0, 0, 0.1f}});
        OMTOB(1);
        const Lines out = run(c.steps, c.name);
        const std::vector<float> ub = ub_rows();
        for (size_t k = 0; k < 9; ++k) EXPECT_NEAR(ub[k], c.ub[k], 1e-6f) << c.name << ", element " << k;
        EXPECT_EQ(contains(out, "Unknown command"), c.unknown_command) << c.name;
    }
}

TEST_F(CellMatrix, CellBecomesTheMatrix) {
    struct Case {
        const char* answer;
        float cell[6];   // as derived from the new matrix
    };
    const Case cases[] = {
        {"5 6 7", {5, 6, 7, 90, 90, 90}},
        {"5 6 7 0.5 0 -0.9", {5, 6, 7, 90, 90, 90}},   // angles below 1 degree are right angles
        {"5 6 7 -100 90 90", {5, 6, 7, 100, 90, 90}},  // -100 has the cosine of 100
        {"5.5, 7.2, 9.1, 85, 100, 95", {5.5f, 7.2f, 9.1f, 85, 100, 95}},
    };
    for (const Case& c : cases) {
        type("CELL");
        const Lines out = type(c.answer);
        for (int i = 1; i <= 6; ++i) EXPECT_NEAR(UBCOM.CELL(i), c.cell[i - 1], 2e-4) << c.answer << " " << i;
        // U is the identity: UB is B (derived again from UB), upper
        // triangular with B(3,3) = 1/c.
        for (int k = 0; k < 9; ++k) EXPECT_NEAR(UBCOM.UB.data()[k], UBCOM.B.data()[k], 1e-6) << c.answer;
        EXPECT_EQ(UBCOM.UB(2, 1), 0.0f);
        EXPECT_EQ(UBCOM.UB(3, 1), 0.0f);
        EXPECT_EQ(UBCOM.UB(3, 2), 0.0f);
        EXPECT_NEAR(UBCOM.UB(3, 3), 1.0f / c.cell[2], 1e-6) << c.answer;
        ASSERT_EQ(out.size(), 3u) << c.answer;   // the derived cell shown
        EXPECT_EQ(out[2].rfind(" Cell   ", 0), 0u) << c.answer;
    }
    // The triclinic cell: the volume too.
    EXPECT_NEAR(UBCOM.CELL(7), 352.5804, 2e-3);
}

TEST_F(CellMatrix, CellThatCannotCloseKeepsTheOrientation) {
    set_ub_rows({{0.05f, 0.08f, 0.0f}, {-0.08f, 0.05f, 0.0f}, {0.0f, 0.0f, 0.1f}});   // turned about z
    OMTOB(1);
    const auto ub = UBCOM.UB, b = UBCOM.B;
    const auto cell = UBCOM.CELL;
    type("CELL");
    const Lines out = type("5");
    // The inversion meets the zero rows of b and c first.
    EXPECT_EQ(out, (Lines{"  Singular matrix.", " Error in Cell: Determinant of G =        0.000"}));
    EXPECT_EQ(UBCOM.UB, ub);
    EXPECT_EQ(UBCOM.B, b);
    EXPECT_EQ(UBCOM.CELL, cell);
    EXPECT_FALSE(saved());
}

TEST_F(CellMatrix, OmTakesTheTypedRows) {
    type("CELL");
    type("5 6 7");
    stale();
    EXPECT_EQ(type("OM"), (Lines{" ", "Enter new UB on 3 lines:", " "}));
    type("0.1 0 0");
    type("0 0.1 0");
    const Lines out = type("0 0 0.1");
    EXPECT_EQ(ub_rows(), (std::vector<float>{0.1f, 0, 0, 0, 0.1f, 0, 0, 0, 0.1f}));
    EXPECT_EQ(out.back().substr(0, 62), " Cell     10.00000  10.00000  10.00000  90.000  90.000  90.000");
    EXPECT_NEAR(UBCOM.CELL(7), 1000.0f, 1e-3);
    EXPECT_TRUE(saved());

    // A matrix with zero diagonal elements is a matrix like any other.
    type("OM");
    type("0 0.1 0");
    type("0.1 0 0");
    type("0 0 -0.1");
    EXPECT_EQ(ub_rows(), (std::vector<float>{0, 0.1f, 0, 0.1f, 0, 0, 0, 0, -0.1f}));
}

TEST_F(CellMatrix, MatrixWithoutCellIsRefused) {
    const std::vector<float> before = ub_rows();
    const auto cell = UBCOM.CELL;
    for (const char* word : {"OM", "UBIM"}) {
        type(word);
        type("0.1 0 0");
        type("0.2 0 0");
        Lines out = type("0 0 0.1");
        if (std::string(word) == "UBIM") out = type("0");
        EXPECT_TRUE(contains(out, " Invalid Orientation Matrix - Use COM")) << word;
        EXPECT_EQ(ub_rows(), before) << word;
        EXPECT_EQ(UBCOM.CELL, cell) << word;
        EXPECT_FALSE(saved()) << word;
    }
    // The ends that change nothing say so.
    type("OM");
    EXPECT_EQ(type("0 0 0"), Lines{NOT_CHANGED});
    type("UBIM");
    EXPECT_EQ(type(""), Lines{NOT_CHANGED});
}

TEST_F(CellMatrix, ImportListsThePresetsAndTurnsTheMatrix) {
    const Lines head = type("UBIM");
    EXPECT_EQ(head, (Lines{"     Import Utility for UB matrices", "Enter UB on 3 lines (0,0,0 exits):", " "}));
    type("0.01 0.02 0.03");
    type("0.04 0.05 0.06");
    const Lines list = type("0.07 0.08 0.19");
    ASSERT_EQ(list.size(), 8u);
    EXPECT_EQ(list[1], "     The preloaded transformation matrices are:");
    EXPECT_EQ(list[2], "    0: No transformation");
    EXPECT_EQ(list[3], "    1:swap a and b");
    EXPECT_EQ(list[4], "    2:" + NAME40);
    EXPECT_EQ(list[4].size(), 46u);
    EXPECT_EQ(list[7], " ");

    // The swap gives the rows r2, r1, -r3.
    const Lines out = type("1");
    EXPECT_EQ(ub_rows(), (std::vector<float>{0.04f, 0.05f, 0.06f, 0.01f, 0.02f, 0.03f, -0.07f, -0.08f, -0.19f}));
    EXPECT_EQ(out[1], "Orientation Matrix:");   // the new matrix, then its cell
    EXPECT_EQ(out.back().rfind(" Cell   ", 0), 0u);
    EXPECT_TRUE(saved());

    // Choice 0, a negative one or a blank line take the matrix as typed.
    for (const char* choice : {"0", "-2", ""}) {
        type("UBIM");
        type("0.1 0 0");
        type("0 0.2 0");
        type("0 0 0.3");
        type(choice);
        EXPECT_EQ(ub_rows(), (std::vector<float>{0.1f, 0, 0, 0, 0.2f, 0, 0, 0, 0.3f})) << choice;
    }
}

TEST_F(CellMatrix, ExportOfAnImportGivesTheTypedMatrixBack) {
    const std::vector<float> typed = {0.0731f, -0.0412f, 0.0228f, 0.0365f, 0.0917f, -0.0154f, -0.0104f, 0.0262f, 0.1033f};
    for (const char* preset : {"1", "2"}) {
        type("UBIM");
        for (int r = 0; r < 3; ++r)
            type(std::to_string(typed[r * 3]) + " " + std::to_string(typed[r * 3 + 1]) + " " +
                 std::to_string(typed[r * 3 + 2]));
        type(preset);
        const std::vector<float> imported = ub_rows();
        stale();
        type("UBEX");
        const std::vector<float> back = exported(type(preset));
        ASSERT_EQ(back.size(), 9u) << preset;
        for (int k = 0; k < 9; ++k) EXPECT_NEAR(back[k], typed[k], 1e-5) << preset << " element " << k;
        EXPECT_EQ(ub_rows(), imported) << preset;   // UBEX changes nothing
        EXPECT_FALSE(saved()) << preset;
    }
}

TEST_F(CellMatrix, ExportChoices) {
    set_ub_rows({{0.1f, 0.02f, 0}, {0, 0.11f, 0}, {0, 0.03f, 0.12f}});
    const Lines head = type("UBEX");
    ASSERT_EQ(head.size(), 8u);
    EXPECT_EQ(head[0], "     Export Utility for UB matrices");
    EXPECT_EQ(head[1], "     The preloaded transformation matrices are:");
    EXPECT_EQ(head[2], "  0: No transformation");
    EXPECT_EQ(head[3], "    1:swap a and b");
    const Lines out = type("-2");   // as 0: UB itself
    EXPECT_EQ(out, (Lines{"   The transformed matrix is:", "        0.10000   0.02000   0.00000",
                          "        0.00000   0.11000   0.00000", "        0.00000   0.03000   0.12000", " "}));
    // Presets without an inverse give no result.
    for (const char* preset : {"3", "4"}) {
        type("UBEX");
        EXPECT_EQ(type(preset), Lines{"  Singular matrix."}) << preset;
    }
}

TEST_F(CellMatrix, NoPresetsLoaded) {
    TRANCOM.NTRANUB = 0;
    const Lines head = type("UBEX");
    EXPECT_EQ(head, (Lines{"     Export Utility for UB matrices", "     The preloaded transformation matrices are:",
                           "  0: No transformation", " "}));
    type("1");
    EXPECT_EQ(env.win().prompt, INVALID_CHOICE);
}

}  // namespace
