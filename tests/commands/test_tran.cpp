// TRAN: transformation of the cell, the orientation matrix and the list's
// indices.
#include <sstream>

#include "commands_fixture.h"
#include "kit/fortran_format.h"

using namespace kelvor;
using namespace kelvor::test;

namespace {

#include "commands_golden.inc"

// Each Step pairs a typed line with the prompt expected after it, and nullptr marks the last line;
// these five are the prompts the TRAN dialogue asks.
const char* const ROW1 = "TRAN: Input Row 1 of matrix>";
const char* const ROW2 = "TRAN: Input Row 2 of matrix>";
const char* const ROW3 = "TRAN: Input Row 3 of matrix>";
// LEFT is asked only when the modulus is negative, and it comes before APPLY.
const char* const LEFT = "      Is That What You Really Wish (Y,<N>)?";
const char* const APPLY = " Do You Wish to Apply Transformation<Y,N>?";

class Tran : public CommandTest {
protected:
    // The triclinic crystal in a general orientation, with three reflections.
    Tran() {
        // kComUb is read row by row: UB(i, j) takes index (i - 1) * 3 + (j - 1), so UB(2, 3) takes
        // kComUb[5]; the test repeats this load and OMTOB(1) after each case.
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j) UBCOM.UB(i, j) = static_cast<float>(kComUb[(i - 1) * 3 + (j - 1)]);
        OMTOB(1);
        LISTCOM.NREFLN = 3;
        put_list_entry(1, 1, 2, 3, 20, 0, 10, 30);
        put_list_entry(2, -2, 1, 1, 21, 0, 11, 31);
        put_list_entry(3, 0, 0, 1, 22, 0, 12, 32);
    }
    // Prints a matrix row as three numbers separated by spaces, the form a ROW prompt reads; for
    // example, {1, 1, 0} gives "1 1 0".
    static std::string row(const float (&r)[3]) {
        std::ostringstream s;
        s << r[0] << " " << r[1] << " " << r[2];
        return s.str();
    }
    // Gathers the numbers after HEAD on every line that begins with it (rfind at 0 is a prefix
    // test) and stops at the first token that is not a number; if no line has HEAD, the result is
    // empty.
    static std::vector<double> numbers_after(const Lines& out, const std::string& head) {
        std::vector<double> v;
        for (const auto& l : out)
            if (l.rfind(head, 0) == 0) {
                std::istringstream s(l.substr(head.size()));
                double x;
                while (s >> x) v.push_back(x);
            }
        return v;
    }
};

// The cell shown is the textbook change of basis G' = T G T'; applied, the
// stored cell becomes it and every index h becomes T h.
TEST_F(Tran, AgainstTheChangeOfBasis) {
    for (const TranCase& c : kTranCases) {
        const auto angles = LISTCOM.ANGLST;
        const auto before = LISTCOM.IHLST;
        stale();
        std::vector<Step> steps = {{"TRAN", ROW1}, {row(c.t[0]), ROW2}, {row(c.t[1]), ROW3}};
        // A negative modulus brings the left-handed question first, answered "y", and then APPLY;
        // a positive one goes from the third row straight to APPLY.
        if (c.det < 0) {
            steps.push_back({row(c.t[2]), LEFT});
            steps.push_back({"y", APPLY});
        } else {
            steps.push_back({row(c.t[2]), APPLY});
        }
        steps.push_back({"Yes", nullptr});
        const Lines out = run(steps, c.name);
        // The modulus is matched in its printed form, width 8 with two decimals, so a modulus of 2
        // reads "    2.00".
        EXPECT_TRUE(contains(out, Line(" Modulus of Transformation:").f(c.det, 8, 2).str())) << c.name;
        const std::vector<double> shown = numbers_after(out, " Transformed Lattice Values: ");
        ASSERT_EQ(shown.size(), 6u) << c.name;
        // Shown edges are held to 2e-4 and shown angles to 0.006; the stored cell checked next
        // allows 1e-3 and 0.01.
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(shown[i], c.cell[i], i < 3 ? 2e-4 : 0.006) << c.name << " " << i;
        EXPECT_TRUE(contains(out, " Transforming Cell and List Indices")) << c.name;

        for (int i = 0; i < 6; ++i) EXPECT_NEAR(UBCOM.CELL(i + 1), c.cell[i], i < 3 ? 1e-3 : 0.01) << c.name << " " << i;
        for (int n = 1; n <= 3; ++n)
            for (int i = 1; i <= 3; ++i) {
                float th = 0;
                // Index i of entry n is row i of T times the old column n, summed in float and
                // compared exactly with the stored index.
                for (int j = 1; j <= 3; ++j) th += c.t[i - 1][j - 1] * before(j, n);
                EXPECT_EQ(LISTCOM.IHLST(i, n), th) << c.name << " entry " << n;
            }
        EXPECT_EQ(LISTCOM.ANGLST, angles) << c.name;
        EXPECT_TRUE(saved()) << c.name;

        // Back to the crystal's own axes for the next case.
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j) UBCOM.UB(i, j) = static_cast<float>(kComUb[(i - 1) * 3 + (j - 1)]);
        OMTOB(1);
        // Restoring UB and the indices makes each case transform the crystal's own cell rather
        // than the previous case's result.
        LISTCOM.IHLST = before;
    }
}

TEST_F(Tran, DialogueSteps) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> lines;   // console lines expected among those written
        bool applied;
    };
    const Case cases[] = {
        {"unreadable and short rows", {{"TRAN text", ROW1}, {"1 0", ROW1}, {"x 0 0", ROW1}, {"1 0 0", ROW2},
                                       {"0 0 0.005", ROW2},
                                       {"0 1 0", ROW3}, {"0 0 0.05", nullptr}},
         {" ", " Cell Transformation, Type Matrix by Row:", " *****INVALID INPUT: TRY AGAIN"}, false},
        {"singular", {{"TRAN", ROW1}, {"1 0 0", ROW2}, {"0 1 0", ROW3}, {"0 0 0.05", nullptr}},
         {" Modulus of Transformation:    0.05", " Transformation Matrix is Singular: Try Again."}, false},
        {"left-handed, blank", {{"TRAN", ROW1}, {"0 1 0", ROW2}, {"1 0 0", ROW3}, {"0 0 1", LEFT}, {"", nullptr}},
         {" Modulus of Transformation:   -1.00", " Transformation to a Left-handed System"}, false},
        {"left-handed, no", {{"TRAN", ROW1}, {"0 1 0", ROW2}, {"1 0 0", ROW3}, {"0 0 1", LEFT}, {"n", nullptr}},
         {}, false},
        {"left-handed, yes, no", {{"TRAN", ROW1}, {"0 1 0", ROW2}, {"1 0 0", ROW3}, {"0 0 1", LEFT},
                                  {"Y", APPLY}, {"N", nullptr}}, {}, false},
        {"apply blank", {{"TRAN", ROW1}, {"1 1 0", ROW2}, {"-1 1 0", ROW3}, {"0 0 1", APPLY}, {"", nullptr}},
         {" Modulus of Transformation:    2.00"}, false},
        {"apply x", {{"TRAN", ROW1}, {"1 1 0", ROW2}, {"-1 1 0", ROW3}, {"0 0 1", APPLY}, {"x", nullptr}}, {},
         false},
        {"apply y", {{"TRAN", ROW1}, {"1 1 0", ROW2}, {"-1 1 0", ROW3}, {"0 0 1", APPLY}, {"y", nullptr}}, {},
         true},
    };
    for (const Case& c : cases) {
        const auto ub = UBCOM.UB;
        const auto h = LISTCOM.IHLST;
        stale();
        const Lines out = run(c.steps, c.name);
        for (const std::string& l : c.lines) EXPECT_TRUE(contains(out, l)) << c.name << ": " << l;
        EXPECT_EQ(UBCOM.UB != ub, c.applied) << c.name;
        EXPECT_EQ(LISTCOM.IHLST != h, c.applied) << c.name;
        EXPECT_EQ(saved(), c.applied) << c.name;
    }
}

TEST_F(Tran, OrientationMatrixWithoutInverse) {
    // Rows 1 and 2 of UB are equal, so UB has no inverse: the dialogue takes all three rows, its
    // last line is the refusal, and nothing is saved.
    set_ub_rows({{0.1f, 0, 0}, {0.1f, 0, 0}, {0, 0, 0.1f}});
    const Lines out = run({{"TRAN", ROW1}, {"1 0 0", ROW2}, {"0 1 0", ROW3}, {"0 0 1", nullptr}}, "singular UB");
    EXPECT_EQ(out.back(), " Invalid Orientation Matrix - Use COM");
    EXPECT_FALSE(saved());
}

}  // namespace
