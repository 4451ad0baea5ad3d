// LIST and DELT, line for line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "reflections/REFLECTION_LIST.h"
#include "kit/DISPLAY.h"
#include "support/test_env.h"
#include "state/all.h"

using namespace kelvor;
using Lines = std::vector<std::string>;

namespace {


// Same header the INL test counts as a list display.
const std::string LIST_HEADER = " NO     H     K     L    TTH      OMEGA     CHI      PHI   REF  USE INTENSITY";

// Fields are fixed width: indices six wide with one decimal, angles nine with three, REF and USE
// five, intensity nine. Entry 2 overflows each: -1000.0 needs seven places, 123456.000 ten, -12345
// six, 1234567890 ten; 12345.678 fills nine exactly and so runs into the field before it.
TEST(ListDisplay, RowsInTheirColumnsAndOverflowAsAsterisks) {
    test::Env env;
    LISTCOM.NREFLN = 2;
    test::put_list_entry(1, 1.46f, 0.0f, 0.0f, 12.345f, -3.2f, 45.0f, 270.5f, 2, 1, 1234);
    test::put_list_entry(2, -1000.0f, 0.05f, -0.04f, 12345.678f, 123456.0f, -0.0004f, std::numeric_limits<float>::quiet_NaN(),
              -12345, 0, 1234567890);
    DISPLAY_LIST();
    EXPECT_EQ(env.win().console_texts(),
              (Lines{" ", " ", LIST_HEADER,
                     "  1   1.5   0.0   0.0   12.345   -3.200   45.000  270.500    2    1     1234",
                     "  2******   0.1  -0.012345.678*********   -0.000      NaN*****    0*********", " "}));
}

// An empty list writes only a blank and the note, no header.
TEST(ListDisplay, EmptyAndFullList) {
    test::Env env;
    DISPLAY_LIST();
    EXPECT_EQ(env.win().console_texts(), (Lines{" ", "LIST IS EMPTY"}));

    env.win().clear_record();
    LISTCOM.NREFLN = 100;
    DISPLAY_LIST();
    const Lines c = env.win().console_texts();
    // Three lines before the rows, 100 rows and a closing blank; 100 fills the three-wide number
    // field.
    ASSERT_EQ(c.size(), 104u);
    EXPECT_EQ(c[3].substr(0, 3), "  1");
    EXPECT_EQ(c[102].substr(0, 3), "100");
}

class DeltaD : public ::testing::Test {
protected:
    test::Env env;
    void SetUp() override {
        // A cubic cell of edge 4, the seventh value being its volume 64; with wavelength 2, Dobs =
        // 1/sin(theta).
        const float cell[7] = {4.0f, 4.0f, 4.0f, 90.0f, 90.0f, 90.0f, 64.0f};
        for (int k = 1; k <= 7; ++k) UBCOM.CELL(k) = cell[k - 1];
        WAVECOM.WAVEL1 = 2.0f;
    }

    // DELT shows the cell after the blank line of its look at the list: the
    // console without that display, which must be there.
    Lines after_cell() {
        Lines c = env.win().console_texts();
        const Lines cell = env.lines_of(DISPLAY_CELL);
        // The cell display must sit right after the first blank line; it is cut out so the
        // remaining indices are DELT's own lines.
        const bool shown = c.size() >= cell.size() + 1 && std::equal(cell.begin(), cell.end(), c.begin() + 1);
        EXPECT_TRUE(shown);
        if (shown) c.erase(c.begin() + 1, c.begin() + 1 + static_cast<long>(cell.size()));
        return c;
    }
};

// Only used entries get a row; indices are rounded for Dcal only; indices
// that round to 0 0 0 have no Dcal and a ratio of -100000; a 2theta of 0
// has no Dobs.  A value that is not a number shows as asterisks.
TEST_F(DeltaD, UsedEntriesAgainstTheCell) {
    LISTCOM.NREFLN = 5;
    test::put_list_entry(1, 1.46f, 0.0f, 0.0f, 28.662176f, 0.0f, 0.0f, 0.0f, 1, 1, 50);
    test::put_list_entry(2, 1.0f, 1.0f, 0.0f, 40.0f, 0.0f, 0.0f, 0.0f, 1, 0, 0);
    test::put_list_entry(3, 0.4f, -0.2f, 0.1f, 60.0f, 0.0f, 0.0f, 0.0f, 8, 1, 7);
    test::put_list_entry(4, 0.0f, 0.0f, 2.0f, 60.0f, 0.0f, 0.0f, 0.0f, 0, 1, 0);
    test::put_list_entry(5, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0, 1, 0);
    DISPLAY_DELTAD();
    const Lines c = after_cell();
    ASSERT_EQ(c.size(), 9u);
    EXPECT_EQ(c[0], " ");
    EXPECT_EQ(c[1], " ");
    EXPECT_EQ(c[2], " NO     H     K     L   2THobs  Dobs     Dcal   deltaD/Dc  REF  USE INTENSITY");
    // Dobs = 4.04 against Dcal = 4 of (1 0 0): a ratio of 1000 (within the
    // 4-byte arithmetic of the sine).
    EXPECT_EQ(c[3].substr(0, 48), "  1   1.5   0.0   0.0  28.6622  4.04000  4.00000");
    EXPECT_NEAR(std::stof(c[3].substr(48, 9)), 1000.0f, 0.2f);
    EXPECT_EQ(c[3].substr(57), "    1    1       50");
    // 0.4 -0.2 0.1 rounds to 0 0 0: Dcal overflows and the ratio takes the fixed -100000.
    EXPECT_EQ(c[4], "  3   0.4  -0.2   0.1  60.0000  2.00000*********-100000.0    8    1        7");
    EXPECT_EQ(c[5].substr(0, 48), "  4   0.0   0.0   2.0  60.0000  2.00000  2.00000");
    // Both no Dobs and indices 0 0 0: three nine-wide fields of asterisks.
    EXPECT_EQ(c[6], "  5   0.0   0.0   0.0   0.0000***************************    0    1        0");
    EXPECT_EQ(c[7], std::string(20, ' ') + "Delta-d/d values multiplied by 10**5");
    EXPECT_EQ(c[8], " ");
}

TEST_F(DeltaD, NoCellNoTable) {
    for (int k = 1; k <= 7; ++k) UBCOM.CELL(k) = 0.0f;
    LISTCOM.NREFLN = 1;
    test::put_list_entry(1, 1.0f, 0.0f, 0.0f, 20.0f, 0.0f, 0.0f, 0.0f, 0, 1, 0);
    DISPLAY_DELTAD();
    EXPECT_EQ(after_cell(), (Lines{" ", "NO UNIT CELL GIVEN - USE CELL FIRST"}));
}

// Entries with USE 0 get no row, leaving blanks, header, footnote and the closing blank.
TEST_F(DeltaD, AllOmittedGivesHeaderAndFootnoteOnly) {
    LISTCOM.NREFLN = 2;
    test::put_list_entry(1, 1.0f, 0.0f, 0.0f, 20.0f, 0.0f, 0.0f, 0.0f, 0, 0, 0);
    test::put_list_entry(2, 0.0f, 1.0f, 0.0f, 20.0f, 0.0f, 0.0f, 0.0f, 0, 0, 0);
    DISPLAY_DELTAD();
    const Lines c = after_cell();
    ASSERT_EQ(c.size(), 5u);
    EXPECT_EQ(c[3], std::string(20, ' ') + "Delta-d/d values multiplied by 10**5");

    env.win().clear_record();
    LISTCOM.NREFLN = 0;
    // An empty list stops before the cell is shown, so the console is compared whole.
    DISPLAY_DELTAD();
    EXPECT_EQ(env.win().console_texts(), (Lines{" ", "LIST IS EMPTY"}));
}

}  // namespace
