// Laue-group operators: the groups built from their labels, checked against
// gemmi, the order of the equivalents, the verdicts against the list, and
// the two overflow reports that replace stopping the program.
#include <gtest/gtest.h>

#include <gemmi/symmetry.hpp>

#include <algorithm>
#include <set>

#include "reflections/LAUE.h"
#include "state/all.h"
#include "support/test_env.h"

using namespace kelvor;

namespace {

using Hkl = std::array<int, 3>;

// The text is taken by value, so the in-place upper-casing by GET_LAUE_GROUP never reaches the
// caller; ierr starts at -1 so a 0 or 1 can only come from the call.
int32_t choose(std::string text) {
    int32_t ierr = -1;
    GET_LAUE_GROUP(text, ierr);
    return ierr;
}

// Walks the chosen group's operators from INIT_LAUE: each call gives the next equivalent until the
// call that sets LAUE_DONE, whose output is dropped, so a group of order n yields n entries in
// operator order, repeats included.
std::vector<std::array<float, 3>> equivalents(std::array<float, 3> h) {
    std::vector<std::array<float, 3>> out;
    INIT_LAUE();
    for (;;) {
        float e[3];
        int32_t st = 0;
        GET_LAUE_REFLECTION(h.data(), e, st);
        if (LAUECOM.LAUE_DONE) break;
        out.push_back({e[0], e[1], e[2]});
    }
    return out;
}

// Rounds each equivalent and keeps the distinct ones, so the comparison with gemmi ignores order
// and repeats; under -1, 0 0 0 gives two equal entries and a set of one.
std::set<Hkl> equivalent_set(Hkl h) {
    std::set<Hkl> out;
    for (const auto& e : equivalents({float(h[0]), float(h[1]), float(h[2])}))
        out.insert({int(std::lround(e[0])), int(std::lround(e[1])), int(std::lround(e[2]))});
    return out;
}

// The references are primitive groups, so sym_ops alone is the whole group.
std::set<Hkl> gemmi_equivalent_set(const gemmi::GroupOps& g, Hkl h) {
    std::set<Hkl> out;
    for (const gemmi::Op& op : g.sym_ops) out.insert(op.apply_to_hkl(h));
    return out;
}

}  // namespace

TEST(Laue, EveryGroupHasGemmisEquivalents) {
    test::Env env;
    // The primitive centrosymmetric group of each Laue class, in gemmi's spelling.
    const char* reference[LAUE_GROUPS] = {"P -1",  "P 1 2/m 1", "P m m m",  "P 4/m", "P 4/m m m", "P -3",
                                          "P -3 m 1", "P -3 1 m", "P 6/m", "P 6/m m m", "P m -3", "P m -3 m"};
    const int sizes[LAUE_GROUPS] = {2, 4, 8, 8, 16, 6, 12, 12, 12, 24, 24, 48};
    for (int g = 1; g <= LAUE_GROUPS; ++g) {
        ASSERT_EQ(choose(laue_label(g)), 0) << laue_label(g);
        EXPECT_EQ(LAUECOM.LAUE_GROUP, g);
        EXPECT_EQ(SYMCOM.NSYM, sizes[g - 1]) << laue_label(g);
        const auto* sg = gemmi::find_spacegroup_by_name(reference[g - 1]);
        ASSERT_NE(sg, nullptr);
        const gemmi::GroupOps ref = sg->operations();
        ASSERT_EQ(static_cast<int>(ref.sym_ops.size()), sizes[g - 1]);
        // All 343 indices in -3..3 are compared and counted; the post-increment test lets only a
        // group's first mismatch print its indices.
        int mismatches = 0;
        for (int h = -3; h <= 3; ++h)
            for (int k = -3; k <= 3; ++k)
                for (int l = -3; l <= 3; ++l)
                    if (equivalent_set({h, k, l}) != gemmi_equivalent_set(ref, {h, k, l}) && mismatches++ == 0)
                        ADD_FAILURE() << laue_label(g) << ": equivalents of " << h << " " << k << " " << l;
        EXPECT_EQ(mismatches, 0);
        // Pure rotations: nothing else of the record changes.
        for (int n = 1; n <= SYMCOM.NSYM; ++n)
            for (int i = 1; i <= 3; ++i) EXPECT_EQ(SYMCOM.TRANS(i, n), 0.0f);
    }
}

TEST(Laue, EquivalentsComeInTheOrderOperatorsWereAccepted) {
    test::Env env;
    using V = std::vector<std::array<float, 3>>;
    ASSERT_EQ(choose("-1"), 0);
    EXPECT_EQ(equivalents({1, 2, 3}), (V{{1, 2, 3}, {-1, -2, -3}}));
    ASSERT_EQ(choose("-3"), 0);
    // Each accepted operator is followed by its product with the inversion; the threefold takes
    // h,k,l to k,-h-k,l, so 1 2 3 goes to 2 -3 3, then -3 1 3, and 0.5 0 0 gives 0 -0.5 0 third.
    EXPECT_EQ(equivalents({1, 2, 3}), (V{{1, 2, 3}, {-1, -2, -3}, {2, -3, 3}, {-2, 3, -3}, {-3, 1, 3}, {3, -1, -3}}));
    // Indices that are not whole numbers are transformed as they are.
    EXPECT_EQ(equivalents({0.5f, 0, 0})[2], (std::array<float, 3>{0, -0.5f, 0}));
}

// GET_LAUE_GROUP upper-cases the first ten characters of its text in place before matching, so
// lower-case labels and a leading blank pass, while a label starting past column ten only matches
// if typed in capitals.
TEST(Laue, LabelsAreFoundWithTheirTrailingBlanks) {
    test::Env env;
    struct Case {
        const char* text;
        int32_t ierr;
        int group;
    };
    const Case cases[] = {
        {"m3m", 0, 12},        {"6/mmm", 0, 10},    {"4/mmm", 0, 5},     {"mmm", 0, 3},
        {"-3m1", 0, 7},        {"-31m", 0, 8},      {"2/m", 0, 2},       {" 6/M", 0, 9},
        {"2/M,", 1, 0},        {"P 21/c", 1, 0},    {"", 1, 0},
        {"          m3m", 1, 0},  // beyond column 10 nothing is upper-cased
        {"          M3M", 0, 12},
    };
    for (const Case& c : cases) {
        // A fresh state per case shows a rejected label leaving LAUE_GROUP at its reset value, not
        // at the previous case's group.
        reset_all_state();
        EXPECT_EQ(choose(c.text), c.ierr) << '"' << c.text << '"';
        EXPECT_EQ(LAUECOM.LAUE_GROUP, c.group) << '"' << c.text << '"';
    }
    std::string s = "m3m and more text";
    int32_t ierr;
    GET_LAUE_GROUP(s, ierr);
    EXPECT_EQ(s, "M3M AND MOre text");
}

// The Laue operators overwrite the record's operators and clear their translations, but the name,
// centring vectors and ICENT stay; NSYM is 4, the order of 2/m.
TEST(Laue, GroupReplacesOnlyTheOperatorsOfTheSpaceGroup) {
    test::Env env;
    SYMCOM.SPG = "i 41/a";
    SYMCOM.NSYM = 4;
    SYMCOM.NLAT = 1;
    SYMCOM.ICENT = 1;
    SYMCOM.ALAT(1, 1) = SYMCOM.ALAT(2, 1) = SYMCOM.ALAT(3, 1) = 0.5f;
    SYMCOM.TRANS(1, 2) = 0.75f;
    const SYMCOM_t before = SYMCOM;

    ASSERT_EQ(choose("2/m"), 0);
    EXPECT_EQ(SYMCOM.NSYM, 4);
    EXPECT_EQ(SYMCOM.SPG, before.SPG);
    EXPECT_EQ(SYMCOM.NLAT, 1);
    EXPECT_EQ(SYMCOM.ALAT, before.ALAT);
    EXPECT_EQ(SYMCOM.ICENT, 1);
    EXPECT_EQ(SYMCOM.TRANS(1, 2), 0.0f);

    // No label: the record is not touched at all.
    const SYMCOM_t laue = SYMCOM;
    // A rejected label returns 1 before any operator or count is written.
    EXPECT_EQ(choose("xyz"), 1);
    EXPECT_EQ(SYMCOM.SYM, laue.SYM);
    EXPECT_EQ(SYMCOM.NSYM, laue.NSYM);
}

TEST(Laue, VerdictsAgainstTheList) {
    test::Env env;
    LISTCOM.NREFLN = 2;
    const float entries[2][3] = {{5, 5, 5}, {2, 1, 3}};
    for (int e = 1; e <= 2; ++e)
        for (int i = 1; i <= 3; ++i) LISTCOM.IHLST(i, e) = entries[e - 1][i - 1];
    ASSERT_EQ(choose("-1"), 0);

    struct Case {
        std::array<float, 3> h;
        int32_t first, second;
    };
    // st is 1 when the equivalent matches an entry within 0.01 per index, 2 when its Friedel mate
    // does, 0 otherwise; under -1 the second equivalent is the mate, so 2 1 3 gives 1 then 2.
    const Case cases[] = {
        {{2, 1, 3}, 1, 2},
        {{-2, -1, -3}, 2, 1},
        {{2.005f, 1, 3}, 1, 2},  // within 0.01 counts as the same reflection
        {{2.02f, 1, 3}, 0, 0},
        {{1, 1, 1}, 0, 0},
    };
    for (const Case& c : cases) {
        INIT_LAUE();
        float out[3];
        int32_t st = -1;
        GET_LAUE_REFLECTION(c.h.data(), out, st);
        EXPECT_EQ(st, c.first);
        GET_LAUE_REFLECTION(c.h.data(), out, st);
        EXPECT_EQ(st, c.second);
        // After the last operator: done, outputs untouched.
        float keep[3] = {7, 8, 9};
        // -1 has two operators, so this third call is past the end.
        st = 42;
        GET_LAUE_REFLECTION(c.h.data(), keep, st);
        EXPECT_EQ(LAUECOM.LAUE_DONE, 1);
        EXPECT_EQ(st, 42);
        EXPECT_EQ(keep[0], 7.0f);
    }
}

TEST(Laue, OperatorWithKnownRotationAndNewTranslationAddsACentringVector) {
    test::Env env;
    ASSERT_EQ(choose("-1"), 0);
    // Cleared so the record agrees with the nlat passed.
    SYMCOM.NLAT = 0;
    // Candidate in slot 3: the identity shifted by (1/2, 1/2, 0).
    for (int i = 1; i <= 3; ++i) SYMCOM.SYM(i, i, 3) = 1.0f;
    SYMCOM.TRANS(1, 3) = SYMCOM.TRANS(2, 3) = 0.5f;
    // -1 fills slots 1 and 2, so nop 2 makes slot 3 the candidate; its rotation matches the
    // identity's and only the translation differs, so nop stays 2 and the shift becomes centring
    // vector 1.
    int32_t nop = 2, nlat = 0, ierr = -1;
    EQOP(nop, nlat, ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(nop, 2);
    EXPECT_EQ(nlat, 1);
    EXPECT_EQ(SYMCOM.ALAT(1, 1), 0.5f);
    EXPECT_EQ(SYMCOM.ALAT(2, 1), 0.5f);
    EXPECT_EQ(SYMCOM.ALAT(3, 1), 0.0f);
    // The same shift again finds the vector already known.
    EQOP(nop, nlat, ierr);
    EXPECT_EQ(nlat, 1);
}

// The two limits that used to stop the program are reported as errors and
// the caller goes on.
TEST(Laue, OverflowsAreReportedAsErrors) {
    {
        test::Env env;
        // 48 distinct rotations, and a 49th candidate.
        for (int n = 1; n <= 49; ++n) {
            for (int i = 1; i <= 3; ++i)
                for (int j = 1; j <= 3; ++j) SYMCOM.SYM(i, j, n) = 0.0f;
            SYMCOM.SYM(1, 1, n) = static_cast<float>(n);
        }
        // Each matrix differs in SYM(1,1) alone, so all 49 are distinct; with 48 accepted the 49th
        // has no room.
        int32_t nop = 48, nlat = 0, ierr = 0;
        EQOP(nop, nlat, ierr);
        EXPECT_EQ(ierr, 1);
        EXPECT_EQ(nop, 48);
        EXPECT_EQ(FLOWCOM.IFATAL, 1);
        ASSERT_FALSE(env.win().boxes.empty());
        EXPECT_EQ(env.win().boxes.back().text, " too many symmetry operators - 48 allowed");
    }
    {
        test::Env env;
        float vecs[3 * 4] = {0, 0.5f, 0.5f, 0.5f, 0, 0.5f, 0.5f, 0.5f, 0, 0.5f, 0.5f, 0.5f};
        const float fresh[3] = {0.25f, 0.25f, 0.25f};
        const float known[3] = {0.5f, 1.5f, 0.0f};  // vector 3 less a lattice translation
        int32_t n = 4, ierr = -1;
        // The candidate differs from vector 3 by 0 1 0, a whole lattice translation, so EQPOS
        // matches it and returns n as 3.
        EQPOS(vecs, known, n, 4, ierr);
        EXPECT_EQ(ierr, 0);
        EXPECT_EQ(n, 3);
        n = 4;
        // A quarter shift matches none of the four, and with the limit 4 there is no room for it.
        EQPOS(vecs, fresh, n, 4, ierr);
        EXPECT_EQ(ierr, 1);
        EXPECT_EQ(n, 4);
        ASSERT_FALSE(env.win().boxes.empty());
        EXPECT_EQ(env.win().boxes.back().text, " more than  4equivalent positions found");
        EXPECT_EQ(FLOWCOM.IFATAL, 1);
    }
}
