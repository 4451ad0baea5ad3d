// Command INDC: indexing the list from a trial cell.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "commands/Commands.h"
#include "orientation/Unitcell.h"
#include "orientation/Unitcell_index.h"
#include "orientation/Unitcell_index_pairs.h"
#include "orientation/Unitcell_index_scoring.h"
#include "orientation/Unitcell_index_triples.h"
#include "orientation/Unitcell_lsq.h"
#include "orientation/wide_vectors.h"
#include "orientation/work_ahead.h"
#include "kit/fortran_format.h"
#include "centred_lists.h"
#include "large_cell_case.h"
#include "processors.h"
#include "trial_from_scratch.h"
#include "refine_fixture.h"

namespace kelvor::test {
namespace {

const std::string ADVICE_1 = "For indexing to succeed, unit-cell parameters must be close to the correct ones";
const std::string ADVICE_2 = "If indexing fails, change the unit-cell parameters with the CELL command";
const std::string TOL_PROMPT = "Tolerance for 2Theta and Eulerian angles  <1.0,1.0>:";
const std::string KEEP_PROMPT = "Do you want to keep this cell? (Y/N)<N>?";
const std::string FAILED = "INDEXING HAS FAILED";
const std::string TRY_CELL = "Try improving the unit-cell parameters with the CELL command";
const std::string RESTORED = "   Previous unit cell and UB has been restored, cell now is:";
const std::string AMBIGUOUS = " The choice is ambiguous: another indexing fits these reflections as well";

// Triclinic crystal: cell 5.5, 7.2, 9.1, 85, 100, 95.
const float TRUE_UB[3][3] = {{0.150652f, -0.071593f, 0.031132f},
                             {0.086979f, 0.081989f, -0.072094f},
                             {0.063316f, 0.087723f, 0.079700f}};
const float TRUE_HKL[][3] = {{1, 2, 3}, {2, -1, 1}, {-3, 0, 2}, {0, 0, 4},
                             {1, 1, -2}, {-2, 3, 1}, {3, 1, 0}, {0, -3, 2}};

// OUT := Rz(25 degrees) Rx(15 degrees) M: the matrix turned so that no
// reciprocal axis lies along a frame axis.
void turned(const float* m, float* out) {
    const float cz = std::cos(25.0f / 57.2958f), sz = std::sin(25.0f / 57.2958f);
    const float cx = std::cos(15.0f / 57.2958f), sx = std::sin(15.0f / 57.2958f);
    const float rz[9] = {cz, sz, 0.0f, -sz, cz, 0.0f, 0.0f, 0.0f, 1.0f};
    const float rx[9] = {1.0f, 0.0f, 0.0f, 0.0f, cx, sx, 0.0f, -sx, cx};
    float r[9];
    LWMATMUL(rz, rx, r);
    LWMATMUL(r, m, out);
}

class Indc : public RefineTest {
protected:
    void line(const std::string& text) {
        FLOWCOM.STRINGIN = text;
        INDXC();
    }
    // INDC started and its tolerance prompt answered with the defaults; the
    // console holds the answer's lines only (the search's report).
    void run_indc_on_defaults() {
        line("");
        env.win().clear_record();
        line("");
    }
    static void set_true_ub() {
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j) UBCOM.UB(i, j) = TRUE_UB[i - 1][j - 1];
    }
    static void set_ub_tenth() {
        UBCOM.UB.fill(0.0f);
        UBCOM.UB(1, 1) = UBCOM.UB(2, 2) = UBCOM.UB(3, 3) = 0.1f;
    }
    // The eight reflections centred under the true matrix, an unused ninth,
    // then the matrix in use replaced by a stranger and the trial cell set.
    void triclinic_list() {
        set_true_ub();
        for (const auto& h : TRUE_HKL) add_indexed(h[0], h[1], h[2]);
        add_indexed(2, 2, -1, 0);
        for (int i = 1; i <= LISTCOM.NREFLN; ++i)
            for (int k = 1; k <= 3; ++k) LISTCOM.IHLST(k, i) = 0.0f;  // indices unknown
        LISTCOM.IHLST(1, 100) = 7.0f;  // beyond the list: still restored
        set_ub_tenth();
        set_cell(5.53f, 7.17f, 9.14f, 85.3f, 99.6f, 95.4f);
    }
    static void expect_true_indices(float tol) {
        for (int i = 1; i <= 8; ++i)
            for (int k = 1; k <= 3; ++k) EXPECT_NEAR(LISTCOM.IHLST(k, i), TRUE_HKL[i - 1][k - 1], tol) << i;
        const float unused[3] = {2, 2, -1};
        for (int k = 1; k <= 3; ++k) EXPECT_NEAR(LISTCOM.IHLST(k, 9), unused[k - 1], tol);
    }
    static void expect_ub(const float (&m)[3][3], float tol) {
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j) EXPECT_NEAR(UBCOM.UB(i, j), m[i - 1][j - 1], tol) << i << "," << j;
    }
    static bool contains(const std::vector<std::string>& v, const std::string& s) {
        for (const std::string& x : v)
            if (x == s) return true;
        return false;
    }
    // The reciprocal metric of the trial cell, as INDC takes it.
    static Arr2<float, 3, 3> trial_metric() {
        Arr2<float, 3, 3> gi;
        float det = 0.0f;
        METR(UBCOM.CELL, gi, det);
        return gi;
    }
    // GENUB, on eight and on four reals at a time, on one thread and on
    // several, finds the trial WANT: its report line and, to the last bit,
    // the matrix the report leaves.  SET_UP puts the list and pointers back
    // and returns NIPOINT.  The program's reset at the test's end puts the
    // threads and the width back.
    template <class SetUp>
    void expect_search_finds(const scratch_best& want, const SetUp& set_up, Mat3Cref gi, const float tol[2]) {
        int32_t ierr = 0;
        MAKEUB(want.h1, want.h2, want.n1, want.n2, ierr);
        const Arr2<float, 3, 3> want_ub = UBCOM.UB;
        struct Way {
            bool wide;
            unsigned threads;
        };
        for (const Way way : {Way{true, 1}, Way{false, 1}, Way{true, 3}, Way{false, 8}}) {
            SCOPED_TRACE(testing::Message() << (way.wide ? "eight" : "four") << " at a time, " << way.threads
                                            << " threads");
            const int nipoint = set_up();
            const std::string want_line = " The best solution matches" + fmt_i(want.best, 3) + " of" +
                                          fmt_i(nipoint, 3) + " reflections, as follows:";
            use_wide_vectors(way.wide);
            use_calculation_threads(way.threads);
            GENUB(gi, nipoint, tol, ierr);
            EXPECT_EQ(ierr, 0);
            EXPECT_TRUE(contains(console(), want_line));
            EXPECT_EQ(std::memcmp(UBCOM.UB.data(), want_ub.data(), sizeof(float) * 9), 0);
        }
    }
};

TEST(TrialBasis, IsMakebasisToTheLastBit) {
    // B times triples of an oblique cell, pairs at every angle, parallel
    // and opposed ones and the zero triple among them.
    const float cell[6] = {41.3f, 7.17f, 103.9f, 85.3f, 99.6f, 95.4f};
    float b[9];
    CALCB(cell, b);
    std::vector<std::array<float, 3>> v;
    for (int h = -3; h <= 3; ++h)
        for (int k = -2; k <= 2; ++k)
            for (int l = -3; l <= 3; l += 2) {
                const float x[3] = {static_cast<float>(h), static_cast<float>(k * 7), static_cast<float>(l)};
                std::array<float, 3> bx{};
                MULTMV(b, x, bx.data());
                v.push_back(bx);
            }
    v.push_back({0.0f, 0.0f, 0.0f});
    for (const auto& a : v)
        for (const auto& c : v) {
            float want[9], got[9];
            MAKEBASIS(a.data(), c.data(), want);
            trial_basis(basis_vector_of(a.data()), basis_vector_of(c.data()), got);
            ASSERT_EQ(std::memcmp(want, got, sizeof want), 0)
                << a[0] << " " << a[1] << " " << a[2] << " / " << c[0] << " " << c[1] << " " << c[2];
        }
}

TEST_F(Indc, IndexesWithATrialCellUnderEitherRotationSense) {
    const float senses[][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, 1, -1}};
    for (const auto& p : senses) {
        SCOPED_TRACE(std::to_string(p[2]) + " " + std::to_string(p[3]));
        fresh();
        for (int i = 1; i <= 4; ++i) ANGCOM.PARITY(i) = p[i - 1];
        triclinic_list();

        line(" 2 2");  // text after the word is ignored
        EXPECT_EQ(console(), (std::vector<std::string>{ADVICE_1, ADVICE_2, " "}));
        EXPECT_EQ(FLOWCOM.PENDING_CMD, 31);
        EXPECT_EQ(env.win().prompt, TOL_PROMPT);

        env.win().clear_record();
        line("");
        const std::vector<std::string> out = console();
        ASSERT_EQ(out.size(), 6u + 8 + 3);
        EXPECT_EQ(out[0], " ");
        EXPECT_EQ(out[1], " The best solution matches  8 of  8 reflections, as follows:");
        EXPECT_EQ(out[3], "                                                           angular      calc");
        EXPECT_EQ(out[4], "    h    k    l    2theta     omega      chi      phi     deviation    2theta");
        EXPECT_EQ(out[6].substr(0, 15), "    1    2    3");
        EXPECT_EQ(out[6].size(), 77u);
        EXPECT_EQ(out[13].substr(0, 15), "    0   -3    2");
        EXPECT_EQ(out[14], MARK_CELL);
        EXPECT_EQ(out[15], MARK_ESD);
        EXPECT_EQ(out[16], " ");
        EXPECT_EQ(env.win().prompt, KEEP_PROMPT);
        EXPECT_EQ(FLOWCOM.PENDING_CMD, 31);
        // Indices as calculated (not rounded), for used and unused entries;
        // the matrix refined from them.
        expect_true_indices(0.05f);
        expect_ub(TRUE_UB, 2.0e-5f);
        EXPECT_EQ(saved_ub_lines().size(), 3u);

        env.win().clear_record();
        std::ofstream(env.dir() + "test.mat") << "\n";
        line(" yes");
        EXPECT_TRUE(console().empty());
        EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
        EXPECT_EQ(saved_ub_lines().size(), 3u);
        expect_ub(TRUE_UB, 2.0e-5f);
    }
}

TEST_F(Indc, AnswerNoRestoresMatrixAndAllIndices) {
    for (const char* answer : {"", "n", "  no"}) {
        SCOPED_TRACE(answer);
        fresh();
        triclinic_list();
        LISTCOM.IHLST(2, 3) = 0.5f;
        const Arr2<float, 3, NLST> indices = LISTCOM.IHLST;
        line("");
        line("1.0, 1.0");
        ASSERT_EQ(FLOWCOM.PENDING_CMD, 31);
        env.win().clear_record();
        std::ofstream(env.dir() + "test.mat") << "\n";

        line(answer);

        EXPECT_EQ(console(), (std::vector<std::string>{" ", RESTORED, MARK_CELL}));
        EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
        EXPECT_EQ(LISTCOM.IHLST, indices);
        EXPECT_EQ(UBCOM.UB(1, 1), 0.1f);
        EXPECT_EQ(UBCOM.UB(1, 2), 0.0f);
        EXPECT_NEAR(UBCOM.CELL(1), 10.0f, 1.0e-4);
        EXPECT_EQ(saved_ub_lines().size(), 3u);
    }
}

TEST_F(Indc, TooFewUsedEntries) {
    set_true_ub();
    add_indexed(1, 2, 3);
    add_indexed(2, -1, 1);
    add_indexed(-3, 0, 2, 0);
    line("");
    EXPECT_EQ(console(), (std::vector<std::string>{"Number of Reflections is too small for INDC"}));
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
}

TEST_F(Indc, ToleranceAnswers) {
    struct Case {
        const char* answer;
        bool indexed;  // else: search failed (or the prompt again)
        bool asked_again;
    };
    const Case cases[] = {
        {"0 0", true, false},     // a tolerance of 0 means 1.0
        {"0.5", true, false},     // 0.5 and 1.0
        {"1.5,2", true, false},
        {"-1", false, false},     // taken as typed: nothing can match
        {"abc", false, true},     // unreadable: the same prompt, nothing else
        {"1 x", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        fresh();
        triclinic_list();
        line("");
        env.win().clear_record();
        line(c.answer);
        const std::vector<std::string> out = console();
        if (c.asked_again) {
            EXPECT_TRUE(out.empty());
            EXPECT_EQ(FLOWCOM.PENDING_CMD, 31);
            EXPECT_EQ(env.win().prompt, TOL_PROMPT);
        } else if (c.indexed) {
            EXPECT_EQ(env.win().prompt, KEEP_PROMPT);
            expect_true_indices(0.05f);
        } else {
            EXPECT_EQ(out, (std::vector<std::string>{FAILED, TRY_CELL, " "}));
            EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
        }
    }
}

TEST_F(Indc, FailedSearchesPutTheMatrixBack) {
    struct Case {
        const char* name;
        std::vector<std::array<float, 4>> settings;
        float cell[6];
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"all within 20 degrees",
         {{10, 0, 10, 10}, {12, 0, 15, 20}, {14, 0, 20, 15}},
         {5.5f, 7.2f, 9.1f, 85, 100, 95},
         {"  Error in Picking Two Reflections - Job aborted.", FAILED, TRY_CELL, " "}},
        {"largest 2theta of the pair 0",
         {{0, 0, 10, 10}, {0, 0, 80, 20}, {14, 0, 20, 15}},
         {5.5f, 7.2f, 9.1f, 85, 100, 95},
         {" ", " Maximum 2Theta is ZERO.  Job aborted.", FAILED, TRY_CELL, " "}},
        {"trial cell whose 2theta values match none", {}, {1.5f, 1.5f, 1.5f, 90, 90, 90}, {FAILED, TRY_CELL, " "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        if (c.settings.empty()) {
            set_true_ub();
            for (const auto& h : TRUE_HKL) add_indexed(h[0], h[1], h[2]);
        }
        for (const auto& s : c.settings) add(0, 0, 0, s[0], s[1], s[2], s[3]);
        const Arr2<float, 3, NLST> indices = LISTCOM.IHLST;
        set_ub_tenth();
        const Arr2<float, 3, 3> ub = UBCOM.UB;
        set_cell(c.cell[0], c.cell[1], c.cell[2], c.cell[3], c.cell[4], c.cell[5]);

        run_indc_on_defaults();

        EXPECT_EQ(console(), c.lines);
        EXPECT_EQ(UBCOM.UB, ub);
        EXPECT_EQ(LISTCOM.IHLST, indices);
        EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
        EXPECT_TRUE(saved_ub_lines().empty());
    }
}

TEST_F(Indc, TriplesAreTriedInBoxOrder) {
    // Cubic 10 A cell: the first triple of the box that fits a reflection of
    // the (1 0 0) type is (1, 0, 0), and with it the first trial indexes all.
    const float cube[3][3] = {{0.0f, 0.0f, 0.1f}, {0.0f, 0.1f, 0.0f}, {-0.1f, 0.0f, 0.0f}};
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) UBCOM.UB(i, j) = cube[i - 1][j - 1];
    float t[9];
    turned(UBCOM.UB.data(), t);
    for (int k = 0; k < 9; ++k) UBCOM.UB.data()[k] = t[k];
    add_indexed(0, 0, -1);
    add_indexed(0, 1, 1);
    add_indexed(1, -2, 3);
    add_indexed(2, 1, 0);
    set_cell(10, 10, 10, 90, 90, 90);

    line("");
    line("");

    ASSERT_EQ(FLOWCOM.PENDING_CMD, 31);
    const float first[3] = {1, 0, 0};
    for (int k = 1; k <= 3; ++k) EXPECT_NEAR(LISTCOM.IHLST(k, 1), first[k - 1], 0.05f);
    // The others follow from it through a rotation of the cube.
    EXPECT_NEAR(std::fabs(LISTCOM.IHLST(1, 2)) + std::fabs(LISTCOM.IHLST(2, 2)) + std::fabs(LISTCOM.IHLST(3, 2)),
                2.0f, 0.1f);
}

// How many operations of the Laue group 2/m (b unique), or of -1 where not
// MONOCLINIC, take the indices TRUTH[0] to TRUTH[N - 1] to those the list's
// entries 1 to N hold (as INDC leaves them, unrounded, as LSQ rounds
// them): 1 where INDC found the crystal's indices.
template <class Truth>
int laue_fits(const Truth& truth, int n, bool monoclinic = true) {
    const float laue[4][3] = {{1, 1, 1}, {-1, -1, -1}, {-1, 1, -1}, {1, -1, 1}};
    int fitting = 0;
    for (int o = 0; o < (monoclinic ? 4 : 2); ++o) {
        bool all = true;
        for (int i = 1; i <= n; ++i)
            for (int k = 1; k <= 3; ++k)
                all = all && std::fabs(LISTCOM.IHLST(k, i) - laue[o][k - 1] * truth[i - 1][k - 1]) < 0.5f;
        if (all) ++fitting;
    }
    return fitting;
}

TEST_F(Indc, KeepsTheTrialThatFitsBestNotTheFirstThatIndexesAll) {
    set_up_one_band();

    line("");
    line("");

    ASSERT_EQ(env.win().prompt, KEEP_PROMPT);
    EXPECT_TRUE(contains(console(), " The best solution matches  4 of  4 reflections, as follows:"));
    // The true indices, or the same operation of the Laue group 2/m (b
    // unique) on all four.
    EXPECT_EQ(laue_fits(ONE_BAND_TRUE_HKL, 4), 1);
    // The cell refined from them is the crystal's.
    EXPECT_NEAR(UBCOM.CELL(4), 90.0f, 0.3f);
    EXPECT_NEAR(UBCOM.CELL(5), 103.0f, 0.3f);
}

TEST_F(Indc, APairOfOpposedReflectionsDoesNotEndTheSearch) {
    // Entries 1 and 2 are h and -h (their directions half a degree short of
    // opposed): the triples h and -h span no plane, so that trial is passed
    // over and the search goes on to the next pairs.
    set_true_ub();
    add_indexed(1, 2, 3);
    add_indexed(-1, -2, -3);
    LISTCOM.ANGLST(3, 2) += 0.5f;
    for (int i = 2; i < 8; ++i) add_indexed(TRUE_HKL[i][0], TRUE_HKL[i][1], TRUE_HKL[i][2]);
    set_ub_tenth();
    set_cell(5.53f, 7.17f, 9.14f, 85.3f, 99.6f, 95.4f);

    line("");
    line("");

    const std::vector<std::string> out = console();
    EXPECT_FALSE(contains(out, "  Singular matrix."));
    EXPECT_FALSE(contains(out, FAILED));
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 31);
    EXPECT_NEAR(LISTCOM.IHLST(1, 1), -LISTCOM.IHLST(1, 2), 0.1f);
}

TEST_F(Indc, OpposedTriplesGiveNoBasis) {
    set_cell(5.5f, 7.2f, 9.1f, 85, 100, 95);
    CALCB(UBCOM.CELL, UBCOM.B);
    set_true_ub();
    add_indexed(1, 2, 3);
    add_indexed(2, -1, 1);
    IPOINTCOM.IPOINT(1) = 1;
    IPOINTCOM.IPOINT(2) = 2;
    const float h[3] = {1, 2, 3}, minus_h[3] = {-1, -2, -3};
    int32_t ierr = 0;
    MAKEUB(h, minus_h, 1, 2, ierr);
    EXPECT_EQ(ierr, 1);
    EXPECT_EQ(console(), (std::vector<std::string>{"  Singular matrix."}));
}

TEST_F(Indc, LargeCellIsSearchedQuickly) {
    // Monoclinic, 40 x 45 x 52 A: index boxes of some 50 000 to 70 000
    // triples per pair.
    const float cell[6] = {40.0f, 45.0f, 52.0f, 90.0f, 103.0f, 90.0f};
    float b[9];
    CALCB(cell, b);
    turned(b, UBCOM.UB.data());
    const float hkl[][3] = {{12, -3, 7}, {-5, 14, 2}, {3, 6, -15}, {9, 9, 4}, {-11, 2, 10}, {4, -12, -6}};
    for (const auto& h : hkl) add_indexed(h[0], h[1], h[2]);
    set_ub_tenth();
    set_cell(40.05f, 44.95f, 52.04f, 90.0f, 103.03f, 90.0f);

    const auto t0 = std::chrono::steady_clock::now();
    line("");
    line("0.2 0.5");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    EXPECT_EQ(env.win().prompt, KEEP_PROMPT);
    for (int i = 1; i <= 6; ++i) {
        // Indexed up to the symmetry of the lattice (2/m): the same or the
        // negated k, l or h, l.
        float dev = 0.0f;
        for (int k = 1; k <= 3; ++k)
            dev = std::max(dev, std::fabs(std::fabs(LISTCOM.IHLST(k, i)) - std::fabs(hkl[i - 1][k - 1])));
        EXPECT_LT(dev, 0.1f) << i;
    }
    EXPECT_LT(seconds, 60.0);
}

// A search starts no helper threads where they gain nothing: on a program
// held to one processor, nor for boxes of a few thousand triples.
TEST_F(Indc, RunsOnItsCallersThreadAloneOnOneProcessorOrForASmallBox) {
    const int alone = most_threads_while([] {});
    ASSERT_GE(alone, 2);  // the caller's and the counter's
    struct Case {
        const char* name;
        bool large;  // the 40 A cell, else the triclinic one
        int held;    // processors, 0: all
    };
    const Case cases[] = {{"small box, every processor", false, 0}, {"large box, one processor", true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        if (c.large) {
            set_up_large_cell(LARGE_CELL_40);
        } else {
            triclinic_list();
        }
        std::optional<held_to_processors> hold;
        if (c.held != 0) hold.emplace(c.held);
        line("");
        EXPECT_EQ(most_threads_while([&] { line(""); }), alone);
        EXPECT_EQ(env.win().prompt, KEEP_PROMPT);
    }
}

}  // namespace
}  // namespace kelvor::test

namespace kelvor::test {
namespace {

// The search's trials, their order and its result as the search gives them
// when it takes one trial after the other from scratch: the best trial's
// report, line for line, for a list with a stray reflection (so that every
// trial is made) under two pairs of tolerances.
TEST_F(Indc, LargeCellTrialsAndResultStayAsTheyWere) {
    // Under both pairs the same trial: at 0.2 0.1 no longer the first that
    // indexes 8 but a later pair's with the same indices, which fits them
    // more closely; the narrower window of 0.3 0.05 leaves 0.056 and 0.079
    // out of its count.
    const auto report_of = [](const char* matches) {
        return std::vector<std::string>{
            " ",
            std::string(" The best solution matches") + matches + " of  9 reflections, as follows:",
            " ",
            "                                                           angular      calc",
            "    h    k    l    2theta     omega      chi      phi     deviation    2theta",
            " ",
            "   12   -3    7    15.142     0.000    17.708     8.682     0.000       15.13",
            "   -5   14    2    13.693     0.000    20.536   137.341     0.000       13.70",
            "    3    6  -15    12.975     0.000   -50.156   112.080     0.056       12.97",
            "    9    9    4    13.398     0.000    22.584    59.868     0.079       13.40",
            "  -11    2   10    12.611     0.000    39.660  -153.352     0.000       12.60",
            "    4  -12   -6    12.253     0.000   -36.935   -46.545     0.040       12.26",
            "   14    1   -2    14.418     0.000    -5.101    30.125     0.028       14.40",
            "   -2   -5   17    14.131     0.000    56.020   -57.826     0.044       14.12",
            "    9    6  -14    14.100     0.000   -41.200    77.700     2.283       14.06"};
    };
    struct Case {
        const char* tolerances;
        std::vector<std::string> report;
    };
    const Case cases[] = {{"0.2 0.1", report_of("  8")}, {"0.3 0.05", report_of("  6")}};
    for (const bool wide : {true, false})
        for (const Case& c : cases) {
            // Four reals at a time on one thread, eight on several.
            const unsigned threads = wide ? 5 : 1;
            SCOPED_TRACE(std::string(c.tolerances) + (wide ? ", eight at a time" : ", four at a time"));
            fresh();
            set_up_large_cell(LARGE_CELL_40);
            line("");
            env.win().clear_record();
            use_wide_vectors(wide);
            use_calculation_threads(threads);
            line(c.tolerances);
            std::vector<std::string> report;
            for (const std::string& l : console()) {
                if (l == MARK_CELL) break;
                report.push_back(l);
            }
            EXPECT_EQ(report, c.report);
        }
}

}  // namespace
}  // namespace kelvor::test

namespace kelvor::test {
namespace {

// What the search gives up early, and where it looks, must not change
// what it finds: its best trial is the one found by trying every pair of
// triples, for tolerances of the angle near the deviations of the best
// trial's reflections, on four or eight reals at a time.
TEST_F(Indc, FindsTheBestTrialOfTryingEveryPair) {
    struct Case {
        bool large;  // the 40 A list with its stray reflection, else the triclinic one
        float tol[2];
    };
    const Case cases[] = {{true, {0.05f, 0.03f}},  {true, {0.05f, 0.05f}}, {true, {0.05f, 0.065f}},
                          {true, {0.05f, 0.09f}},  {false, {1.0f, 0.02f}}, {false, {1.0f, 0.2f}},
                          {false, {0.5f, 1.0f}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.tol[0]) + " " + std::to_string(c.tol[1]));
        const auto set_up = [&] {
            fresh();
            if (c.large) {
                set_up_large_cell(LARGE_CELL_40);
            } else {
                triclinic_list();
            }
            int nipoint = 0;
            for (int i = 1; i <= LISTCOM.NREFLN; ++i)
                if (LISTCOM.IUSE(i) != 0) IPOINTCOM.IPOINT(++nipoint) = i;
            return nipoint;
        };
        const int nipoint = set_up();
        const Arr2<float, 3, 3> gi = trial_metric();
        const scratch_best want = search_from_scratch(gi, nipoint, c.tol, true);
        ASSERT_GT(want.best, 0);
        expect_search_finds(want, set_up, gi, c.tol);
    }
}

// Lists that reach far in 2theta, in no order of 2theta, each with a stray
// reflection that no trial indexing the others indexes as well, so that
// every pair is tried: the search, which gives a trial up on the
// reflections least likely to fit first, finds the very trial that making
// and scoring every trial from scratch finds.  A 20 A crystal keeps the
// trials from scratch to seconds.
TEST_F(Indc, FarReachingListsFindTheTrialOfTheSearchFromScratch) {
    const large_cell_case base = {
        {20.0f, 18.4f, 20.8f, 90.0f, 97.5f, 90.0f},
        {20.01f, 18.39f, 20.82f, 90.0f, 97.55f, 90.0f},
        0,
        {},
        {21.5f, 0.0f, 33.7f, -121.4f},
    };
    const float tol[2] = {1.0f, 0.2f};
    for (const uint64_t seed : {1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(seed);
        const large_cell_case c = far_reaching_case(base, seed, 6, 30.0f);
        const auto set_up = [&] {
            fresh();
            set_up_large_cell(c);
            for (int i = 1; i <= LISTCOM.NREFLN; ++i) IPOINTCOM.IPOINT(i) = i;
            return LISTCOM.NREFLN;
        };
        const int nipoint = set_up();
        const Arr2<float, 3, 3> gi = trial_metric();
        const scratch_best want = search_from_scratch(gi, nipoint, tol);
        ASSERT_EQ(want.best, nipoint - 1);
        expect_search_finds(want, set_up, gi, tol);
    }
}

// The pairs are searched smallest first, but past its first four pairs no
// reflection takes part in more than about half of them.  A spot at 6
// degrees 2theta beside eleven reflections at 14 to 28 makes the smallest
// pair with each of them: taken by size alone, all eleven of its pairs
// came first, so that a search of a large cell spent minutes on the spot
// before two of the crystal's reflections came together; now its first
// four come first, as before, and it holds about half of the first
// eleven.  Every pair comes once.
TEST_F(Indc, ASpotAtTheLowestTwoThetaGivesWayToPairsNotYetTried) {
    fresh();
    add(0, 0, 0, 6.0f, 0.0f, 10.0f, 0.0f);
    for (int j = 0; j < 11; ++j)
        add(0, 0, 0, 14.0f + 1.4f * static_cast<float>(j), 0.0f, -70.0f + 13.0f * static_cast<float>(j),
            std::fmod(97.0f * static_cast<float>(j + 1), 360.0f) - 180.0f);
    for (int i = 1; i <= LISTCOM.NREFLN; ++i) IPOINTCOM.IPOINT(i) = i;
    const int n = LISTCOM.NREFLN;
    const std::vector<indexing::reflection_pair> turn = indexing::pairs_in_turn(n, 1);
    ASSERT_EQ(turn.size(), static_cast<size_t>(n * (n - 1) / 2));  // every pair far enough apart
    std::vector<std::pair<int, int>> seen;
    for (const auto& p : turn) seen.emplace_back(p.n1, p.n2);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
    for (int k = 0; k < 4; ++k) {  // a reflection's first four pairs by size alone
        EXPECT_EQ(turn[static_cast<size_t>(k)].n1, 1) << k;
        EXPECT_EQ(turn[static_cast<size_t>(k)].n2, k + 2) << k;
    }
    int with_spot = 0;
    for (int k = 0; k < n - 1; ++k) with_spot += turn[static_cast<size_t>(k)].n1 == 1;
    EXPECT_LE(2 * with_spot, n) << with_spot << " of the first " << n - 1 << " pairs";
}

// Once the best trial misses a single reflection, the search leaves out the
// triples with which no trial can index the reflection they stand for; the
// trial of a later pair that indexes every reflection must still be found.
// Two reflections are turned a little off their settings, so that the first
// pairs' best trials miss one reflection and only a later pair's trial
// indexes them all, and the 2theta window is wide beside the spacing of the
// cell's indices, so that the lists lose many triples.
TEST_F(Indc, LeavingOutTriplesKeepsTheTrialThatIndexesEveryReflection) {
    const large_cell_case small_cell = {
        {15.0f, 13.0f, 17.0f, 90.0f, 97.5f, 90.0f},
        {15.01f, 12.99f, 17.02f, 90.0f, 97.55f, 90.0f},
        5,
        {{7, -3, 4}, {-2, 8, 1}, {1, 4, -8}, {6, 5, 2}, {-7, 1, 5}},
        {0.0f, 0.0f, 0.0f, 0.0f},
    };
    const float tol[2] = {1.2f, 0.2f};
    const auto set_up = [&] {
        fresh();
        set_up_large_cell(small_cell);
        LISTCOM.ANGLST(4, 1) += 0.15f;  // phi of the first
        LISTCOM.ANGLST(3, 2) += 0.2f;   // chi of the second
        for (int i = 1; i <= LISTCOM.NREFLN; ++i) IPOINTCOM.IPOINT(i) = i;
        return LISTCOM.NREFLN;
    };
    const int nipoint = set_up();
    const Arr2<float, 3, 3> gi = trial_metric();
    const scratch_best want = search_from_scratch(gi, nipoint, tol, true);
    ASSERT_EQ(want.best, nipoint);
    ASSERT_EQ(want.best_before, nipoint - 1);
    expect_search_finds(want, set_up, gi, tol);
}

}  // namespace
}  // namespace kelvor::test

namespace kelvor::test {
namespace {

// Trials that index as many reflections are ranked by the misfits of their
// 2theta as well as of their directions: three reflections of one band,
// whose directions a wrong indexing fits within 0.19 degrees while its
// 2theta misses by up to a degree, and a trial cell 0.3 % off.  The true
// indices, with every calculated 2theta within 0.2 degrees of the observed.
TEST_F(Indc, TrialsAreRankedByTheirTwoThetaToo) {
    set_up_for_indexing();
    for (const auto& a : ONE_BAND_3_SETTINGS) add_used_setting(a);
    set_trial_cell(ONE_BAND_3_TRIAL.data());

    run_indc_on_defaults();

    ASSERT_EQ(env.win().prompt, KEEP_PROMPT);
    const std::vector<std::string> out = console();
    ASSERT_TRUE(contains(out, " The best solution matches  3 of  3 reflections, as follows:"));
    EXPECT_EQ(laue_fits(ONE_BAND_3_TRUE_HKL, 3), 1);
    // The report's rows: observed 2theta in columns 16-25, calculated in
    // 68-77.
    int rows = 0;
    for (const std::string& l : out) {
        if (l.size() != 77u || l.find("2theta") != std::string::npos) continue;
        ++rows;
        EXPECT_NEAR(std::stof(l.substr(15, 10)), std::stof(l.substr(67, 10)), 0.2f) << l;
    }
    EXPECT_EQ(rows, 3);
    // The wrong indexing misses 2theta by far more than centring would.
    EXPECT_FALSE(contains(out, AMBIGUOUS));
}

// Where another indexing fits the reflections as closely (within what
// centring leaves each angle off) and they do not confirm the best, the
// report says the choice is ambiguous: an orthorhombic crystal of 12 x
// 12.03 x 17 A and five reflections, which fit the indices with a and b
// swapped nearly as well (the refinement still tells a from b).  Not where the other indexing is the kept one under an
// operation that keeps the trial cell's metric within what centring
// leaves each angle off: a tetragonal crystal typed with b 0.004 A longer,
// whose four-fold gives the other; a monoclinic one typed with alpha and
// gamma 0.01 degrees off 90, whose two-fold (-h, k, -l) does.
TEST_F(Indc, ATieOfTwoIndexingsIsReportedAmbiguous) {
    struct Case {
        cell6 crystal, trial;
        int count;
        uint64_t seed;
        bool ambiguous;
    };
    const Case cases[] = {
        {{12.0f, 12.03f, 17.0f, 90.0f, 90.0f, 90.0f}, {12.0f, 12.03f, 17.0f, 90.0f, 90.0f, 90.0f}, 5, 3, true},
        {{12.0f, 12.0f, 17.0f, 90.0f, 90.0f, 90.0f}, {12.0f, 12.004f, 17.0f, 90.0f, 90.0f, 90.0f}, 5, 1, false},
        {{9.0f, 11.0f, 13.0f, 90.0f, 104.0f, 90.0f}, {9.0f, 11.0f, 13.0f, 90.01f, 104.0f, 89.99f}, 7, 2, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.trial[1] << " " << k.trial[4]);
        fresh();
        centred_list c = centred_reflections(k.crystal, 0.0, k.count, k.seed);
        c.trial = k.trial;
        set_up_centred(c);

        run_indc_on_defaults();

        ASSERT_EQ(env.win().prompt, KEEP_PROMPT);
        const std::vector<std::string> out = console();
        const auto at = std::find(out.begin(), out.end(), AMBIGUOUS);
        if (!k.ambiguous || at == out.end()) {
            EXPECT_EQ(at != out.end(), k.ambiguous);
            continue;
        }
        // After the table, before the refined cell.
        EXPECT_EQ(at - out.begin(), 6 + k.count);
        EXPECT_EQ(*(at + 1), MARK_CELL);
        EXPECT_LE(AMBIGUOUS.size(), 80u);
        EXPECT_NEAR(UBCOM.CELL(2) - UBCOM.CELL(1), 0.03f, 0.01f);
    }
}

// The refinement after the search takes the indices the report printed,
// also where a reflection lies half-way between two: a stray ninth
// reflection at (2, 1/2, 1) of the best trial's matrix, placed where the
// report's calculation (from its direction and 2theta) and the one from
// its setting's angles round k apart.  Every used entry's list indices
// round to those of its report row.
TEST_F(Indc, TheListHoldsTheIndicesTheReportPrinted) {
    const float tol[2] = {1.0f, 1.0f};
    triclinic_list();
    for (int i = 1; i <= 8; ++i) IPOINTCOM.IPOINT(i) = i;
    int32_t ierr = 0;
    GENUB(trial_metric(), 8, tol, ierr);
    ASSERT_EQ(ierr, 0);
    const Arr2<float, 3, 3> best = UBCOM.UB;
    float inv[9], det = 0.0f;
    MINV(best.data(), inv, 3, 3, det, ierr);

    // The k of the report's calculation and of HCALC at (2, 0.5 + t, 1).
    std::optional<std::array<float, 4>> stray;
    for (int step = -400; step <= 400 && !stray; ++step) {
        UBCOM.UB = best;
        add_indexed(2.0f, 0.5f + 1.0e-6f * static_cast<float>(step), 1.0f);
        const int e = LISTCOM.NREFLN--;
        const std::array<float, 4> a = {LISTCOM.ANGLST(1, e), LISTCOM.ANGLST(2, e), LISTCOM.ANGLST(3, e),
                                        LISTCOM.ANGLST(4, e)};
        float u[3], x[3], h[3];
        ICALCH(a.data(), u);
        const float d = WAVECOM.WAVEL1 / (2.0f * std::sin(a[0] / 2.0f / 57.295f));
        MULTMV(inv, u, x);
        HCALC(LISTCOM.ANGLST.col(e), h);
        if (nearest_index(x[1] / d) != nearest_index(h[1])) stray = a;
    }
    ASSERT_TRUE(stray.has_value());

    fresh();
    triclinic_list();
    add_used_setting(stray->data());
    run_indc_on_defaults();

    ASSERT_EQ(env.win().prompt, KEEP_PROMPT);
    const std::vector<std::string> out = console();
    ASSERT_TRUE(contains(out, " The best solution matches  8 of  9 reflections, as follows:"));
    const int used[9] = {1, 2, 3, 4, 5, 6, 7, 8, 10};
    int row = 0;
    for (const std::string& l : out) {
        if (l.size() != 77u || l.find("2theta") != std::string::npos) continue;
        ASSERT_LT(row, 9);
        const int entry = used[row++];
        for (int k = 1; k <= 3; ++k)
            EXPECT_EQ(std::stoi(l.substr(static_cast<size_t>(5 * (k - 1)), 5)),
                      static_cast<int>(nearest_index(LISTCOM.IHLST(k, entry))))
                << "entry " << entry << ": " << l;
    }
    EXPECT_EQ(row, 9);
}

// Ten reflections of one band of a 25 A cell (P 1 21/c 1, 10.2 x 14.5 x
// 25.0 A, beta 95.3), all with h = 3, as a search's box may give them: their
// indices lie in one plane, where least squares fits (-h, -k, l + 1) as
// closely as the true ones, with another beta.  The reflections cannot
// decide by confirming the indices; the closer fit decides: the true
// indices, none of the report's deviations above 0.2 degrees (the wrong
// ones leave up to 0.37).
TEST_F(Indc, ReflectionsInOnePlaneOfIndicesConfirmNothing) {
    const cell6 crystal = {10.2f, 14.5f, 25.0f, 90.0f, 95.3f, 90.0f};
    struct Case {
        double off;
        uint64_t seed;
    };
    for (const Case k : {Case{0.0, 3}, Case{0.003, 3}, Case{0.0, 8}, Case{0.003, 8}}) {
        SCOPED_TRACE(testing::Message() << k.off << " off, seed " << k.seed);
        fresh();
        const centred_list c = centred_reflections(crystal, k.off, 10, k.seed, 0.02, 12.0, 15.0, 3);
        set_up_centred(c);

        run_indc_on_defaults();

        ASSERT_EQ(env.win().prompt, KEEP_PROMPT);
        const std::vector<std::string> out = console();
        EXPECT_EQ(laue_fits(c.hkl, 10), 1);
        // The report's deviations, columns 56-65.
        for (const std::string& l : out) {
            if (l.size() != 77u || l.find("2theta") != std::string::npos) continue;
            EXPECT_LE(std::stof(l.substr(55, 10)), 0.2f) << l;
        }
        EXPECT_NEAR(UBCOM.CELL(5), 95.3f, 0.5f);
    }
}

}  // namespace
}  // namespace kelvor::test

namespace kelvor::test {
namespace {

// The reflections confirm an indexing when the matrix least squares fits to
// all of them leaves them within 0.08 degrees (rms of the deviations and
// 2theta misfits) with a cell that agrees with the trial cell, and they
// are ten at the least.  Over the benchmark's grid of centred lists (cells
// of 10 to 60 A and a triclinic one, 10 to 35 reflections, each angle 0.02
// degrees off, trial cells exact to 1 % off, three pairs of tolerances)
// the search kept a trial of the true indices that indexed every
// reflection 180 times: they left 0.028-0.043 degrees and were confirmed
// every time.  It kept 255 wrong ones that indexed every reflection on the
// way: they left 0.29 degrees at the least, and none was.
TEST(IndexingConfirmed, TrueIndicesOfTenOrMoreReflections) {
    Env env;
    const centred_list c = centred_reflections(monoclinic_cell(25.0f), 0.003, 17, 59217);
    set_up_centred(c);
    const auto confirmed = [&](int n, const std::vector<std::array<float, 3>>& h, const cell6& trial) {
        for (int i = 1; i <= n; ++i) IPOINTCOM.IPOINT(i) = i;
        std::vector<indexing::observed_reflection> observed;
        for (int i = 1; i <= n; ++i) observed.push_back(indexing::observe(i));
        indexing::trial_indexing ix;
        ix.h.assign(h.begin(), h.begin() + n);
        ix.indexed.assign(static_cast<size_t>(n), 1);
        Arr2<float, 3, 3> gi;
        float det = 0.0f;
        METR(trial.data(), gi, det);
        return indexing::indexing_confirmed(observed, ix, gi);
    };
    EXPECT_TRUE(confirmed(17, c.hkl, c.trial));
    EXPECT_TRUE(confirmed(10, c.hkl, c.trial));
    // Too few to tell a wrong indexing from the true one.
    EXPECT_FALSE(confirmed(9, c.hkl, c.trial));
    // One index one off.
    std::vector<std::array<float, 3>> one_off = c.hkl;
    one_off[4][1] += 1.0f;
    EXPECT_FALSE(confirmed(17, one_off, c.trial));
    // All indices under an operation that is no symmetry of the lattice:
    // a cell of a and c swapped fits, and does not agree with the trial's.
    std::vector<std::array<float, 3>> swapped = c.hkl;
    for (auto& h : swapped) std::swap(h[0], h[2]);
    EXPECT_FALSE(confirmed(17, swapped, c.trial));
    // The true indices under a trial cell 10 % off.
    EXPECT_FALSE(confirmed(17, c.hkl, trial_cell_off(c.cell, 0.1)));
    // Indices with nothing to do with the reflections.
    seeded_draws draw(7);
    std::vector<std::array<float, 3>> drawn = c.hkl;
    for (auto& h : drawn)
        for (float& x : h) x = static_cast<float>(draw.whole(12));
    EXPECT_FALSE(confirmed(17, drawn, c.trial));
}

// The limit follows the centring noise the list shows (each omega's
// distance from 0 in bisecting settings): centring 0.05 degrees off leaves
// the true indices of 17 and 35 reflections of a 60 A cell some 0.1
// degrees off after least squares, past a fixed 0.08, and they confirm
// them; one index one off (0.17-0.3 degrees rms, that reflection a degree
// or more), or a and c swapped, still confirm nothing.
TEST(IndexingConfirmed, FollowsTheCentringNoiseTheListShows) {
    Env env;
    struct Case {
        double noise;
        int count;
        uint64_t seed;
    };
    for (const Case k : {Case{0.02, 17, 61}, Case{0.05, 17, 61}, Case{0.05, 35, 62}, Case{0.05, 35, 63}}) {
        SCOPED_TRACE(testing::Message() << k.noise << " noise, " << k.count << " reflections");
        const centred_list c = centred_reflections(monoclinic_cell(60.0f), 0.003, k.count, k.seed, k.noise);
        set_up_centred(c);
        std::vector<indexing::observed_reflection> observed;
        for (int i = 1; i <= k.count; ++i) {
            IPOINTCOM.IPOINT(i) = i;
            observed.push_back(indexing::observe(i));
        }
        Arr2<float, 3, 3> gi;
        float det = 0.0f;
        METR(c.trial.data(), gi, det);
        const auto confirmed = [&](const std::vector<std::array<float, 3>>& h) {
            indexing::trial_indexing ix;
            ix.h = h;
            ix.indexed.assign(h.size(), 1);
            return indexing::indexing_confirmed(observed, ix, gi);
        };
        EXPECT_TRUE(confirmed(c.hkl));
        std::vector<std::array<float, 3>> one_off = c.hkl;
        one_off[4][1] += 1.0f;
        EXPECT_FALSE(confirmed(one_off));
        std::vector<std::array<float, 3>> swapped = c.hkl;
        for (auto& h : swapped) std::swap(h[0], h[2]);
        EXPECT_FALSE(confirmed(swapped));
    }
}

// A list of more than 15 reflections may hold one or two stray spots (an
// ice-ring spot, a twin's), none of the crystal's reflections: the others
// confirm the crystal's indices whether the trial missed the spots or took
// them in under the indices nearest to them (a degree or more off), and
// the confirmation leaves them out.  Not where the list is too short to
// tell (15 with the spot), nor with three spots, nor where a reflection
// left out is one of the crystal's that the fitted matrix indexes.  Over
// the benchmark's 19 lists with spots (40 to 100 A) the search confirmed
// the crystal's indices, its spots left out, in every one; over its grid of
// 318 lists without spots it confirmed no wrong indexing and left no
// reflection of the crystal out (it kept the crystal's indices in the same
// lists as the build before).
TEST(IndexingConfirmed, LeavesOutOneOrTwoStraySpots) {
    Env env;
    using kind = stray_kind;
    struct Case {
        const char* name;
        int count;
        std::vector<kind> kinds;
        bool taken_in;  // the spots indexed under their nearest indices
        bool confirmed;
    };
    const Case cases[] = {
        {"an ice spot missed", 17, {kind::ice}, false, true},
        {"an ice and a twin spot taken in", 17, {kind::ice, kind::twin}, true, true},
        {"a twin spot taken in", 35, {kind::twin}, true, true},
        {"15 with an ice spot", 14, {kind::ice}, false, false},
        {"three spots", 17, {kind::ice, kind::twin, kind::ice}, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        centred_list c = centred_reflections(monoclinic_cell(60.0f), 0.003, k.count, 61);
        add_strays(c, k.kinds, 6801);
        std::vector<std::array<float, 3>> nearest = c.hkl;
        for (size_t i = 0; i < c.settings.size(); ++i) {
            float a[4], h[3];
            std::copy(c.settings[i].begin(), c.settings[i].end(), a);
            HCALC(a, h);
            for (int m = 0; m < 3; ++m) nearest[i][static_cast<size_t>(m)] = std::round(h[m]);
        }
        set_up_centred(c);
        const int n = LISTCOM.NREFLN;
        std::vector<indexing::observed_reflection> observed;
        for (int i = 1; i <= n; ++i) {
            IPOINTCOM.IPOINT(i) = i;
            observed.push_back(indexing::observe(i));
        }
        Arr2<float, 3, 3> gi;
        float det = 0.0f;
        METR(c.trial.data(), gi, det);
        indexing::trial_indexing ix;
        ix.h = c.hkl;
        ix.indexed.assign(static_cast<size_t>(n), 1);
        for (size_t i = 0; i < c.stray.size(); ++i)
            if (c.stray[i]) {
                ix.h[i] = nearest[i];
                ix.indexed[i] = k.taken_in ? 1 : 0;
            }
        std::vector<uint8_t> kept;
        EXPECT_EQ(indexing::indexing_confirmed(observed, ix, gi, kept), k.confirmed);
        if (k.confirmed) {
            for (size_t i = 0; i < c.stray.size(); ++i) EXPECT_EQ(kept[i], c.stray[i] ? 0 : 1) << i;
        }
        if (k.confirmed && !k.taken_in) {
            // A crystal's reflection left out with the spot: the fitted
            // matrix indexes it, so the trial was wrong there.
            indexing::trial_indexing missing_one = ix;
            missing_one.indexed[c.stray[0] ? 1 : 0] = 0;
            EXPECT_FALSE(indexing::indexing_confirmed(observed, missing_one, gi));
        }
    }
}

// A trial whose indices the reflections confirm outranks one whose they do
// not, however much closer that one fits (a trial cell 0.3-1 % off leaves
// the trial of the true indices of a 100 A cell fitting its reflections
// 0.2 degrees rms or worse, wrong ones 0.17), and however many more that
// one indexes (it takes in stray spots the confirmed one leaves out).  Of
// two confirmed trials, or two unconfirmed, the count comes first, then
// the fit.
TEST(TrialRanking, AConfirmedIndexingOutranksCloserFits) {
    struct Case {
        const char* name;
        int matches, kept_matches;
        double rms, kept_rms;
        bool confirmed, kept_confirmed, own_indexed, better;
    };
    const Case cases[] = {
        {"confirmed, looser", 10, 10, 0.198, 0.175, true, false, true, true},
        {"confirmed, not its own as it put them", 10, 10, 0.3, 0.175, true, false, false, true},
        {"closer, the kept one confirmed", 10, 10, 0.02, 0.198, false, true, true, false},
        {"both confirmed, closer", 10, 10, 0.03, 0.04, true, true, true, true},
        {"both confirmed, looser", 10, 10, 0.05, 0.04, true, true, true, false},
        {"more reflections", 10, 9, 0.5, 0.01, false, false, true, true},
        {"confirmed without a stray spot, fewer", 17, 18, 0.05, 0.4, true, false, true, true},
        {"more, the kept one confirmed without two spots", 19, 17, 0.3, 0.05, false, true, true, false},
        {"both confirmed, one spot fewer left out", 18, 17, 0.06, 0.05, true, true, true, true},
        {"neither confirmed, closer", 10, 10, 0.1, 0.2, false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto fit = [](int matches, double rms, bool confirmed, bool own) {
            indexing::trial_fit f;
            f.matches = matches;
            f.squares = matches * rms * rms;
            f.confirmed = confirmed;
            f.own_indexed = own;
            return f;
        };
        EXPECT_EQ(indexing::fits_better(fit(c.matches, c.rms, c.confirmed, c.own_indexed),
                                        fit(c.kept_matches, c.kept_rms, c.kept_confirmed, true)),
                  c.better);
    }
}

}  // namespace
}  // namespace kelvor::test

namespace kelvor::test {
namespace {

// Lists as a search and centring give them (centred_reflections), typed
// tolerances, and the crystal's indices found where today's search kept a
// wrong indexing: a wrong trial that indexes all ten reflections comes
// first and fits them more closely than the true one does under a trial
// cell 1 % off, which the reflections confirm once it comes (40 A); six
// reflections, where a wrong indexing fits the directions as closely but
// misses 2theta (25 A).
TEST_F(Indc, CentredListsGiveTheCrystalsIndices) {
    struct Case {
        float length;
        int count;
        double off;
        const char* tolerances;
        uint64_t seed;
    };
    const Case cases[] = {{40.0f, 10, 0.01, "", 59310}, {25.0f, 6, 0.01, "", 59206}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.length << " A, " << k.count << " reflections");
        fresh();
        const centred_list c = centred_reflections(monoclinic_cell(k.length), k.off, k.count, k.seed);
        set_up_centred(c);
        line("");
        line(k.tolerances);
        ASSERT_EQ(env.win().prompt, KEEP_PROMPT);
        EXPECT_EQ(laue_fits(c.hkl, k.count), 1);
    }
}

// Where the reflections confirm the best trial the search ends there, and
// it is the trial that making every trial from scratch ends on; where too
// few reflections confirm nothing, or centring left them too far off for
// the least-squares fit to confirm the true indices (0.08 degrees on each
// angle, past what the limit follows), every pair is tried, the best
// trial's misfits narrowing the search: the same trial.  So too with stray
// spots, which the trial the others confirm leaves out.
TEST_F(Indc, CentredListsFindTheTrialOfTheSearchFromScratch) {
    struct Case {
        float length;
        int count;
        double off;
        double noise;
        float tol[2];
        bool confirmed;
        std::vector<stray_kind> kinds = {};
    };
    const Case cases[] = {{12.0f, 12, 0.01, 0.02, {1.0f, 1.0f}, true},
                          {12.0f, 12, 0.003, 0.02, {1.0f, 0.2f}, true},
                          {10.0f, 10, 0.003, 0.08, {1.0f, 1.0f}, false},
                          {12.0f, 6, 0.003, 0.02, {1.0f, 1.0f}, false},
                          {12.0f, 6, 0.0, 0.02, {1.0f, 0.2f}, false},
                          {12.0f, 17, 0.003, 0.02, {1.0f, 0.2f}, true, {stray_kind::ice}},
                          {12.0f, 17, 0.01, 0.02, {1.0f, 1.0f}, true, {stray_kind::ice, stray_kind::twin}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.count << " reflections, " << k.off << " off, noise " << k.noise
                                        << ", " << k.tol[0] << " " << k.tol[1] << ", " << k.kinds.size() << " spots");
        const auto set_up = [&] {
            fresh();
            centred_list c = centred_reflections(monoclinic_cell(k.length), k.off, k.count, 59, k.noise);
            if (!k.kinds.empty()) add_strays(c, k.kinds, 6802);
            set_up_centred(c);
            for (int i = 1; i <= LISTCOM.NREFLN; ++i) IPOINTCOM.IPOINT(i) = i;
            return LISTCOM.NREFLN;
        };
        const int nipoint = set_up();
        const Arr2<float, 3, 3> gi = trial_metric();
        const scratch_best want = search_from_scratch(gi, nipoint, k.tol);
        ASSERT_EQ(want.best, nipoint - static_cast<int>(k.kinds.size()));
        EXPECT_EQ(want.kept.confirmed, k.confirmed);
        expect_search_finds(want, set_up, gi, k.tol);
    }
}

// Stray spots beside the crystal's reflections, typed in as an operator
// would: the crystal's indices are kept for all its reflections, the
// report names the spots' list entries, and after Y they are out of use
// (out of the refinement and of the experiment saved); after N everything
// is as before INDC, the spots in use again.  A half-wavelength spot lies
// where the crystal's 2h 2k 2l does: it is indexed so and stays in use.
// The build before kept a trial that took the spots in, with none of the
// crystal's indices, in each list with an ice or twin spot.
TEST_F(Indc, StraySpotsAreLeftOutAndTheCrystalsIndicesKept) {
    using kind = stray_kind;
    struct Case {
        float length;
        int count;
        double off;
        std::vector<kind> kinds;
        uint64_t seed, stray_seed;
        const char* answer;
    };
    const Case cases[] = {
        {60.0f, 17, 0.0, {kind::ice}, 59417, 68002, "N"},
        {60.0f, 17, 0.0, {kind::ice}, 59417, 68002, "Y"},
        {40.0f, 17, 0.003, {kind::ice, kind::twin}, 68217, 68009, "Y"},
        {50.0f, 17, 0.0, {kind::twin, kind::twin}, 68317, 68011, "Y"},
        {50.0f, 25, 0.003, {kind::half_wavelength, kind::half_wavelength}, 68325, 68012, "Y"},
    };
    const float laue[4][3] = {{1, 1, 1}, {-1, -1, -1}, {-1, 1, -1}, {1, -1, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.length << " A, " << k.count << " reflections and " << k.kinds.size()
                                        << " spots, " << k.answer);
        fresh();
        centred_list c = centred_reflections(monoclinic_cell(k.length), k.off, k.count, k.seed);
        add_strays(c, k.kinds, k.stray_seed);
        set_up_centred(c);
        const Arr2<float, 3, NLST> indices_before = LISTCOM.IHLST;
        line("");
        line("");
        ASSERT_EQ(env.win().prompt, KEEP_PROMPT);
        std::vector<int> spots;
        for (size_t i = 0; i < c.stray.size(); ++i)
            if (c.stray[i]) spots.push_back(static_cast<int>(i) + 1);
        bool named = false;
        for (const std::string& l : console())
            if (l.find("Not indexed") != std::string::npos) named = true;
        if (spots.empty()) {
            EXPECT_FALSE(named);
        } else {
            Line want(" Not indexed (stray spot), left out of the refinement: list entr");
            want.a(spots.size() == 1 ? "y" : "ies");
            for (const int i : spots) want.i(i, 4);
            EXPECT_TRUE(contains(console(), want.str()));
        }
        line(k.answer);
        if (std::string(k.answer) == "N") {
            for (int i = 1; i <= LISTCOM.NREFLN; ++i) {
                EXPECT_EQ(LISTCOM.IUSE(i), 1) << i;
                for (int m = 1; m <= 3; ++m) EXPECT_EQ(LISTCOM.IHLST(m, i), indices_before(m, i)) << i;
            }
            continue;
        }
        int fitting = 0;
        for (const auto& op : laue) {
            bool all = true;
            for (size_t i = 0; i < c.hkl.size(); ++i)
                for (int m = 0; m < 3 && !c.stray[i]; ++m)
                    all = all && std::fabs(LISTCOM.IHLST(m + 1, static_cast<int>(i) + 1) - op[m] * c.hkl[i][m]) < 0.5f;
            fitting += all ? 1 : 0;
        }
        EXPECT_EQ(fitting, 1);
        for (size_t i = 0; i < c.stray.size(); ++i) EXPECT_EQ(LISTCOM.IUSE(static_cast<int>(i) + 1), c.stray[i] ? 0 : 1) << i;
        // The refinement without the spots gives the crystal's cell.
        for (int i = 1; i <= 3; ++i) EXPECT_NEAR(UBCOM.CELL(i), c.cell[static_cast<size_t>(i - 1)], 0.002f * k.length) << i;
        EXPECT_NEAR(UBCOM.CELL(5), 102.3f, 0.05f);
    }
}

// The list's indices of the crystal's reflections of C (the spots passed
// over) are its true ones under one operation of the Laue group (2/m with
// b unique, or -1).
bool crystals_indices_kept(const centred_list& c, bool monoclinic) {
    const float laue[4][3] = {{1, 1, 1}, {-1, -1, -1}, {-1, 1, -1}, {1, -1, 1}};
    for (int o = 0; o < (monoclinic ? 4 : 2); ++o) {
        bool all = true;
        for (size_t i = 0; i < c.hkl.size(); ++i)
            for (int m = 0; m < 3 && !c.stray[i]; ++m)
                all = all && std::fabs(LISTCOM.IHLST(m + 1, static_cast<int>(i) + 1) - laue[o][m] * c.hkl[i][m]) < 0.5f;
        if (all) return true;
    }
    return false;
}

const std::string NOT_CONFIRMED = " The reflections do not confirm this indexing";

// More outliers than the build before could leave out: three stray spots
// among 25 reflections of a 40 A cell, two among 16 of a triclinic one (30
// to 37 A), two spots and a reflection centred 0.54 degrees off among 23 of
// the 40 A cell.  INDC keeps the crystal's indices, or says under the
// table that the reflections do not confirm the indexing it offers, and
// how far off least squares leaves them under its indices (more than 0.3
// degrees root mean square here; the crystal's indices leave them within
// the centring noise).  The build before offered a wrong
// indexing in each of these lists and said nothing.  Over the benchmark's
// 44 lists with more outliers ("indc outliers", three spots among 16 to 25,
// two among 16, two spots and a badly centred reflection among 22 to 27)
// the build before kept a wrong indexing, or the spots in use, in all 44
// and said nothing; now 28 keep the crystal's indices with the spots out of
// use and the 16 others say that the reflections do not confirm the
// indexing.  The line never came where the crystal's indices were kept
// over the benchmark's grid of lists without outliers.
TEST_F(Indc, AnIndexingTheReflectionsDoNotConfirmIsSaidToBe) {
    using kind = stray_kind;
    struct Case {
        const char* name;
        cell6 cell;
        bool monoclinic;
        int count;
        std::vector<kind> kinds;
        bool badly;  // the crystal's reflection 4 centred 0.54 degrees off
        uint64_t seed, stray_seed;
    };
    const Case cases[] = {
        {"40 A, 22 + 3 spots", monoclinic_cell(40.0f), true, 22, {kind::ice, kind::twin, kind::ice}, false, 76122, 76524},
        {"triclinic, 14 + 2 spots", TRICLINIC_CELL, false, 14, {kind::ice, kind::twin}, false, 76114, 76536},
        {"40 A, 21 + 2 spots + 1 badly centred", monoclinic_cell(40.0f), true, 21, {kind::ice, kind::ice}, true, 76713,
         76813},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        fresh();
        centred_list c = centred_reflections(k.cell, 0.003, k.count, k.seed);
        if (k.badly) centre_badly(c, 3, 0.54);
        add_strays(c, k.kinds, k.stray_seed);
        set_up_centred(c);
        line("");
        line("");
        ASSERT_EQ(env.win().prompt, KEEP_PROMPT);
        const std::vector<std::string> report = console();
        const auto said = std::find(report.begin(), report.end(), NOT_CONFIRMED);
        line("Y");
        const bool kept = crystals_indices_kept(c, k.monoclinic);
        EXPECT_TRUE(kept || said != report.end());
        if (said == report.end()) continue;
        EXPECT_FALSE(kept);
        ASSERT_NE(said + 1, report.end());
        const std::string& off = *(said + 1);
        ASSERT_EQ(off.rfind(" Refined to them, it leaves them", 0), 0u) << off;
        EXPECT_GT(std::stod(off.substr(32, 7)), 0.3) << off;
        EXPECT_EQ(off.substr(39), " degrees off (root mean square)");
    }
}

// A reflection of the crystal centred far from its place (0.43-0.9 degree)
// but within the windows of the indexing the others confirm is named badly
// centred, left out of the refinement and out of use after Y, and not
// taken for a stray spot: it leaves the room for stray spots to them (two
// spots and a badly centred reflection among 22-26).  The build before
// named no reflection badly centred: over the benchmark's 24 lists with two
// spots and one reflection 0.45-0.9 degrees off it kept wrong indices in 12
// and left the spots in use in all 24; now all 24 keep the crystal's
// indices with the spots out of use, and 23 name the badly centred
// reflection (the one 0.9 degrees off fell outside the trial's window and
// was named a stray spot).  Of the benchmark's 203 other lists measured,
// whose reflections are all centred within the noise, none has one named.
TEST_F(Indc, ABadlyCentredReflectionIsNamedSoAndLeftOut) {
    using kind = stray_kind;
    struct Case {
        float length;
        int count;
        size_t at;
        double off;  // degrees
        std::vector<kind> kinds;
        uint64_t seed, stray_seed;
    };
    std::vector<Case> cases = {{25.0f, 17, 3, 0.76, {}, 76301, 0}};
    // The grid of how far off: 0.43 to 1 degree, on lists of 17 of 25 and
    // 40 A cells.
    for (int i = 0; i < 6; ++i)
        cases.push_back({i % 2 ? 40.0f : 25.0f, 17, static_cast<size_t>(2 + i), 0.43 + 0.094 * i, {}, 76310u + static_cast<uint64_t>(i), 0});
    // Two spots beside, 20 to 25 of the crystal's.
    for (int i = 0; i < 6; ++i)
        cases.push_back({i % 2 ? 40.0f : 25.0f, 20 + i, static_cast<size_t>(5 + i), 0.45 + 0.09 * i,
                         {i % 3 ? kind::ice : kind::twin, kind::ice}, 76320u + static_cast<uint64_t>(i), 76420u + static_cast<uint64_t>(i)});
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.length << " A, " << k.count << " reflections, entry " << k.at + 1 << " "
                                        << k.off << " off, " << k.kinds.size() << " spots");
        fresh();
        centred_list c = centred_reflections(monoclinic_cell(k.length), 0.003, k.count, k.seed);
        centre_badly(c, k.at, k.off);
        const std::array<float, 3> its_hkl = c.hkl[k.at];
        if (!k.kinds.empty()) add_strays(c, k.kinds, k.stray_seed);
        // Its place in the list once the spots are in.
        int entry = 0;
        for (size_t i = 0; i < c.hkl.size(); ++i)
            if (!c.stray[i] && c.hkl[i] == its_hkl) entry = static_cast<int>(i) + 1;
        ASSERT_GT(entry, 0);
        set_up_centred(c);
        line("");
        line("");
        ASSERT_EQ(env.win().prompt, KEEP_PROMPT);
        EXPECT_TRUE(contains(console(), Line(" Badly centred, left out of the refinement: list entry").i(entry, 4).str()));
        std::vector<int> spots;
        for (size_t i = 0; i < c.stray.size(); ++i)
            if (c.stray[i]) spots.push_back(static_cast<int>(i) + 1);
        bool named_stray = false;
        for (const std::string& l : console())
            if (l.rfind(" Not indexed (stray spot)", 0) == 0) {
                named_stray = true;
                Line want(" Not indexed (stray spot), left out of the refinement: list entr");
                want.a(spots.size() == 1 ? "y" : "ies");
                for (const int i : spots) want.i(i, 4);
                EXPECT_EQ(l, want.str());
            }
        EXPECT_EQ(named_stray, !spots.empty());
        line("Y");
        EXPECT_TRUE(crystals_indices_kept(c, true));
        for (size_t i = 0; i < c.stray.size(); ++i) {
            const int e = static_cast<int>(i) + 1;
            EXPECT_EQ(LISTCOM.IUSE(e), c.stray[i] || e == entry ? 0 : 1) << e;
        }
        // Refined without it, the crystal's cell.
        for (int i = 1; i <= 3; ++i) EXPECT_NEAR(UBCOM.CELL(i), c.cell[static_cast<size_t>(i - 1)], 0.002f * k.length) << i;
    }
}

}  // namespace
}  // namespace kelvor::test

namespace kelvor::test {
namespace {

// The list entries that the report names under its table, as stray spots
// or as badly centred.
std::vector<int> named_entries(const std::vector<std::string>& report) {
    std::vector<int> named;
    for (const std::string& l : report) {
        if (l.rfind(" Not indexed (stray spot)", 0) != 0 && l.rfind(" Badly centred", 0) != 0) continue;
        const size_t at = l.find("list entr");
        std::string rest = l.substr(l.find(' ', at + 9));
        for (size_t p = 0; p + 4 <= rest.size(); p += 4) named.push_back(std::stoi(rest.substr(p, 4)));
    }
    std::sort(named.begin(), named.end());
    return named;
}

// Two of the crystal's reflections centred 0.3-1 degree off, or one beside
// a spot that lies a few tenths of a degree from a lattice point, among 17
// to 25: the others confirm the crystal's indices with both left out, both
// are named, out of use after Y, and nothing says that the reflections do
// not confirm the indexing.  The build before took each such reflection
// for a badly centred one and allowed only one: nothing was confirmed, the
// search ran on over every pair (on a loaded machine 40 s at 40 A, over
// 190 s at 60 A, in place of under a second) and kept both in, with the
// line on a right indexing.  Over 44 seeded lists of this kind (10 to 60
// A; monoclinic, orthorhombic, hexagonal, triclinic; 17, 20 and 25
// reflections) every list now leaves out both, or one where the other
// lies within the windows (2 lists), and names them, as eaa9462 did and
// in its times (at most 0.8 s); of 14 lists with a spot near a lattice
// point beside a badly centred reflection, 13 leave both out and name
// them, the 14th keeps the spot, 0.21 degrees off, within the windows
// (eaa9462 kept two spots in, one list taking 6.6 s, now 0.08 s).  The
// line came on none of these 58 right indexings.
TEST_F(Indc, TwoReflectionsCentredFarOffAreBothLeftOutAndNamed) {
    struct Case {
        const char* name;
        cell6 cell;
        int count;
        uint64_t seed;
        size_t at[2];
        double off[2];  // degrees
    };
    const cell6 triclinic25 = {25.0f, 27.8f, 30.6f, 84.5f, 96.2f, 93.1f};
    const cell6 orthorhombic40 = {40.0f, 43.6f, 46.8f, 90.0f, 90.0f, 90.0f};
    const Case cases[] = {
        {"25 A, 17", monoclinic_cell(25.0f), 17, 81036, {4, 6}, {0.54, 0.69}},
        {"25 A, 17, 0.87 and 0.76", monoclinic_cell(25.0f), 17, 76301, {3, 9}, {0.87, 0.76}},
        {"triclinic 25 A, 17", triclinic25, 17, 81039, {12, 7}, {0.59, 0.38}},
        {"orthorhombic 40 A, 25", orthorhombic40, 25, 81041, {21, 16}, {0.69, 0.32}},
        // The second one as a spot near a lattice point (its indices are
        // not in the list).
        {"40 A, 19 and a spot 0.40 off", monoclinic_cell(40.0f), 20, 81101, {4, 0}, {0.58, 0.40}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        fresh();
        centred_list c = centred_reflections(k.cell, 0.003, k.count, k.seed);
        for (int i = 0; i < 2; ++i) centre_badly(c, k.at[i], k.off[i]);
        set_up_centred(c);
        line("");
        line("");
        ASSERT_EQ(env.win().prompt, KEEP_PROMPT);
        const std::vector<std::string> report = console();
        EXPECT_FALSE(contains(report, NOT_CONFIRMED));
        std::vector<int> off = {static_cast<int>(k.at[0]) + 1, static_cast<int>(k.at[1]) + 1};
        std::sort(off.begin(), off.end());
        EXPECT_EQ(named_entries(report), off);
        line("Y");
        for (int e = 1; e <= k.count; ++e) EXPECT_EQ(LISTCOM.IUSE(e), e == off[0] || e == off[1] ? 0 : 1) << e;
        for (int i = 1; i <= 3; ++i)
            EXPECT_NEAR(UBCOM.CELL(i), k.cell[static_cast<size_t>(i - 1)], 0.002f * k.cell[0]) << i;
    }
}


// Puts into the list C (UBCOM.UB still the crystal's) COUNT spots of the
// beam's half wavelength that lie between lattice points: at h/2 k/2 l/2
// with h, k or l odd, in the 2theta shell 6-30 degrees, each angle off by
// 0.02 degrees; their stray mark 1.
// H is drawn within REACH of 0, each index.
void add_half_wavelength_spots(centred_list& c, int count, uint64_t seed, const std::array<int, 3>& reach) {
    seeded_draws draw(seed);
    while (count > 0) {
        const int h[3] = {draw.whole(reach[0]), draw.whole(reach[1]), draw.whole(reach[2])};
        if (h[0] % 2 == 0 && h[1] % 2 == 0 && h[2] % 2 == 0) continue;
        const float half[3] = {0.5f * static_cast<float>(h[0]), 0.5f * static_cast<float>(h[1]),
                               0.5f * static_cast<float>(h[2])};
        float v[3], a[4];
        CALPHI(half, v);
        int32_t ierr = 0;
        CALCA(v, a, ierr);
        if (ierr != 0 || !(a[0] >= 6.0f && a[0] <= 30.0f)) continue;
        std::array<float, 4> s{};
        for (int k = 0; k < 4; ++k)
            s[static_cast<size_t>(k)] = static_cast<float>(std::round((a[k] + 0.02 * draw.normal()) * 1.0e4) / 1.0e4);
        const auto at = static_cast<std::ptrdiff_t>(draw.next() % (c.hkl.size() + 1));
        c.hkl.insert(c.hkl.begin() + at, {0.0f, 0.0f, 0.0f});
        c.settings.insert(c.settings.begin() + at, s);
        c.stray.insert(c.stray.begin() + at, 1);
        --count;
    }
}

// Where the reflections do not confirm the indexing INDC offers, the
// reflections it does not index stay in use but out of its refinement, and
// a reflection refined in far off is not passed over: the cell offered is
// the one the indexed reflections give, or the report says that the
// reflections do not confirm the indexing.  A list of 9 reflections of a
// 6.5-9.3 A cell among 29 half-wavelength spots: the 9 keep their indices
// and give the crystal's cell (the build before refined the spots in under
// the indices nearest to them, some degrees off: 7.05 7.33 9.47, beta
// 107.2, and nothing said).  16 reflections, a stray spot and one centred
// 0.5 degrees off, of which only one may be left out: the line (the build
// before said nothing, the reflection 0.5 degrees off refined in).  On
// seeded lists around these (3 of the first kind; 30 of the second, where
// the build before left the cell 0.1-1.6 % and up to 1.1 degrees off and
// said so on 1) every list gives the crystal's cell (within 0.14 %, one
// 0.33 %) and the second kind all the line: there it comes on right
// indices, as the reflection refined in lies 0.5 degrees off.  Over the
// benchmark's grid of lists centred within the noise (296 lists to 60 A)
// the line never came where the indices were the crystal's, and now comes
// on 9 more of the 20 wrong indexings that went without it.
TEST_F(Indc, AnIndexingNotConfirmedIsRefinedOnItsOwnReflections) {
    struct Case {
        const char* name;
        bool half_wavelength;  // else a stray spot and a reflection 0.5 off among 16
        cell6 cell;
        int count;
        uint64_t seed;
        stray_kind spot;
    };
    const Case cases[] = {
        {"9 and 29 half-wavelength spots", true, {6.52f, 7.84f, 9.31f, 90.0f, 103.6f, 90.0f}, 9, 81401, {}},
        {"16 of a cubic 10 A cell", false, {10.0f, 10.0f, 10.0f, 90.0f, 90.0f, 90.0f}, 15, 81200, stray_kind::twin},
        {"16 of a monoclinic 10 A cell", false, monoclinic_cell(10.0f), 15, 81201, stray_kind::ice},
        {"16 of an orthorhombic 12 A cell", false, {12.0f, 13.08f, 14.04f, 90.0f, 90.0f, 90.0f}, 15, 81202,
         stray_kind::twin},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        fresh();
        centred_list c = centred_reflections(k.cell, 0.003, k.count, k.seed);
        if (k.half_wavelength) {
            add_half_wavelength_spots(c, 29, k.seed, {8, 8, 10});
        } else {
            centre_badly(c, 4, 0.5);
            add_strays(c, {k.spot}, k.seed + 5);
        }
        set_up_centred(c);
        line("");
        line("");
        ASSERT_EQ(env.win().prompt, KEEP_PROMPT);
        const bool said = contains(console(), NOT_CONFIRMED);
        line("Y");
        // Every entry stays in use: the indexing is not confirmed.
        for (int e = 1; e <= LISTCOM.NREFLN; ++e) EXPECT_EQ(LISTCOM.IUSE(e), 1) << e;
        // The crystal's cell: each length within 0.25 %, each angle within
        // 0.25 degrees (the reflections refined in far off left these lists
        // 0.4-0.9 % and 0.2-0.7 degrees off, their uncertainties as large).
        bool cell_right = true;
        for (size_t i = 0; i < 6; ++i)
            cell_right = cell_right && std::fabs(UBCOM.CELL(static_cast<int>(i) + 1) - c.cell[i]) <=
                                           (i < 3 ? 0.0025f * c.cell[i] : 0.25f);
        EXPECT_TRUE(cell_right || said);
        if (k.half_wavelength) {
            EXPECT_TRUE(cell_right && !said);
        }
    }
}

// A spot of the beam's half wavelength halfway between lattice points of a
// 60 A cell lies within a degree of the nearest, under the indices the
// kept indexing gives it: it is left out as a stray spot, not named badly
// centred (whose advice, to centre it again and put it back in use, would
// bring it into the refinement).  A reflection is named badly centred only
// where its fractional indices lie within 0.4 of whole ones; of 94
// reflections of the crystal centred 0.3-1 degree off on 44 seeded lists
// (10 to 60 A), 91 are still named so, the 3 others (1 degree off at 60 A)
// named stray spots; none of 135 spots near no lattice point (ice, twin,
// random, half wavelength) beside 20-24 reflections of 25-60 A cells is
// named badly centred.
TEST_F(Indc, ASpotBetweenLatticePointsIsNotNamedBadlyCentred) {
    for (const uint64_t seed : {81604u}) {
        SCOPED_TRACE(seed);
        fresh();
        centred_list c = centred_reflections(monoclinic_cell(60.0f), 0.003, 20, seed);
        add_half_wavelength_spots(c, 1, seed, {34, 37, 40});
        set_up_centred(c);
        line("");
        line("");
        ASSERT_EQ(env.win().prompt, KEEP_PROMPT);
        const int spot = static_cast<int>(std::find(c.stray.begin(), c.stray.end(), 1) - c.stray.begin()) + 1;
        for (const std::string& l : console()) EXPECT_NE(l.rfind(" Badly centred", 0), 0u) << l;
        EXPECT_TRUE(contains(console(), Line(" Not indexed (stray spot), left out of the refinement: list entry")
                                            .i(spot, 4)
                                            .str()));
        line("Y");
        EXPECT_TRUE(crystals_indices_kept(c, true));
    }
}

}  // namespace
}  // namespace kelvor::test
