// The symbol interpreter on symbols whose operators are known, in the order
// the interpreter lists them (the identity left out).
#include <gtest/gtest.h>

#include <algorithm>

#include "gemmi_ops.h"
#include "symmetry/SYMMETRY_symgen.h"

using namespace kelvor;
using Ops = std::vector<std::string>;

namespace {

struct Case {
    const char* symbol;
    Ops ops;  // operators 2..NSYM
    int centric;
};

void expect_case(const Case& c) {
    const symgen_table t = SYMGEN(c.symbol);
    EXPECT_EQ(test::triplets_after_identity(t), test::normalised(c.ops)) << '"' << c.symbol << '"';
    EXPECT_EQ(t.ICENT, c.centric) << '"' << c.symbol << '"';
    EXPECT_EQ(test::op_of(t, 1).triplet(), "x,y,z") << '"' << c.symbol << '"';
}

}  // namespace

TEST(Symgen, TriclinicMonoclinicAndOrthorhombicSymbols) {
    const Case cases[] = {
        {"p21/c", {"-x,y+1/2,-z+1/2"}, 1},
        {"p 21/c", {"-x,y+1/2,-z+1/2"}, 1},
        {"p 1 21/c 1", {"-x,y+1/2,-z+1/2"}, 1},
        {"p 1 21/n 1", {"-x+1/2,y+1/2,-z+1/2"}, 1},
        {"c 1 2/c 1", {"-x,y,-z+1/2"}, 1},
        {"p 1 1 21/b", {"-x,-y+1/2,z+1/2"}, 1},
        {"p 1 c 1", {"x,-y,z+1/2"}, 0},
        {"p 21 21 21", {"x+1/2,-y+1/2,-z", "-x,y+1/2,-z+1/2", "-x+1/2,-y,z+1/2"}, 0},
        {"p b c a", {"x+1/2,-y+1/2,-z", "-x,y+1/2,-z+1/2", "-x+1/2,-y,z+1/2"}, 1},
        {"p m c 21", {"-x,y,z", "x,-y,z+1/2", "-x,-y,z+1/2"}, 0},
        {"p n a 21", {"-x+1/2,y+1/2,z+1/2", "x+1/2,-y+1/2,z", "-x,-y,z+1/2"}, 0},
        {"p n m a", {"x+1/2,-y+1/2,-z+1/2", "-x,y+1/2,-z", "-x+1/2,-y,z+1/2"}, 1},
        {"f d d 2", {"-x+1/4,y+1/4,z+1/4", "x+1/4,-y+1/4,z+1/4", "-x,-y,z"}, 0},
        {"f d d d", {"x,-y+1/4,-z+1/4", "-x+1/4,y,-z+1/4", "-x+1/4,-y+1/4,z"}, 1},
        {"c m c a", {"x+1/2,-y+1/2,-z", "-x+1/2,y,-z+1/2", "-x,-y+1/2,z+1/2"}, 1},
        {"i m m a", {"x+1/2,-y+1/2,-z+1/2", "-x+1/2,y,-z+1/2", "-x,-y+1/2,z"}, 1},
        {"p 2/m 2/m 2/m", {"x,-y,-z", "-x,y,-z", "-x,-y,z"}, 1},
        {"p m m m", {"x,-y,-z", "-x,y,-z", "-x,-y,z"}, 1},
        // A lone lattice letter and fields run together are read as short
        // monoclinic symbols.
        {"p", {"x,-y,z"}, 0},
        {"pmmm", {"x,-y,z"}, 0},
        // "-" taken for the lattice character leaves the one field "1".
        {"- 1", {}, 0},
        {"p -1", {}, 1},
        {"P 1", {}, 0},
        // Two monoclinic fields: the blank third field is the unique axis.
        {"p 1 21/c", {"x,y+1/2,-z+1/2"}, 1},
        {"p 1 2", {"x,y,-z"}, 0},
    };
    for (const Case& c : cases) expect_case(c);
}

TEST(Symgen, EarlierSymbolsLeaveNoTrace) {
    const symgen_table fresh = SYMGEN("i m m a");
    SYMGEN("c m c a");
    SYMGEN("p 61 2 2");
    const symgen_table again = SYMGEN("i m m a");
    EXPECT_EQ(test::triplets_after_identity(again), test::triplets_after_identity(fresh));
}

TEST(Symgen, TetragonalTrigonalHexagonalAndCubicSymbols) {
    const Case cases[] = {
        {"p 41", {"-y,x,z+1/4", "-x,-y,z+1/2", "y,-x,z+3/4"}, 0},
        {"i 41", {"-y,x+1/2,z+1/4", "-x+1/2,-y+1/2,z+1/2", "y+1/2,-x,z+3/4"}, 0},
        {"p -4", {"y,-x,-z", "-x,-y,z", "-y,x,-z"}, 0},
        {"p 42/n", {"-y,x+1/2,z+1/2", "-x+1/2,-y+1/2,z", "y+1/2,-x,z+1/2"}, 1},
        {"i 41/a", {"-y+3/4,x+1/4,z+1/4", "-x+1/2,-y,z+1/2", "y+3/4,-x+3/4,z+3/4"}, 1},
        {"p 41 21 2",
         {"-y+1/2,x+1/2,z+1/4", "-x,-y,z+1/2", "y+1/2,-x+1/2,z+3/4", "y,x,-z", "x+1/2,-y+1/2,-z+3/4",
          "-y,-x,-z+1/2", "-x+1/2,y+1/2,-z+1/4"},
         0},
        {"p -4 21 c",
         {"y,-x,-z", "-x,-y,z", "-y,x,-z", "x+1/2,-y+1/2,-z+1/2", "y+1/2,x+1/2,z+1/2", "-x+1/2,y+1/2,-z+1/2",
          "-y+1/2,-x+1/2,z+1/2"},
         0},
        {"i 41/a m d",
         {"-y+1/4,x+3/4,z+1/4", "-x+1/2,-y,z+1/2", "y+1/4,-x+1/4,z+3/4", "-x,y,z", "y+3/4,x+3/4,z+1/4",
          "x+1/2,-y,z+1/2", "-y+3/4,-x+1/4,z+3/4"},
         1},
        {"p 4 2", {"-y,x,z", "-x,-y,z", "y,-x,z"}, 0},
        {"p 31", {"-y,x-y,z+1/3", "-x+y,-x,z+2/3"}, 0},
        {"p 32 2 1", {"-y,x-y,z+2/3", "-x+y,-x,z+1/3", "y,x,-z", "x-y,-y,-z+1/3", "-x,-x+y,-z+2/3"}, 0},
        {"p 31 1 2", {"-y,x-y,z+1/3", "-x+y,-x,z+2/3", "-y,-x,-z+2/3", "-x+y,y,-z+1/3", "x,x-y,-z"}, 0},
        {"r -3 c", {"-y,x-y,z", "-x+y,-x,z", "-y,-x,z+1/2", "-x+y,y,z+1/2", "x,x-y,z+1/2"}, 1},
        {"p -6", {"-y,x-y,z", "-x+y,-x,z", "x,y,-z", "-y,x-y,-z", "-x+y,-x,-z"}, 0},
        {"p 61 2 2",
         {"x-y,x,z+1/6", "-y,x-y,z+1/3", "-x,-y,z+1/2", "-x+y,-x,z+2/3", "y,-x+y,z+5/6", "y,x,-z+1/3",
          "x,x-y,-z+1/6", "x-y,-y,-z", "-y,-x,-z+5/6", "-x,-x+y,-z+2/3", "-x+y,y,-z+1/2"},
         0},
    };
    for (const Case& c : cases) expect_case(c);
}

TEST(Symgen, LongerGroupsHoldTheirNamedOperators) {
    struct Holds {
        const char* symbol;
        int nsym;
        int centric;
        Ops among;
    };
    const Holds cases[] = {
        {"p -6 c 2", 12, 0, {"x,y,-z+1/2", "-y,-x,z+1/2"}},
        {"p 21 3", 12, 0,
         {"x+1/2,-y+1/2,-z", "-x,y+1/2,-z+1/2", "-x+1/2,-y,z+1/2", "y,z,x", "-y+1/2,-z,x+1/2",
          "z+1/2,-x+1/2,-y"}},
        {"f d -3 m", 24, 1, {"x,-y+1/4,-z+1/4"}},
        {"f 41 3 2", 24, 0, {"y+1/4,x+1/4,-z+1/4"}},
        // Full symbols: a "/" keeps a cubic group centric whatever field 1 begins with.
        {"p 4/m -3 2/m", 24, 1, {}},
    };
    for (const Holds& c : cases) {
        const symgen_table t = SYMGEN(c.symbol);
        EXPECT_EQ(t.NSYM, c.nsym) << c.symbol;
        EXPECT_EQ(t.ICENT, c.centric) << c.symbol;
        const Ops got = test::triplets_after_identity(t);
        for (const auto& want : test::normalised(c.among))
            EXPECT_NE(std::find(got.begin(), got.end(), want), got.end()) << c.symbol << " lacks " << want;
    }
    EXPECT_EQ(test::triplets_after_identity(SYMGEN("p a -3")), test::triplets_after_identity(SYMGEN("p 21 3")));
    EXPECT_EQ(SYMGEN("p a -3").ICENT, 1);
    EXPECT_EQ(test::op_of(SYMGEN("f 41 3 2"), 13).triplet(), gemmi::parse_triplet("y+1/4,x+1/4,-z+1/4").triplet());
}

// Symbols the interpreter cannot hold still give a group and touch nothing
// outside its tables: surplus fields and characters are dropped, "p 1 1 1"
// (no unique axis) is triclinic, and without a shift axis no origin shift is
// made.
TEST(Symgen, SymbolsBeyondTheTablesYieldAGroup) {
    EXPECT_EQ(test::triplets_after_identity(SYMGEN("p 2 2 2 2")), test::triplets_after_identity(SYMGEN("p 2 2 2")));
    EXPECT_EQ(test::triplets_after_identity(SYMGEN("p 4/mmm")), test::triplets_after_identity(SYMGEN("p 4/mm")));
    EXPECT_EQ(SYMGEN("p 1 1 1").NSYM, 1);
    EXPECT_EQ(SYMGEN("p 1 1 1").ICENT, 0);
    EXPECT_EQ(test::triplets_after_identity(SYMGEN("r m c a")), test::triplets_after_identity(SYMGEN("p m c a")));
    EXPECT_EQ(test::triplets_after_identity(SYMGEN("x m c a")), test::triplets_after_identity(SYMGEN("p m c a")));
    // The lattice letter counts in either case, so a capital C still gets
    // its origin shift.
    EXPECT_EQ(test::triplets_after_identity(SYMGEN("C m c a")), test::triplets_after_identity(SYMGEN("c m c a")));
    const symgen_table junk = SYMGEN("abcdefghijklmnopqrstuvwxyz");
    EXPECT_GE(junk.NSYM, 1);
}

TEST(Symgen, AMalformedSymbolStillYieldsWholeOperators) {
    // The second generator doubles every operator made from field 1, also
    // when the text of field 1 ("36") does not say how many there are.
    for (const char* symbol : {"p 36 mm", "p 3 m 1", "p -3 1 m", "p 63/m m c"}) {
        const symgen_table t = SYMGEN(symbol);
        for (int o = 1; o <= t.NSYM; ++o) {
            int det = 0;
            for (int j = 1; j <= 3; ++j) {
                const int a = j % 3 + 1, b = (j + 1) % 3 + 1;
                det += t.SS(o, 1, j) * (t.SS(o, 2, a) * t.SS(o, 3, b) - t.SS(o, 2, b) * t.SS(o, 3, a));
            }
            EXPECT_EQ(std::abs(det), 1) << '"' << symbol << "\" operator " << o;
        }
    }
    EXPECT_EQ(SYMGEN("p 36 mm").NSYM, 12);
}
