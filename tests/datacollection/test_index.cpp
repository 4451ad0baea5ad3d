// Index generation over 2theta shells: the 2theta of a reflection, the shell
// test, the index ranges and the visiting order, checked against Bragg's law
// and against an enumeration with the textbook reciprocal metric.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "datacollection/Datacol_index.h"
#include "datacollection/Datacol_shell_walk.h"
#include "datacol_test_util.h"
#include "orientation/UBCALCS.h"
#include "support/test_env.h"
#include "symmetry/SYMMETRY.h"

namespace kelvor::test {
namespace {

class IndexGeneration : public ::testing::Test {
protected:
    IndexGeneration() {
        set_crystal(10.0f, 10.0f, 10.0f, 90.0f, 90.0f, 90.0f, 0.71073f);
        DCCOM.ICURSHELL = 1;
        DCCOM.SHELL(1, 1) = 0.0f;
        DCCOM.SHELL(2, 1) = 20.0f;
        order(1, 2, 3);
        selectors({-1, 1, -1, 1, -1, 1});
    }
    void order(int f, int m, int s) {
        DCCOM.IORDER(1) = f;
        DCCOM.IORDER(2) = m;
        DCCOM.IORDER(3) = s;
    }
    void selectors(std::array<int, 6> r) {
        for (int i = 1; i <= 6; ++i) {
            DCCOM.HKLR(i) = r[static_cast<size_t>(i - 1)];
            DCCOM.RHKLR(i) = static_cast<float>(DCCOM.HKLR(i));
        }
    }
    // Every triple the shell visits, from its first one on.
    std::vector<std::array<int, 3>> visited() {
        SETINDEX();
        Triple hkl = DCCOM.HKLINIT;
        const Triple dir = index_directions();
        std::vector<std::array<int, 3>> out;
        do out.push_back({hkl(1), hkl(2), hkl(3)});
        while (next_triple(hkl, dir));
        return out;
    }
    // The triples the shell visits and accepts.
    std::vector<RefHkl> accepted() {
        std::vector<RefHkl> out;
        for (const auto& t : visited()) {
            Triple hkl;
            for (int j = 1; j <= 3; ++j) hkl(j) = t[static_cast<size_t>(j - 1)];
            int32_t ierr = 0;
            INSHELL(hkl, ierr);
            if (ierr == 0 && passes_symmetry_filter()) out.push_back({t[0], t[1], t[2], 0.0});
        }
        return out;
    }
    Env env;
};

TEST_F(IndexGeneration, TwoThetaFollowsBraggsLaw) {
    // Silicon 111 with copper K-alpha1: d = 5.4309 / sqrt(3), 2theta 28.44 degrees.
    set_crystal(5.4309f, 5.4309f, 5.4309f, 90.0f, 90.0f, 90.0f, 1.5406f);
    const float h[3] = {1.0f, 1.0f, 1.0f};
    CALPHI(h, DCCOM.THPHI);
    int32_t ierr = -1;
    EXPECT_NEAR(TTHETA(ierr), 28.442f, 0.002f);
    EXPECT_EQ(ierr, 0);
    // Beyond the limiting sphere: 90 and no reach.
    WAVECOM.WAVEL1 = 10.0f;
    EXPECT_EQ(TTHETA(ierr), 90.0f);
    EXPECT_EQ(ierr, 1);
}

TEST_F(IndexGeneration, ShellTakesItsLowerLimitAndLeavesItsUpperOne) {
    Triple hkl;
    hkl(1) = 2;
    int32_t ierr = -1;
    INSHELL(hkl, ierr);
    ASSERT_EQ(ierr, 0);
    EXPECT_EQ(ANGCOM.FH(1), 2.0f);
    const float tth = TTHETA(ierr);

    struct Case {
        float lo, hi;
        int32_t want;
    };
    for (const Case c : {Case{0.0f, tth, 1}, Case{tth, 20.0f, 0}, Case{tth + 1e-4f, 20.0f, 1}}) {
        DCCOM.SHELL(1, 1) = c.lo;
        DCCOM.SHELL(2, 1) = c.hi;
        INSHELL(hkl, ierr);
        EXPECT_EQ(ierr, c.want) << c.lo << " to " << c.hi;
    }
    // 0 0 0 is never taken, nor a reflection the wavelength cannot reach.
    DCCOM.SHELL(2, 1) = 180.0f;
    INSHELL(Triple{}, ierr);
    EXPECT_EQ(ierr, 1);
    WAVECOM.WAVEL1 = 30.0f;
    INSHELL(hkl, ierr);
    EXPECT_EQ(ierr, 1);
}

TEST_F(IndexGeneration, RangesAndOrder) {
    // Upper limit 0: every selected range is one step wide, nothing accepted.
    DCCOM.SHELL(2, 1) = 0.0f;
    selectors({-1, 1, 0, 1, 0, 0});
    SETINDEX();
    EXPECT_EQ(DCCOM.HKLINIT, (Triple{{-1, 0, 0}}));
    EXPECT_EQ(DCCOM.HKLEND, (Triple{{1, 1, 0}}));
    EXPECT_TRUE(accepted().empty());

    // (+1, -1) runs h from +N down to -N; (0, 0) keeps l at 0.  N is one
    // more than the largest index the sphere holds: 20 degrees, a = 10 gives
    // d* max 0.4887 and N = 5.  The walk starts at the range's first triple
    // and from there on steps over every triple the sphere cannot reach:
    // the first row runs down to h = -4, the plane k = 5 has no section of
    // the sphere, and the walk ends in the plane k = 4 at h = -2 (|h| up to
    // 2.8 there).
    DCCOM.SHELL(2, 1) = 20.0f;
    selectors({1, -1, 0, 1, 0, 0});
    order(1, 3, 2);
    const auto v = visited();
    ASSERT_FALSE(v.empty());
    EXPECT_EQ(v.front(), (std::array<int, 3>{5, 0, 0}));
    std::vector<int> first_row;
    for (const auto& t : v)
        if (t[1] == 0) first_row.push_back(t[0]);
    EXPECT_EQ(first_row, (std::vector<int>{5, 4, 3, 2, 1, 0, -1, -2, -3, -4}));
    for (const auto& t : v) EXPECT_EQ(t[2], 0);
    EXPECT_EQ(v.back(), (std::array<int, 3>{-2, 4, 0}));

    // A slowest value beyond the sphere leaves the faster ranges at -1..1.
    order(1, 2, 3);
    selectors({-1, 1, -1, 1, -1, 1});
    SETINDEX();
    SETINDEXFAST(9);
    EXPECT_EQ(DCCOM.HKLINIT(1), -1);
    EXPECT_EQ(DCCOM.HKLEND(2), 1);
}

// The shell test decides on d*-squared away from the limits; every decision
// must still be that of 2theta against the limits, also for reflections
// lying exactly on a limit (the limits here are 2theta values of
// reflections of the box).
TEST_F(IndexGeneration, ShellTestIsTheTwoThetaTestEverywhere) {
    set_crystal(7.1f, 9.3f, 11.7f, 72.5f, 101.3f, 115.8f, 0.71073f);
    const auto tth_of = [](int h, int k, int l) {
        for (int j = 1; j <= 3; ++j) ANGCOM.FH(j) = static_cast<float>(j == 1 ? h : j == 2 ? k : l);
        CALPHI(ANGCOM.FH, DCCOM.THPHI);
        int32_t ierr = 0;
        const float t = TTHETA(ierr);
        return ierr == 0 ? t : -1.0f;
    };
    const float limits[][2] = {{0.0f, 30.0f}, {tth_of(1, 2, -1), tth_of(3, -1, 2)}, {tth_of(2, 0, 0), 180.0f},
                               {tth_of(4, 4, 4), 200.0f}};
    int on_limit = 0;
    for (const auto& lim : limits) {
        DCCOM.SHELL(1, 1) = lim[0];
        DCCOM.SHELL(2, 1) = lim[1];
        for (int h = -9; h <= 9; ++h)
            for (int k = -9; k <= 9; ++k)
                for (int l = -9; l <= 9; ++l) {
                    const float t = tth_of(h, k, l);
                    const bool want = (h | k | l) != 0 && t >= 0.0f && !(t < lim[0]) && !(t >= lim[1]);
                    on_limit += t == lim[0] || t == lim[1];
                    Triple hkl;
                    hkl(1) = h;
                    hkl(2) = k;
                    hkl(3) = l;
                    int32_t ierr = -1;
                    INSHELL(hkl, ierr);
                    ASSERT_EQ(ierr == 0, want) << h << " " << k << " " << l << " in " << lim[0] << " to " << lim[1];
                }
    }
    EXPECT_GE(on_limit, 4);
}

struct ObliqueCase {
    const char* what;
    float a, b, c, alpha, beta, gamma, lo, hi;
    std::array<int, 3> order;
    std::array<int, 6> sel;
};

TEST_F(IndexGeneration, ObliqueCellsLoseNoReflection) {
    const ObliqueCase cases[] = {
        {"monoclinic beta 120", 10.0f, 8.0f, 10.0f, 90.0f, 120.0f, 90.0f, 0.0f, 50.0f, {1, 2, 3}, {-1, 1, -1, 1, -1, 1}},
        {"monoclinic, l slowest descending", 10.0f, 8.0f, 10.0f, 90.0f, 120.0f, 90.0f, 20.0f, 40.0f, {2, 1, 3},
         {-1, 1, 0, 1, 1, -1}},
        {"triclinic", 7.1f, 9.3f, 11.7f, 72.5f, 101.3f, 115.8f, 10.0f, 45.0f, {3, 1, 2}, {-1, 1, -1, 1, -1, 1}},
        {"triclinic, every index descending", 13.2f, 17.9f, 21.4f, 63.0f, 117.0f, 104.0f, 5.0f, 30.0f, {2, 3, 1},
         {1, -1, 1, -1, 1, -1}},
        {"monoclinic beta 115, h from 0", 25.0f, 12.0f, 18.0f, 90.0f, 115.0f, 90.0f, 0.0f, 25.0f, {1, 2, 3},
         {0, 1, -1, 1, -1, 1}},
    };
    for (const ObliqueCase& c : cases) {
        SCOPED_TRACE(c.what);
        set_crystal(c.a, c.b, c.c, c.alpha, c.beta, c.gamma, 0.71073f);
        DCCOM.SHELL(1, 1) = c.lo;
        DCCOM.SHELL(2, 1) = c.hi;
        order(c.order[0], c.order[1], c.order[2]);
        selectors(c.sel);
        std::array<std::array<int, 2>, 3> range;
        std::array<int, 3> dir;
        for (int j = 0; j < 3; ++j) {
            range[static_cast<size_t>(j)] = {std::min(c.sel[2 * j], c.sel[2 * j + 1]),
                                             std::max(c.sel[2 * j], c.sel[2 * j + 1])};
            dir[static_cast<size_t>(j)] = c.sel[2 * j + 1] - c.sel[2 * j] >= 0 ? 1 : -1;
        }
        const gemmi::UnitCell uc(c.a, c.b, c.c, c.alpha, c.beta, c.gamma);
        const auto want = reference_shell(uc, 0.71073, c.lo, c.hi, range, c.order, dir);
        for (const RefHkl& r : want) ASSERT_GT(std::min(std::fabs(r.tth - c.lo), std::fabs(r.tth - c.hi)), 1e-3);
        EXPECT_EQ(accepted(), want);
    }
}

}  // namespace
}  // namespace kelvor::test

namespace kelvor::test {
namespace {

struct WalkCase {
    const char* what;
    float cell[6];
    float lo, hi;  // 2theta limits; a negative value: 2theta of the triple `at`
    std::array<int, 3> order;
    std::array<int, 6> sel;
    const char* group;
    float mode;                  // SCAN(8)
    std::array<int, 3> start{};  // typed start triple; 0 0 0: the shell's first
    std::array<int, 3> at{};
};

// The walk hands out exactly what testing every visited triple accepts, in
// the same order, and leaves the ranges as that walk leaves them.
TEST_F(IndexGeneration, WalkListsWhatTheTestsOfEveryTripleAccept) {
    const WalkCase cases[] = {
        {"cubic, screw axes", {10, 10, 10, 90, 90, 90}, 0, 40, {1, 2, 3}, {-1, 1, -1, 1, -1, 1}, "P 21 21 21", 1},
        {"screw axes, absent ones only", {9, 11, 10, 90, 90, 90}, 0, 45, {2, 1, 3}, {0, 1, -1, 1, 1, -1}, "P 21 21 21",
         2},
        {"monoclinic, glide plane", {30, 25, 35, 90, 115, 90}, 0, 25, {1, 2, 3}, {-1, 1, -1, 1, -1, 1}, "P 1 21/c 1", 1},
        {"monoclinic, glide along the fastest index", {12, 9, 14, 90, 115, 90}, 5, 40, {3, 1, 2}, {1, -1, -1, 1, -1, 1},
         "P 1 21/c 1", 1},
        {"triclinic, inner limit, descending", {28, 30, 33, 75, 105, 110}, 10, 30, {3, 1, 2}, {1, -1, 1, -1, 1, -1},
         "P -1", 1},
        {"triclinic, limits on reflections", {7.1f, 9.3f, 11.7f, 72.5f, 101.3f, 115.8f}, -1, -1, {2, 3, 1},
         {-1, 1, -1, 1, -1, 1}, "P 1", 0},
        {"body-centred", {12, 12, 20, 90, 90, 90}, 0, 35, {1, 2, 3}, {-1, 1, -1, 1, -1, 1}, "I 41/a", 1},
        {"face-centred, absent ones only", {15, 15, 15, 90, 90, 90}, 0, 30, {1, 2, 3}, {-1, 1, -1, 1, 0, 1}, "F d -3 m",
         2},
        {"cubic group, allowed ones", {15, 15, 15, 90, 90, 90}, 10, 30, {3, 2, 1}, {-1, 1, 0, 1, -1, 1}, "P a -3", 1},
        {"typed start in mid shell", {10, 10, 10, 90, 90, 90}, 0, 40, {1, 2, 3}, {-1, 1, -1, 1, -1, 1}, "P 21 21 21", 1,
         {2, -3, 1}},
        {"very oblique cell", {5, 6, 7, 90, 90, 170}, 0, 60, {1, 2, 3}, {-1, 1, -1, 1, -1, 1}, "P 1", 0},
        {"no symmetry filter", {30, 25, 35, 90, 115, 90}, 20, 30, {2, 3, 1}, {-1, 1, 1, -1, -1, 1}, "P 1 21/c 1", 0},
        // Centred lattices: along a row the centring allows every second
        // (third) value of the fastest index, and a glide every second one
        // of a row it holds along.
        {"C-centred, glide", {30, 25, 35, 90, 115, 90}, 0, 25, {1, 2, 3}, {-1, 1, -1, 1, -1, 1}, "C 1 2/c 1", 1},
        {"C-centred, glide along the fastest index, inner limit, descending", {12, 9, 14, 90, 115, 90}, 8, 40,
         {3, 1, 2}, {1, -1, -1, 1, 1, -1}, "C 1 2/c 1", 1},
        {"C-centred, k fastest, typed start", {12, 9, 14, 90, 115, 90}, 0, 40, {2, 3, 1}, {-1, 1, -1, 1, -1, 1},
         "C 1 2/c 1", 1, {3, 1, -2}},
        {"C-centred, absent ones only", {12, 9, 14, 90, 115, 90}, 0, 35, {1, 2, 3}, {-1, 1, -1, 1, 0, 1}, "C 1 2/c 1",
         2},
        {"C-centred, no symmetry filter", {12, 9, 14, 90, 115, 90}, 0, 35, {1, 2, 3}, {-1, 1, -1, 1, 0, 1}, "C 1 2/c 1",
         0},
        {"A-centred", {10, 12, 11, 90, 115, 90}, 0, 45, {1, 2, 3}, {-1, 1, -1, 1, -1, 1}, "A 1 2/n 1", 1},
        {"A-centred, k fastest, descending", {10, 12, 11, 90, 115, 90}, 10, 45, {2, 3, 1}, {1, -1, 1, -1, 1, -1},
         "A 1 2/n 1", 1},
        {"B-centred, c unique", {10, 12, 11, 90, 90, 115}, 5, 45, {1, 3, 2}, {-1, 1, 1, -1, -1, 1}, "B 1 1 2/b", 1},
        {"B-centred, l fastest", {10, 12, 11, 90, 90, 115}, 0, 40, {3, 1, 2}, {-1, 1, -1, 1, -1, 1}, "B 1 1 2/b", 1},
        {"body-centred, inner limit, descending", {12, 12, 20, 90, 90, 90}, 15, 35, {2, 3, 1}, {1, -1, 1, -1, -1, 1},
         "I 41/a", 1},
        {"face-centred, allowed ones", {15, 15, 15, 90, 90, 90}, 0, 30, {1, 2, 3}, {-1, 1, -1, 1, -1, 1}, "F d -3 m", 1},
        {"face-centred, inner limit, descending", {15, 15, 15, 90, 90, 90}, 12, 30, {3, 1, 2}, {1, -1, 1, -1, 1, -1},
         "F d -3 m", 1},
        {"rhombohedral, hexagonal axes", {10, 10, 25, 90, 90, 120}, 0, 40, {1, 2, 3}, {-1, 1, -1, 1, -1, 1}, "R -3 c", 1},
        {"rhombohedral, l fastest, inner limit, descending", {10, 10, 25, 90, 90, 120}, 10, 35, {3, 2, 1},
         {1, -1, 1, -1, 1, -1}, "R -3 c", 1},
        {"rhombohedral, k fastest, typed start", {10, 10, 25, 90, 90, 120}, 0, 35, {2, 1, 3}, {-1, 1, 0, 1, -1, 1},
         "R -3 c", 1, {2, -3, 4}},
        {"rhombohedral, absent ones only", {10, 10, 25, 90, 90, 120}, 0, 30, {1, 2, 3}, {-1, 1, -1, 1, -1, 1}, "R -3 c",
         2},
        {"rhombohedral, limits on reflections", {10, 10, 25, 90, 90, 120}, -1, -1, {1, 2, 3}, {-1, 1, -1, 1, -1, 1},
         "R -3 c", 1},
        {"C-centred, the slowest axis named twice", {12, 9, 14, 90, 115, 90}, 0, 40, {1, 2, 2}, {-1, 1, -1, 1, -1, 1},
         "C 1 2/c 1", 1},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.what);
        set_crystal(c.cell[0], c.cell[1], c.cell[2], c.cell[3], c.cell[4], c.cell[5], 0.71073f);
        SYMCOM.SPG = c.group;
        int32_t ierr = 0;
        SYMMETRY(ierr);
        DCCOM.SCAN(8) = c.mode;
        DCCOM.SHELL(1, 1) = c.lo;
        DCCOM.SHELL(2, 1) = c.hi;
        if (c.lo < 0.0f) {
            // Limits exactly at the 2theta of two reflections of the cell.
            const auto tth = [](float h, float k, float l) {
                const float fh[3] = {h, k, l};
                CALPHI(fh, DCCOM.THPHI);
                int32_t e = 0;
                return TTHETA(e);
            };
            DCCOM.SHELL(1, 1) = tth(1, 2, -1);
            DCCOM.SHELL(2, 1) = tth(3, -1, 2);
        }
        order(c.order[0], c.order[1], c.order[2]);
        selectors(c.sel);
        const Triple dir = index_directions();
        const auto start = [&] {
            SETINDEX();
            if (c.start == std::array<int, 3>{}) return DCCOM.HKLINIT;
            Triple t{{c.start[0], c.start[1], c.start[2]}};
            SETINDEXFAST(t(DCCOM.IORDER(3)));
            return t;
        };

        std::vector<std::array<int, 3>> want, got;
        Triple hkl = start();
        do {
            INSHELL(hkl, ierr);
            if (ierr == 0 && passes_symmetry_filter()) want.push_back({hkl(1), hkl(2), hkl(3)});
        } while (next_triple(hkl, dir));
        const Triple init = DCCOM.HKLINIT, end = DCCOM.HKLEND;

        shell_walk walk(start(), dir);
        while (walk.next(hkl)) got.push_back({hkl(1), hkl(2), hkl(3)});
        EXPECT_GT(want.size(), 10u);
        EXPECT_EQ(got, want);
        EXPECT_EQ(DCCOM.HKLINIT, init);
        EXPECT_EQ(DCCOM.HKLEND, end);
    }
}

}  // namespace
}  // namespace kelvor::test
