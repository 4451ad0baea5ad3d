// The data-collection parameter listing in its three forms, and SHOW DATA.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datacollection/Datacol.h"
#include "shell/DISPLAY_show.h"
#include "state/all.h"
#include "support/test_env.h"

namespace kelvor::test {
namespace {

using Lines = std::vector<std::string>;
// A blank line of the listing is captured as a single space.
const std::string B = " ";

// The constructor fills DCCOM, SYMCOM and FILECOM so that the listing comes out exactly as kHead,
// kPrecisionAndDevice and kRangesShellsSymmetry spell it; each test compares whole captured lines.
class Listing : public ::testing::Test {
protected:
    Listing() {
        DCCOM_t& D = DCCOM;
        D.SCAN(1) = 1.7f;    // listed by its integer part: omega
        D.SCAN(2) = 4.0f;
        D.SCAN(3) = 0.02f;
        D.SCAN(4) = 1.5f;
        D.SCAN(5) = 0.5f;    // listed as constant precision
        D.SCAN(6) = 20.0f;
        D.SCAN(7) = 5.0f;
        D.SCAN(8) = 1.0f;
        D.SCAN(9) = 10.0f;
        D.SCAN(11) = 3.0f;
        D.SCAN(12) = 1.0f;
        // These two give the width line "0.80 +  0.35tan(th)".
        D.SCANWA = 0.8f;
        D.SCANWB = 0.35f;
        D.TITLE = "Golden crystal";
        // Two counted every 50 gives "Number Std Reflns:  2 Every   50 reflections".
        D.NSTD = 2;
        D.NSTDINT = 50;
        const int std_hkl[3][3] = {{2, 0, 0}, {0, -3, 1}, {1, 1, 4}};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) D.IHKSTD(j + 1, i + 1) = std_hkl[i][j];
            D.IUSE_STD(i + 1) = 1;   // three in use, two counted: all three listed
        }
        // These become "Ranges of h,k,l will be:  -1  1  0  1  0  1" in that order.
        const int hklr[6] = {-1, 1, 0, 1, 0, 1};
        for (int k = 0; k < 6; ++k) D.HKLR(k + 1) = hklr[k];
        // Order 2 1 3 is listed by axis letter as "k  h  l".
        D.IORDER(1) = 2;
        D.IORDER(2) = 1;
        D.IORDER(3) = 3;
        // Shells 1 and 7 are flagged, so the listing counts 2 shells and lists each under its own
        // number with its limits.
        D.ISHELL(1) = 1;
        D.SHELL(1, 1) = 3.0f;
        D.SHELL(2, 1) = 40.0f;
        D.ISHELL(7) = 1;     // listed and counted, never collected
        D.SHELL(1, 7) = 40.0f;
        D.SHELL(2, 7) = 55.5f;
        // Listed as given, lower case included.
        SYMCOM.SPG = "p 21/c";
        FILECOM.DATAFILE_OPEN = 1;
        FILECOM.DATA_NAME = "golden.rfl";
        // 10 is the length of "golden.rfl".
        FILECOM.LEN_DATA_NAME = 10;
    }
    Env env;
};

// The scan heading lines that open all three forms.
const Lines kHead = {B,
                     B,
                     "                              SCAN PARAMETERS",
                     B,
                     "  Scan type is omega, scan width =  0.80 +  0.35tan(th)",
                     "  In Steps of 0.020 degrees;  1.50 secs per step"};
// Present in every form: the precision line matches SCAN(11), SCAN(6) and SCAN(7) (3.0, 20.0, 5),
// followed by device, datafile, title and the three standards.
const Lines kPrecisionAndDevice = {"  Constant precision mode: min(I/sigI) =  3.0 Required:20.0 Max no. scans =   5",
                                   B,
                                   "  Current Device is NONE:",
                                   "  Bisecting Mode",
                                   B,
                                   B,
                                   B,
                                   "                      DATA COLLECTION PARAMETERS",
                                   B,
                                   B,
                                   "  Reflection Datafile is: golden.rfl",
                                   B,
                                   "    Title: Golden crystal",
                                   B,
                                   "  Number Std Reflns:  2 Every   50 reflections",
                                   "  Standard Indices:  2  0  0",
                                   "  Standard Indices:  0 -3  1",
                                   "  Standard Indices:  1  1  4"};
// Only form 1 ends with ranges, order, shells and the symmetry line, which follows SCAN(8) = 1.
const Lines kRangesShellsSymmetry = {B,
                                     "  Ranges of h,k,l will be:  -1  1  0  1  0  1",
                                     "  Increment order (fastest first): k  h  l",
                                     B,
                                     "  Data will be collected in  2 shells of 2theta ranges:",
                                     "    1:  3.00 to  40.00 degrees two-theta",
                                     "    7: 40.00 to  55.50 degrees two-theta",
                                     B,
                                     " Space group is p 21/c",
                                     "  Space Group Violations will NOT be collected"};

// Concatenates the parts in the order given.
Lines join(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Form 2 drops the ranges-to-symmetry block, and form 3 also drops the psi line that SCAN(2) = 4
// and SCAN(9) = 10 produce.
TEST_F(Listing, ThreeForms) {
    const Lines psi = {"   4 scans each refln at   10.00 degree intervals in psi"};
    EXPECT_EQ(env.lines_of([] { LISTSCAN(1); }), join({kHead, psi, kPrecisionAndDevice, kRangesShellsSymmetry}));
    EXPECT_EQ(env.lines_of([] { LISTSCAN(2); }), join({kHead, psi, kPrecisionAndDevice}));
    EXPECT_EQ(env.lines_of([] { LISTSCAN(3); }), join({kHead, kPrecisionAndDevice}));
}

// Sets each field to another value and checks for the matching line anywhere in form 1, since the
// surrounding lines shift.
TEST_F(Listing, OtherReadingsOfTheFields) {
    DCCOM_t& D = DCCOM;
    D.SCAN(1) = 2.0f;
    D.SCAN(5) = 0.0f;
    // 2 selects the "ONLY Space Group Violations" line; the fixture's 1 gives "will NOT be
    // collected".
    D.SCAN(8) = 2.0f;
    D.SCAN(12) = 0.0f;
    D.NSTD = 0;
    // No flagged shell leaves no limits to list, hence the warning.
    D.ISHELL.fill(0);
    FILECOM.DATAFILE_OPEN = 0;
    const Lines l = env.lines_of([] { LISTSCAN(1); });
    const auto has = [&](const std::string& s) { return std::find(l.begin(), l.end(), s) != l.end(); };
    EXPECT_TRUE(has("  Scan type is omega/2theta, width =  0.80 +  0.35tan(th)"));
    EXPECT_TRUE(has("  No multiple psi scans"));
    EXPECT_TRUE(has("  Each reflection with fixed scan time"));
    EXPECT_TRUE(has("NO DATAFILE FOR REFLECTION SCANS WAS SELECTED"));
    EXPECT_TRUE(has(" No standard reflections"));
    EXPECT_FALSE(has("  Standard Indices:  2  0  0"));
    EXPECT_TRUE(has("  WARNING: No 2theta limits available"));
    EXPECT_TRUE(has("  ONLY Space Group Violations will be collected"));
    // With 0 the last line of form 1 becomes the all-reflections line.
    D.SCAN(8) = 0.0f;
    EXPECT_EQ(env.lines_of([] { LISTSCAN(1); }).back(), "  All reflections will be collected");
}

// SHOW with " DATA" as input must print exactly form 1.
TEST_F(Listing, ShowDataListsEverything) {
    FLOWCOM.STRINGIN = " DATA";
    EXPECT_EQ(env.lines_of(SHOW), env.lines_of([] { LISTSCAN(1); }));
}

}  // namespace
}  // namespace kelvor::test
