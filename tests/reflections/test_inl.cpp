// The INL dialogue, called as the dispatcher calls it: the command word with
// its argument text first, then each answer line while code 40 stands.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "reflections/LAUE.h"
#include "state/all.h"
#include "support/test_env.h"

using namespace kelvor;
using Lines = std::vector<std::string>;

namespace {

const std::string LIST_HEADER = " NO     H     K     L    TTH      OMEGA     CHI      PHI   REF  USE INTENSITY";

// The list entries of the experiment file in the working directory.
int entries_saved() {
    const Lines f = test::read_lines(FILECOM.WORKING_DIR + "test.mat");
    return static_cast<int>(std::count_if(f.begin(), f.end(), [](const std::string& l) { return l.rfind("LISTREF", 0) == 0; }));
}

class Inl : public ::testing::Test {
protected:
    test::Env env;

    void SetUp() override {
        // The entries the experiment file holds as each entry is reported
        // added.
        std::ofstream(FILECOM.WORKING_DIR + "test.mat") << "\n";
        env.win().on_line = [this](const std::string& l) {
            if (l.size() >= 14 && l.compare(l.size() - 14, 14, " ADDED TO LIST") == 0)
                saved_counts.push_back(entries_saved());
        };
        for (int i = 1; i <= 3; ++i) UBCOM.UB(i, i) = 0.1f;
        WAVECOM.WAVEL1 = 0.7107f;
        for (int m = 1; m <= 4; ++m) {
            ANGCOM.PARITY(m) = 1.0f;
            MOTCOM.LIMITS(m, 1) = -400.0f;
            MOTCOM.LIMITS(m, 2) = 400.0f;
        }
    }
    std::vector<int> saved_counts;

    // The list displays written: the header of a list, or the note of an
    // empty one.
    long lists_shown() {
        const Lines c = console();
        return std::count_if(c.begin(), c.end(), [](const std::string& l) {
            return l == LIST_HEADER || l == "LIST IS EMPTY";
        });
    }

    // The command word with its argument text.
    void command(const std::string& args) {
        FLOWCOM.PENDING_CMD = 0;
        FLOWCOM.STRINGIN = args;
        INSERT_LAUE();
    }
    // An answer line while the command waits.
    void answer(const std::string& line) {
        ASSERT_EQ(FLOWCOM.PENDING_CMD, 40);
        FLOWCOM.STRINGIN = line;
        INSERT_LAUE();
    }
    Lines console() { return env.win().console_texts(); }
    void add_entry(float h, float k, float l) {
        const int n = ++LISTCOM.NREFLN;
        LISTCOM.IHLST(1, n) = h;
        LISTCOM.IHLST(2, n) = k;
        LISTCOM.IHLST(3, n) = l;
        LISTCOM.IUSE(n) = 1;
    }
    std::array<float, 3> entry(int n) { return {LISTCOM.IHLST(1, n), LISTCOM.IHLST(2, n), LISTCOM.IHLST(3, n)}; }
    long count_lines(const std::string& ending) {
        const Lines c = console();
        return std::count_if(c.begin(), c.end(), [&](const std::string& s) {
            return s.size() >= ending.size() && s.compare(s.size() - ending.size(), ending.size(), ending) == 0;
        });
    }
};

}  // namespace

TEST_F(Inl, CubicGroupAddsThreeEntriesFromOneReflection) {
    command("");
    EXPECT_EQ(env.win().prompt, "INL: Enter Laue group>");
    EXPECT_TRUE(console().empty());
    answer("m3m");
    EXPECT_EQ(env.win().prompt, "INL: Enter h,k,l>");
    answer("1 0 0");

    EXPECT_EQ(console().size(), 48u + 1u);
    EXPECT_EQ(count_lines(" ADDED TO LIST"), 3);
    EXPECT_EQ(count_lines(" FRIEDEL MATE ALREADY IN THE LIST"), 24);
    EXPECT_EQ(count_lines(" ALREADY IN THE LIST"), 21 + 24);
    EXPECT_EQ(console()[0], " REFLECTION    1   0   0 ADDED TO LIST");
    EXPECT_EQ(console()[1], " REFLECTION   -1   0   0 FRIEDEL MATE ALREADY IN THE LIST");
    EXPECT_EQ(console().back(), "     There are now  3 reflections in the list");

    ASSERT_EQ(LISTCOM.NREFLN, 3);
    EXPECT_EQ(entry(1), (std::array<float, 3>{1, 0, 0}));
    EXPECT_EQ(entry(2), (std::array<float, 3>{0, 0, 1}));
    EXPECT_EQ(entry(3), (std::array<float, 3>{0, 1, 0}));
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(LISTCOM.IUSE(n), 1);
        EXPECT_EQ(LISTCOM.IREF(n), 0);
        EXPECT_EQ(LISTCOM.LSTCOUNT(n), 0);
        EXPECT_NEAR(LISTCOM.ANGLST(1, n), 4.073f, 0.001f);  // 2theta of d = 10 A at 0.7107 A
    }
    // Saved after each entry, so an interruption keeps every entry added.
    EXPECT_EQ(saved_counts, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(SYMCOM.NSYM, 48);
    EXPECT_EQ(lists_shown(), 0);

    answer("");
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    EXPECT_EQ(lists_shown(), 1);
}

TEST_F(Inl, IndicesAlreadyInTheList) {
    add_entry(2, 1, 3);
    command("-1");
    EXPECT_EQ(env.win().prompt, "INL: Enter h,k,l>");
    answer("2,1,3");
    EXPECT_EQ(console(), (Lines{"     There are now  1 reflections in the list",
                                " REFLECTION    2   1   3 ALREADY IN THE LIST",
                                " REFLECTION   -2  -1  -3 FRIEDEL MATE ALREADY IN THE LIST",
                                " ALL EQUIVALENTS ALREADY IN LIST"}));
    EXPECT_TRUE(saved_counts.empty());
    // A dropped line afterwards does not repeat the remark.
    env.win().clear_record();
    answer("1 2");
    answer("a b c");
    EXPECT_TRUE(console().empty());
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 40);
    EXPECT_EQ(env.win().prompt, "INL: Enter h,k,l>");
}

TEST_F(Inl, UnreachableEquivalentsAreNotAdded) {
    POSCOM.FIXMOTOR(4) = true;  // a fixed circle makes every setting out of bounds
    command("-1");
    answer("1 2 3");
    EXPECT_EQ(console(), (Lines{" REFLECTION    1   2   3 OUT-OF-BOUNDS", " REFLECTION   -1  -2  -3 OUT-OF-BOUNDS"}));
    EXPECT_EQ(LISTCOM.NREFLN, 0);

    POSCOM.FIXMOTOR(4) = false;
    env.win().clear_record();
    answer("40 0 0");  // beyond the limiting sphere
    EXPECT_EQ(console()[0], " REFLECTION   40   0   0 OUT-OF-BOUNDS");
}

TEST_F(Inl, IndicesThatAreNotWholeAreStoredAsTyped) {
    command("2/m");
    answer("0.5 -2.5 0");
    // Shown rounded to the nearest integer, halves away from zero.
    EXPECT_EQ(console(), (Lines{" REFLECTION    1  -3   0 ADDED TO LIST",
                                " REFLECTION   -1   3   0 FRIEDEL MATE ALREADY IN THE LIST",
                                " REFLECTION    1   3   0 ADDED TO LIST",
                                " REFLECTION   -1  -3   0 FRIEDEL MATE ALREADY IN THE LIST",
                                "     There are now  2 reflections in the list"}));
    EXPECT_EQ(entry(1), (std::array<float, 3>{0.5f, -2.5f, 0}));
    EXPECT_EQ(entry(2), (std::array<float, 3>{0.5f, 2.5f, 0}));
    EXPECT_EQ(ANGCOM.FH(2), -2.5f);
}

TEST_F(Inl, ListFillsUpInTheMiddleOfALine) {
    for (int n = 1; n <= 98; ++n) add_entry(static_cast<float>(n), 7, 7);
    LAUECOM.INL_LAST_COUNT = 98;
    command("m3m");
    answer("1 0 0");
    EXPECT_EQ(LISTCOM.NREFLN, 100);
    EXPECT_EQ(count_lines(" ADDED TO LIST"), 2);
    EXPECT_EQ(count_lines("REFLECTION LIST FULL"), 16);  // (0,1,0) and (0,-1,0), eight times each
    EXPECT_EQ(console().back(), "     There are now 100 reflections in the list");
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 40);
}

TEST_F(Inl, ListGrownElsewhereIsReportedAtTheStart) {
    add_entry(1, 1, 1);
    add_entry(2, 2, 2);
    command("");
    EXPECT_EQ(console(), (Lines{"     There are now  2 reflections in the list"}));
    env.win().clear_record();
    answer("mmm");
    EXPECT_TRUE(console().empty());
}

TEST_F(Inl, EndingTheDialogue) {
    struct Case {
        const char* first;
        std::vector<std::string> answers;
    };
    const Case cases[] = {
        {"xyz", {}},                 // unknown group as argument
        {"", {"2/M,"}},              // unknown group as answer
        {"", {"    "}},              // blank group answer
        {"6/mmm", {"0 0 0.0005"}},   // indices summing to 0.001 or less
        {"6/mmm", {"     1 0 0"}},   // blank in columns 1 to 5
    };
    for (const Case& c : cases) {
        env.win().clear_record();
        command(c.first);
        for (const auto& a : c.answers) answer(a);
        EXPECT_EQ(FLOWCOM.PENDING_CMD, 0) << c.first;
        // The (empty) list is shown, and nothing else is written.
        EXPECT_EQ(console(), (Lines{" ", "LIST IS EMPTY"})) << c.first;
        EXPECT_EQ(LISTCOM.NREFLN, 0);
    }
}
