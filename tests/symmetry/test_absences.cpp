// LATABS and ISPABS on hand-made records and on interpreted symbols.
#include <gtest/gtest.h>

#include <gemmi/symmetry.hpp>

#include <cmath>
#include <vector>

#include "reflections/LAUE.h"
#include "state/all.h"
#include "state/reset.h"
#include "support/test_env.h"
#include "symmetry/SYMMETRY.h"

using namespace kelvor;

namespace {

struct Hkl {
    float h, k, l;
};

bool lat(Hkl r) {
    const float H[3] = {r.h, r.k, r.l};
    return LATABS(H);
}
bool isp(Hkl r) {
    const float H[3] = {r.h, r.k, r.l};
    return ISPABS(H);
}

void set_centring(std::initializer_list<std::array<float, 3>> vectors) {
    SYMCOM.NLAT = 0;
    for (const auto& v : vectors) {
        ++SYMCOM.NLAT;
        for (int i = 1; i <= 3; ++i) SYMCOM.ALAT(i, SYMCOM.NLAT) = v[i - 1];
    }
}

void interpret(const char* spg) {
    SYMCOM.SPG = spg;
    int32_t ierr;
    SYMMETRY(ierr);
}

}  // namespace

TEST(Absences, LatticeCentringVectors) {
    reset_program();
    EXPECT_TRUE(lat({1, 0, 0}));
    EXPECT_TRUE(lat({0.5f, 0, 0}));  // primitive: nothing forbidden, whole or not

    set_centring({{0.5f, 0.5f, 0.5f}});
    EXPECT_FALSE(lat({1, 0, 0}));
    EXPECT_TRUE(lat({1, 1, 0}));
    EXPECT_FALSE(lat({0.5f, 0, 0}));  // tested as given: s = 0.25
    EXPECT_TRUE(lat({-1, -1, 0}));

    set_centring({{2.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f}, {1.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f}});
    EXPECT_TRUE(lat({-1, 1, 1}));
    EXPECT_FALSE(lat({1, 0, 0}));
    EXPECT_TRUE(lat({1, 0, 1}));   // -h+k+l = 0 mod 3 obverse; s = 2/3+1/3 = 1
    EXPECT_FALSE(lat({0, 0, 1}));
}

// The centring as whole sixths decides whole indices as LATABS does, up to
// the size it is held exact for; vectors that are no sixths are not held.
TEST(Absences, CentringInSixthsJudgesAsLatabs) {
    test::Env env;
    std::vector<int> values;
    for (int v = -CENTRING_EXACT_LIMIT; v <= -CENTRING_EXACT_LIMIT + 6; ++v) values.push_back(v);
    for (int v = -7; v <= 7; ++v) values.push_back(v);
    for (int v = CENTRING_EXACT_LIMIT - 6; v <= CENTRING_EXACT_LIMIT; ++v) values.push_back(v);
    for (const char* symbol : {"a 1 2/n 1", "b 1 1 2/b", "c 1 2/c 1", "i 41/a", "f d -3 m", "r -3 c"}) {
        SCOPED_TRACE(symbol);
        interpret(symbol);
        const centring_sixths c = held_centring_sixths();
        ASSERT_TRUE(c.exact);
        ASSERT_EQ(c.n, SYMCOM.NLAT);
        int absent = 0, wrong = 0;
        for (int h : values)
            for (int k : values)
                for (int l : values) {
                    bool allowed = true;
                    for (int m = 0; m < c.n; ++m)
                        allowed = allowed && (static_cast<int64_t>(c.v[m][0]) * h + static_cast<int64_t>(c.v[m][1]) * k +
                                              static_cast<int64_t>(c.v[m][2]) * l) % 6 == 0;
                    absent += !allowed;
                    if (allowed != lat({static_cast<float>(h), static_cast<float>(k), static_cast<float>(l)}) &&
                        wrong++ == 0)
                        ADD_FAILURE() << h << " " << k << " " << l;
                }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(absent, 1000);
    }
    set_centring({{0.25f, 0.25f, 0.0f}});
    EXPECT_FALSE(held_centring_sixths().exact);
    // A third that is not the nearest 4-byte real of 1/3.
    set_centring({{0.5f, 0.5f, 0.0f}, {std::nextafter(1.0f / 3.0f, 1.0f), 0.0f, 0.0f}});
    EXPECT_FALSE(held_centring_sixths().exact);
    set_centring({});
    EXPECT_EQ(held_centring_sixths().n, 0);
    EXPECT_TRUE(held_centring_sixths().exact);
}

TEST(Absences, NoSpaceGroupMeansNothingAbsent) {
    reset_program();
    ASSERT_EQ(SYMCOM.NSYM, 0);
    for (Hkl r : {Hkl{0, 1, 0}, Hkl{1, 2, 3}, Hkl{0.5f, 0.25f, 0}}) EXPECT_TRUE(isp(r));
}

TEST(Absences, IdentityAloneAllowsEverything) {
    test::Env env;
    interpret("p 1");
    for (Hkl r : {Hkl{0, 1, 0}, Hkl{1, 2, 3}, Hkl{0.5f, 0.25f, 0}}) EXPECT_TRUE(isp(r));
}

TEST(Absences, ScrewAxisAndGlideOfP21c) {
    test::Env env;
    interpret("p 1 21/c 1");
    for (Hkl r : {Hkl{0, 1, 0}, Hkl{0, 3, 0}, Hkl{1, 0, 1}, Hkl{2, 0, 1}, Hkl{0, -1, 0}, Hkl{-3, 0, 5}})
        EXPECT_FALSE(isp(r)) << r.h << " " << r.k << " " << r.l;
    for (Hkl r : {Hkl{0, 2, 0}, Hkl{1, 0, 2}, Hkl{1, 1, 1}, Hkl{1, 1, 0}})
        EXPECT_TRUE(isp(r)) << r.h << " " << r.k << " " << r.l;
    // Indices within 1e-4 of whole numbers count as whole.
    EXPECT_FALSE(isp({0, 1.00005f, 0}));
    // Indices that are not whole are judged by the structure-factor sums.
    EXPECT_TRUE(isp({0, 1.5f, 0}));
}

// Present reflections whose trial structure-factor sums cancel by accident.
// They must not be lost: each is present by gemmi's judgement as well.
TEST(Absences, AccidentalCancellationDoesNotMakeAReflectionAbsent) {
    test::Env env;
    struct Case {
        const char* symbol;
        int h, k, l;
    };
    const Case cases[] = {
        {"p m -3 m", 5, 3, 3}, {"p m -3 m", 3, -5, 3}, {"p 6/m c c", 1, -4, 3},
        {"p 6/m c c", 1, 2, 1}, {"p 63/m", 0, 1, 1},   {"p 63/m", 1, -1, 5},
    };
    for (const Case& c : cases) {
        interpret(c.symbol);
        const float H[3] = {static_cast<float>(c.h), static_cast<float>(c.k), static_cast<float>(c.l)};
        EXPECT_TRUE(LATABS(H) && ISPABS(H)) << c.symbol << " " << c.h << " " << c.k << " " << c.l;
        std::string name = c.symbol;
        const auto* sg = gemmi::find_spacegroup_by_name(name);
        ASSERT_NE(sg, nullptr);
        EXPECT_FALSE(sg->operations().is_systematically_absent({c.h, c.k, c.l}));
    }
}

// Indices that are not whole: the sums run on over the trial positions, so
// two positions that each give too little can allow the reflection together.
TEST(Absences, TrialSumsAccumulateOverPositions) {
    test::Env env;
    interpret("p -1");  // identity only, centric: one cosine per position
    // Cosines about -0.0175, -0.0173, -0.0100: each square below 0.001, the
    // sum of the first two squared above it.
    EXPECT_TRUE(isp({27.15f, 62.2f, 0}));
    // Sums that stay small through all three positions: absent.
    EXPECT_FALSE(isp({24.3f, 91.5f, 0}));
}

// The test holds the operators as integers: operators that a Laue group
// puts in place of the space group's are the ones it judges by.
TEST(Absences, OperatorsOfALaueGroupReplaceTheSpaceGroups) {
    test::Env env;
    interpret("p 21 21 21");
    EXPECT_FALSE(isp({0, 0, 1}));
    std::string label = "2/M";
    int32_t ierr = -1;
    GET_LAUE_GROUP(label, ierr);
    ASSERT_EQ(ierr, 0);
    ASSERT_EQ(SYMCOM.NSYM, 4);  // as many as the space group had
    EXPECT_TRUE(isp({0, 0, 1}));
    interpret("p 21 21 21");
    EXPECT_FALSE(isp({0, 0, 1}));
}
