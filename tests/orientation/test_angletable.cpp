// Command ANGL: the table of angles between flagged list entries.
#include <string>
#include <vector>

#include "orientation/UBCALCS.h"
#include "orientation_fixture.h"

using namespace kelvor;
using kelvor::test::OrientationTest;

namespace {

using Strings = std::vector<std::string>;

// Fixture whose list entries carry only the four setting angles and a use flag, the only data the
// table reads in these tests.
class AngleTable : public OrientationTest {
protected:
    // The command line holds words after ANGL; the expected tables below show the same output as
    // if they were absent.
    AngleTable() { FLOWCOM.STRINGIN = "ANGL extra text is ignored"; }

    // Appends at NREFLN + 1, so entries are numbered from 1 in the order added; use 0 leaves an
    // entry out of the table, while any other value shown (1 or 2) puts it in.
    void add(float tth, float om, float chi, float phi, int use = 1) {
        const int n = ++LISTCOM.NREFLN;
        LISTCOM.ANGLST(1, n) = tth;
        LISTCOM.ANGLST(2, n) = om;
        LISTCOM.ANGLST(3, n) = chi;
        LISTCOM.ANGLST(4, n) = phi;
        LISTCOM.IUSE(n) = use;
    }
};

}  // namespace

// Entries 1 and 2 differ by 90 in phi and give 90.0; entry 3 is 45 from entry 1 along chi and 90
// from entry 2. Rows begin at the second flagged entry, and the experiment log receives as many
// lines as the console.
TEST_F(AngleTable, ThreeEntries) {
    add(20, 0, 0, 0);
    add(30, 0, 0, 90);
    add(25, 0, 45, 0);
    ANGLETABLE();
    EXPECT_EQ(console(), (Strings{" ", "         1     2", "  2:  90.0", "  3:  45.0  90.0"}));
    EXPECT_EQ(env.experiment_log().size(), 4u);
}

TEST_F(AngleTable, NothingOrOneFlagged) {
    add(20, 0, 0, 0, 0);
    ANGLETABLE();
    EXPECT_TRUE(console().empty());
    add(30, 0, 0, 90);
    ANGLETABLE();
    EXPECT_EQ(console(), (Strings{" ", " "}));  // blank line and an empty header
}

TEST_F(AngleTable, LabelsAreListNumbersOfFlaggedEntries) {
    add(20, 0, 0, 0);
    add(20, 0, 0, 0);
    add(20, 0, 0, 0, 0);
    // Use flag 2 counts as flagged: entry 4 appears among the labels.
    add(20, 0, 0, 90, 2);
    add(20, 0, 90, 0);
    LISTCOM.IUSE(1) = 0;
    ANGLETABLE();
    EXPECT_EQ(console(), (Strings{" ", "         2     4", "  4:  90.0", "  5:  90.0  90.0"}));
}

TEST_F(AngleTable, BlocksOfTwelveColumns) {
    // Phi 0, 5, ..., 60: entry 13 is 60 from entry 1 and 5 from entry 12, so its row runs from
    // 60.0 down to 5.0 over twelve columns.
    for (int i = 0; i < 13; ++i) add(20, 0, 0, 5.0f * i);
    ANGLETABLE();
    auto lines = console();
    ASSERT_EQ(lines.size(), 2u + 12u + 2u);
    EXPECT_EQ(lines[1], "    " + std::string("     1     2     3     4     5     6     7     8     9    10    11    12"));
    EXPECT_EQ(lines[13], " 13:  60.0  55.0  50.0  45.0  40.0  35.0  30.0  25.0  20.0  15.0  10.0   5.0");
    EXPECT_EQ(lines[14], " ");
    EXPECT_EQ(lines[15], " ");  // second block: no column left

    env.win().clear_record();
    // A fourteenth entry needs a thirteenth column, which opens a second block whose header holds
    // only 13 and whose single row is entry 14.
    add(20, 0, 0, 65);
    ANGLETABLE();
    lines = console();
    ASSERT_EQ(lines.size(), 2u + 13u + 3u);
    EXPECT_EQ(lines[14], " 14:  65.0  60.0  55.0  50.0  45.0  40.0  35.0  30.0  25.0  20.0  15.0  10.0");
    EXPECT_EQ(lines[16], "        13");
    EXPECT_EQ(lines[17], " 14:   5.0");
}

// Entries 2 and 3 differ from entry 1 by 0.2 degrees of phi yet print exactly 0.0 and 180.0; entry
// 4 has 2theta 0, so each of its angles prints as asterisks.
TEST_F(AngleTable, NearlyParallelOrOppositeAndUndefined) {
    add(20, 0, 0, 0);
    add(20, 0, 0, 0.2f);     // within 0.256 degrees
    add(-20, 0, 0, 0.2f);    // within 0.256 degrees of opposite
    add(0, 0, 0, 0);         // no direction
    add(20, 4.0e-7f, 0, 0);  // tiny omega is zeroed in the list
    ANGLETABLE();
    EXPECT_EQ(console(), (Strings{" ", "         1     2     3     4", "  2:   0.0", "  3: 180.0 180.0",
                                  "  4:******************", "  5:   0.0   0.0 180.0******"}));
    EXPECT_EQ(LISTCOM.ANGLST(2, 5), 0.0f);
}

TEST_F(AngleTable, CountBeyondTheListReadsOnlyTheList) {
    // A list count larger than the list (a damaged experiment file) must not
    // index past it: only the entries held are read.
    for (int i = 0; i < 2; ++i) add(20, 0, 0, 90.0f * i);
    // Every flag beyond the two real entries is cleared, so any read past them would find only
    // unflagged entries.
    for (int i = 3; i <= 100; ++i) LISTCOM.IUSE(i) = 0;
    LISTCOM.NREFLN = 150;
    ANGLETABLE();
    EXPECT_EQ(console(), (Strings{" ", "         1", "  2:  90.0"}));
}
