// SYMMETRY: the stored symbol, the centring vectors and what is copied into
// the record; the warning for symbols that are not read as written.
#include <gtest/gtest.h>

#include "gemmi_ops.h"
#include "state/all.h"
#include "support/test_env.h"
#include "symmetry/SYMMETRY.h"

using namespace kelvor;
using Lines = std::vector<std::string>;

namespace {

// Runs SYMMETRY on the symbol placed in SYMCOM.SPG; ierr starts at 99, so the check fails if the
// call never sets it.
void interpret(const std::string& spg) {
    SYMCOM.SPG = spg;
    int32_t ierr = 99;
    SYMMETRY(ierr);
    EXPECT_EQ(ierr, 0) << spg;
}

// Collects columns 1..NLAT of SYMCOM.ALAT, so a group with no centring gives an empty list to
// compare against.
std::vector<std::array<float, 3>> centrings() {
    std::vector<std::array<float, 3>> out;
    for (int m = 1; m <= SYMCOM.NLAT; ++m) out.push_back({SYMCOM.ALAT(1, m), SYMCOM.ALAT(2, m), SYMCOM.ALAT(3, m)});
    return out;
}

}  // namespace

// Each blank form (empty, twenty spaces, twenty NULs) gets its own Env, so a console line can only
// come from that case.
TEST(SymmetryRecord, BlankOrNeverSetSymbolIsP1) {
    const std::string blanks[] = {"", "                    ", std::string(20, '\0')};
    for (const auto& spg : blanks) {
        test::Env env;
        interpret(spg);
        EXPECT_EQ(SYMCOM.SPG, "p 1");
        EXPECT_EQ(SYMCOM.NSYM, 1);
        EXPECT_EQ(SYMCOM.NLAT, 0);
        EXPECT_EQ(SYMCOM.ICENT, 0);
        EXPECT_TRUE(env.win().console.empty());
    }
}

TEST(SymmetryRecord, SymbolStoredInSmallLettersWithItsCentring) {
    // One Env serves every case, so each interpretation overwrites the record the previous one
    // left.
    test::Env env;
    using V = std::vector<std::array<float, 3>>;
    struct Case {
        const char* given;
        const char* stored;
        int nsym, icent;
        V vectors;
    };
    // The rhombohedral vectors are thirds, built here in float the same way, so exact equality can
    // hold.
    const float t1 = 1.0f / 3.0f, t2 = 2.0f / 3.0f;
    // The last case shows that leading blanks are kept and trailing blanks dropped when the symbol
    // is stored.
    const Case cases[] = {
        {"P 21/C", "p 21/c", 2, 1, {}},
        {"C 1 2/c 1", "c 1 2/c 1", 2, 1, {{0.5f, 0.5f, 0.0f}}},
        {"A 1 2/m 1", "a 1 2/m 1", 2, 1, {{0.0f, 0.5f, 0.5f}}},
        {"B 1 1 2/b", "b 1 1 2/b", 2, 1, {{0.5f, 0.0f, 0.5f}}},
        {"f d -3 m", "f d -3 m", 24, 1, {{0.0f, 0.5f, 0.5f}, {0.5f, 0.0f, 0.5f}, {0.5f, 0.5f, 0.0f}}},
        {"r -3 c", "r -3 c", 6, 1, {{t2, t1, t1}, {t1, t2, t2}}},
        {"i 41/a", "i 41/a", 4, 1, {{0.5f, 0.5f, 0.5f}}},
        {"  P 1  ", "  p 1", 1, 0, {}},
    };
    for (const Case& c : cases) {
        interpret(c.given);
        EXPECT_EQ(SYMCOM.SPG, c.stored);
        EXPECT_EQ(SYMCOM.NSYM, c.nsym) << c.given;
        EXPECT_EQ(SYMCOM.ICENT, c.icent) << c.given;
        EXPECT_EQ(centrings(), c.vectors) << c.given;
    }
}

TEST(SymmetryRecord, CapitalAndSmallLatticeLetterGiveTheSameRecord) {
    test::Env env;
    interpret("C 2/C");
    // The record is copied before the small-letter run overwrites it; its SPG must already be in
    // small letters.
    const SYMCOM_t upper = SYMCOM;
    interpret("c 2/c");
    EXPECT_EQ(upper.SPG, "c 2/c");
    EXPECT_EQ(upper.SYM, SYMCOM.SYM);
    EXPECT_EQ(upper.TRANS, SYMCOM.TRANS);
    EXPECT_EQ(upper.ALAT, SYMCOM.ALAT);
    EXPECT_EQ(upper.NLAT, 1);
}

// Sentinels are placed beyond what p 21/c uses: operator 49, translation of operator 3, centring
// vector 4. They must survive, showing that only entries up to NSYM and NLAT are written.
TEST(SymmetryRecord, WritesOnlyTheOperatorsAndVectorsInUse) {
    test::Env env;
    SYMCOM.SYM(1, 1, 49) = 7.0f;
    SYMCOM.TRANS(2, 3) = 0.7f;
    SYMCOM.ALAT(3, 4) = 0.9f;
    interpret("p 21/c");
    EXPECT_EQ(SYMCOM.SYM(1, 1, 49), 7.0f);
    EXPECT_EQ(SYMCOM.TRANS(2, 3), 0.7f);
    EXPECT_EQ(SYMCOM.ALAT(3, 4), 0.9f);
    // Operator 2 of p 21/c is -x,y+1/2,-z+1/2, which gives a first diagonal element of -1 and a y
    // translation of 1/2.
    EXPECT_EQ(SYMCOM.SYM(1, 1, 2), -1.0f);
    EXPECT_EQ(SYMCOM.TRANS(2, 2), 0.5f);
}

// The interpretation stands; the operator is told the symbol may not mean
// what was typed.
TEST(SymmetryRecord, SymbolsNotReadAsWrittenBringAWarning) {
    struct Case {
        const char* symbol;
        const char* reason;
        int nsym;
    };
    // nsym is the count the interpreter still produces; for example, "pbca" run together is read
    // as a short monoclinic symbol and gives 2.
    const Case cases[] = {
        {"pbca", "parts need blanks between them", 2},
        {"p212121", "parts need blanks between them", 2},
        {"fm-3m", "parts need blanks between them", 3},
        {"c m c e", "glide e unknown, use a, b or c", 4},
        {"-1", "no lattice letter P A B C F I R", 1},
        {"p 2 2 2 2", "more than three parts", 4},
        {"p", "incomplete, type the short symbol", 2},
        {"p 1 21/c", "incomplete, type the short symbol", 2},
        {"r m c a", "lattice R only for trigonal groups", 4},
        {"r 4/m", "lattice R only for trigonal groups", 4},
        {"r m -3", "lattice R only for trigonal groups", 12},
    };
    for (const Case& c : cases) {
        test::Env env;
        interpret(c.symbol);
        EXPECT_EQ(SYMCOM.NSYM, c.nsym) << c.symbol;
        // The warning is exactly two console lines: a banner, then the symbol as typed and the
        // reason.
        const Lines want = {" **********WARNING**********",
                            std::string("Space group \"") + c.symbol + "\" not read as written: " + c.reason};
        EXPECT_EQ(env.win().console_texts(), want);
    }
    // Accepted forms, including the run-together "p21/c", must write nothing to the console.
    for (const char* fine :
         {"p21/c", "p 1 21/c 1", "p 4/m m m", "r 3 m", "f d -3", "p -6 c 2", "p 63/m m c", "r -3 c", "r 3 2"}) {
        test::Env env;
        interpret(fine);
        EXPECT_TRUE(env.win().console.empty()) << fine;
    }
    // "-1" reads as a triclinic group without inversion and without centring.
    test::Env env;
    interpret("-1");
    EXPECT_EQ(SYMCOM.ICENT, 0);
    EXPECT_EQ(SYMCOM.NLAT, 0);
}
