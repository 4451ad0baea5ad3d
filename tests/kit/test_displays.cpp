// PROM and the displays of the experiment's settings, line for line (a
// blank console line is one blank).
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "kit/DISPLAY.h"
#include "state/all.h"
#include "support/test_env.h"

using namespace kelvor;
using Lines = std::vector<std::string>;

namespace {

// Stands for a blank console line in the expected output.
const std::string B = " ";

// Each test calls a display routine through env.lines_of and compares the console lines it writes;
// settings are written straight into the shared state blocks before the call.
class Displays : public ::testing::Test {
protected:
    // A two-wavelength, profile-fit centering setup used by the fit and centering tests; each
    // value is chosen to land in a known place in the expected text.
    void experiment() {
        WAVECOM.NWAVEL = 2;
        WAVECOM.WAVEL1 = 0.7093f;
        WAVECOM.WAVEL2 = 0.71359f;
        WAVECOM.WAVRATIO = 0.5f;
        CENTCOM_t& C = CENTCOM;
        // These print as "  10 cps", "  5.0" and "  20 secs" in the rate line of the centering
        // display.
        C.CEN_MIN_RATE = 10.0f;
        C.CEN_MAXMIN_RATIO = 5.0f;
        C.CEN_MAX_TIME = 20.0f;
        C.CEN_REQ_COUNTS = 10000.0f;  // too wide for its field
        // Both widths print as "0.80+0.15 tan(th)"; the final widths give "0.80+0.30 tan(th)".
        C.CEN_OMEGA_WIDTH(1) = 0.8f;
        C.CEN_OMEGA_WIDTH(2) = 0.15f;
        // These print as "Motor 5 = 1.00 Motor 6 = 2.00".
        C.CEN_SLITS(1) = 1.0f;
        C.CEN_SLITS(2) = 2.0f;
        C.CEN_CHI_STEPS = 9;
        C.CEN_FINAL_STEPS = 21;
        // The value 1 prints "will NOT be scanned"; the test later sets 2 to get "will be
        // scanned".
        C.CEN_SKIP_2TH = 1;
        C.FIT_ETA_REFINE = 1;
        C.CEN_CHI_WIDTH = 1.25f;
        C.CEN_FINAL_WIDTH(1) = 0.8f;
        C.CEN_FINAL_WIDTH(2) = 0.3f;
        C.FIT_ETA = 0.5f;
        C.FIT_RATIO_REFINE = 1;
        C.FIT_RATIO_MIN2TH = 120.0f;
    }

    test::Env env;
};

}  // namespace

// The printed name is the first LEN_ROOT_NAME characters plus ".mat", and the line is cut at 80
// characters. With 100 characters of root that leaves 80 minus 14 for the label, so 66 show and
// ".mat" is lost.
TEST_F(Displays, FileNames) {
    EXPECT_EQ(env.lines_of(PRINT_MATFILE), (Lines{B, " Mat File is: test.mat", B}));
    FILECOM.LEN_ROOT_NAME = 0;
    EXPECT_EQ(env.lines_of(PRINT_MATFILE), (Lines{B, " Mat File is: .mat", B}));
    FILECOM.ROOT_NAME = std::string(100, 'r');
    FILECOM.LEN_ROOT_NAME = 100;
    EXPECT_EQ(env.lines_of(PRINT_MATFILE)[1], " Mat File is: " + std::string(66, 'r'));

    // With no open datafile a fixed notice prints. Otherwise only the first 50 characters of the
    // name show, so a 60-character name loses its ".rfl".
    EXPECT_EQ(env.lines_of(PRINT_DATFILE), (Lines{B, "  NO DATAFILE FOR REFLECTION SCANS HAS BEEN SELECTED", B}));
    FILECOM.DATAFILE_OPEN = 1;
    FILECOM.DATA_NAME = "crystal.rfl";
    FILECOM.LEN_DATA_NAME = 11;
    EXPECT_EQ(env.lines_of(PRINT_DATFILE), (Lines{B, "  Reflection Datafile is: crystal.rfl", B}));
    FILECOM.DATA_NAME = std::string(56, 'd') + ".rfl";
    FILECOM.LEN_DATA_NAME = 60;
    EXPECT_EQ(env.lines_of(PRINT_DATFILE)[1], "  Reflection Datafile is: " + std::string(50, 'd'));
}

// A 60-character title keeps only its first 50 characters.
TEST_F(Displays, TitleShowsAtMostFiftyCharacters) {
    EXPECT_EQ(env.lines_of(DISPLAY_TITLE), (Lines{"  No Experiment Title Is Set"}));
    DCCOM.TITLE = "K2SO4 at 20 K";
    EXPECT_EQ(env.lines_of(DISPLAY_TITLE), (Lines{"   Experiment Title is: K2SO4 at 20 K"}));
    DCCOM.TITLE = std::string(50, 'x') + "0123456789";
    EXPECT_EQ(env.lines_of(DISPLAY_TITLE), (Lines{"   Experiment Title is: " + std::string(50, 'x')}));
}

// The ratio 0.4996 rounds to 0.500 at three decimals, and 12.5 needs nine columns in an
// eight-column field, so the field fills with asterisks.
TEST_F(Displays, Wavelengths) {
    WAVECOM.NWAVEL = 1;
    WAVECOM.WAVEL1 = 1.54056f;
    EXPECT_EQ(env.lines_of(DISPLAY_WAVE), (Lines{"   Current wavelength is 1.540560", B}));
    WAVECOM.NWAVEL = 2;
    WAVECOM.WAVEL2 = 12.5f;  // too wide for F8.6
    WAVECOM.WAVRATIO = 0.4996f;
    EXPECT_EQ(env.lines_of(DISPLAY_WAVE),
              (Lines{"   Current 2 wavelengths are: 1.540560 and ********   Intensity ratio = 0.500", B}));
}

// Edges take five decimals, angles three and the volume four. The sigmas line up under them in the
// same columns, and two blank lines come before the cell line.
TEST_F(Displays, CellAndSigmasStandAligned) {
    const float cell[7] = {5.0f, 8.0f, 10.0f, 90.0f, 95.5f, 90.0f, 400.0f};
    const float esd[7] = {0.0012f, 0.002f, 0.0f, 0.0f, 0.011f, 0.0f, 0.25f};
    for (int k = 1; k <= 7; ++k) {
        UBCOM.CELL(k) = cell[k - 1];
        UBCOM.ESDCELL(k) = esd[k - 1];
    }
    const Lines out = env.lines_of([] {
        DISPLAY_CELL();
        DISPLAY_CELL_ESD();
    });
    EXPECT_EQ(out, (Lines{B, B, " Cell      5.00000   8.00000  10.00000  90.000  95.500  90.000  400.0000",
                          " Sigmas    0.00120   0.00200   0.00000   0.000   0.011   0.000    0.2500", B}));
    // 10000.00000 needs eleven columns, one more than the field has, so all ten are asterisks.
    UBCOM.CELL(1) = 10000.0f;   // an edge too wide for its field
    EXPECT_EQ(env.lines_of(DISPLAY_CELL)[2].substr(0, 18), " Cell   **********");
}

// The cell line of large cells: from 10,000 cubic Angstrom the volume used to
// fill its ten columns and run into gamma ("90.02719457.3535"), from 100,000
// it was ten asterisks.  Each number stands apart and whole, in the columns of
// an ordinary cell as far as 9,999,999; ordinary cells print as before.
TEST_F(Displays, CellLineOfLargeCellsKeepsEveryNumberApartAndWhole) {
    // Each case pairs the seven cell values with the exact cell line they must give.
    struct Case {
        float cell[7];
        const char* line;
    };
    const Case cases[] = {
        // ordinary cells, byte for byte as they always printed
        {{5.0f, 8.0f, 10.0f, 90.0f, 95.5f, 90.0f, 400.0f},
         " Cell      5.00000   8.00000  10.00000  90.000  95.500  90.000  400.0000"},
        {{20.0f, 20.0f, 20.0f, 90.0f, 90.0f, 90.0f, 8000.0f},
         " Cell     20.00000  20.00000  20.00000  90.000  90.000  90.000 8000.0000"},
        {{21.5443f, 21.5443f, 21.5443f, 90.0f, 90.0f, 90.0f, 9999.5f},
         " Cell     21.54430  21.54430  21.54430  90.000  90.000  90.000 9999.5000"},
        // large cells
        {{26.89f, 26.91f, 26.89f, 90.0f, 90.0f, 90.027f, 19457.3535f},
         " Cell     26.89000  26.91000  26.89000  90.000  90.000  90.027 19457.354"},
        {{40.0f, 40.0f, 40.0f, 90.0f, 90.0f, 90.0f, 64000.0f},
         " Cell     40.00000  40.00000  40.00000  90.000  90.000  90.000 64000.000"},
        {{43.04f, 43.04f, 43.03f, 90.0f, 90.0f, 90.022f, 79710.7734f},
         " Cell     43.04000  43.04000  43.03000  90.000  90.000  90.022 79710.773"},
        {{50.0f, 50.0f, 50.0f, 90.0f, 90.0f, 90.0f, 125000.0f},
         " Cell     50.00000  50.00000  50.00000  90.000  90.000  90.000 125000.00"},
        {{99.9f, 99.9f, 99.9f, 90.0f, 90.0f, 90.0f, 997003.0f},
         " Cell     99.90000  99.90000  99.90000  90.000  90.000  90.000 997003.00"},
        {{100.0f, 100.0f, 110.0f, 90.0f, 90.0f, 90.0f, 1100000.0f},
         " Cell    100.00000 100.00000 110.00000  90.000  90.000  90.000 1100000.0"},
        // past ten million the field widens rather than lose the number
        {{300.0f, 300.0f, 300.0f, 90.0f, 90.0f, 90.0f, 27000000.0f},
         " Cell    300.00000 300.00000 300.00000  90.000  90.000  90.000 27000000.0"},
    };
    // Only CELL is set here, so each call prints the two leading blanks and the one cell line.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        for (int k = 1; k <= 7; ++k) UBCOM.CELL(k) = c.cell[k - 1];
        EXPECT_EQ(env.lines_of(DISPLAY_CELL), (Lines{B, B, c.line}));
    }

    // Cubic cells from 20 to 110 A: seven numbers apart, each the value to
    // its last printed decimal, the line 72 characters wide.
    for (float edge = 20.0f; edge <= 110.0f; edge += 0.37f) {
        // The cube runs from 8000 up to about 1,331,000, across both the narrow and the widened
        // volume field.
        const float v = edge * edge * edge;
        const float cell[7] = {edge, edge, edge, 90.0f, 90.0f, 90.027f, v};
        for (int k = 1; k <= 7; ++k) UBCOM.CELL(k) = cell[k - 1];
        const std::string line = env.lines_of(DISPLAY_CELL)[2];
        SCOPED_TRACE(line);
        EXPECT_EQ(line.size(), 72u);
        EXPECT_EQ(line.find('*'), std::string::npos);
        // The first eight characters hold " Cell" and padding. Splitting the rest on blanks must
        // give seven words, so no two numbers run together.
        std::istringstream words(line.substr(8));
        std::vector<std::string> numbers{std::istream_iterator<std::string>(words), {}};
        ASSERT_EQ(numbers.size(), 7u);
        for (int k = 0; k < 7; ++k) {
            const std::string& n = numbers[static_cast<size_t>(k)];
            // The printed decimals give the rounding unit: "19457.354" has three decimals, so the
            // unit is 0.001 and the value must lie within 0.0005 of the cell, plus a small
            // relative slack for float error.
            const double unit = std::pow(10.0, -static_cast<double>(n.size() - n.find('.') - 1));
            EXPECT_NEAR(std::stod(n), cell[k], 0.5 * unit + 1.0e-9 * cell[k]) << n;
        }
    }

    // The uncertainties stand under their numbers by the same rule.
    const float cell[7] = {100.0f, 100.0f, 110.0f, 90.0f, 90.0f, 90.0f, 1100000.0f};
    // A volume sigma of 12345.678 ends in the same column as the volume 1100000.0 above it.
    const float esd[7] = {0.05f, 0.05f, 0.06f, 0.01f, 0.01f, 0.01f, 12345.678f};
    for (int k = 1; k <= 7; ++k) {
        UBCOM.CELL(k) = cell[k - 1];
        UBCOM.ESDCELL(k) = esd[k - 1];
    }
    EXPECT_EQ(env.lines_of([] {
        DISPLAY_CELL();
        DISPLAY_CELL_ESD();
    }),
              (Lines{B, B, " Cell    100.00000 100.00000 110.00000  90.000  90.000  90.000 1100000.0",
                     " Sigmas    0.05000   0.05000   0.06000   0.010   0.010   0.010 12345.678", B}));
}

// The flags choose each line's wording, while FIT_RATIO_MIN2TH and FIT_ETA fill the numbers.
TEST_F(Displays, FitSettings) {
    experiment();
    EXPECT_EQ(env.lines_of(DISPLAY_FIT), (Lines{B, "   Refinement flags for fitting final omega scans:",
                                           "   Eta refineable, initial value: 0.50",
                                           "   Intensity ratio of omega scans above 2th =120.0 will be refined", B}));
    CENTCOM.FIT_RATIO_REFINE = 0;
    CENTCOM.FIT_ETA_REFINE = 0;
    EXPECT_EQ(env.lines_of(DISPLAY_FIT), (Lines{B, "   Refinement flags for fitting final omega scans:",
                                           "   Value of eta is fixed at: 0.50",
                                           "   Intensity ratio of omega scans is not refined", B}));
    // One wavelength: no ratio, whatever its flag says.
    CENTCOM.FIT_RATIO_REFINE = 1;
    // With one wavelength the ratio line is replaced, even though FIT_RATIO_REFINE is 1.
    WAVECOM.NWAVEL = 1;
    EXPECT_EQ(env.lines_of(DISPLAY_FIT)[3], "   Only one wavelength, so no refinement of Intensity ratio");
    // In parabola mode the fit display is only a blank and one notice.
    CENTCOM.FIT_PARABOLA = true;
    EXPECT_EQ(env.lines_of(DISPLAY_FIT), (Lines{B, "     Final omega scans are not fit with a profile"}));
}

TEST_F(Displays, CenteringParametersWidenFieldsForWideValues) {
    experiment();
    // The first nine lines, the last of them a blank, come before the fit method line whatever the
    // fit mode.
    const Lines head{" Peak Centering Parameters",
                     "   Minimum Count Rate:  10 cps, Max/Min Ratio:  5.0, Max Time/Step:  20 secs",
                     "   Required counts on maximum: 10000 cps",
                     "   Initial Omega Scan width = 0.80+0.15 tan(th)",
                     "   2Theta/omega will NOT be scanned",
                     "   Chi scan parameters:     9 steps, width parameter =  1.25",
                     "   Final omega scan:  21 steps, width = 0.80+0.30 tan(th)",
                     "   Slit settings: Motor 5 = 1.00 Motor 6 = 2.00",
                     B};
    // In profile mode the fit-settings and wavelength displays follow the head, with their own
    // blank lines.
    Lines profile = head;
    for (const char* l : {"   Final omega scan will be fit by PROFILE", " ",
                          "   Refinement flags for fitting final omega scans:", "   Eta refineable, initial value: 0.50",
                          "   Intensity ratio of omega scans above 2th =120.0 will be refined", " ", " ",
                          "   Current 2 wavelengths are: 0.709300 and 0.713590   Intensity ratio = 0.500", " "})
        profile.push_back(l);
    EXPECT_EQ(env.lines_of(DISPLAY_CENTER_PARMS), profile);

    CENTCOM.FIT_PARABOLA = true;
    CENTCOM.CEN_MIN_RATE = 1000.9f;   // whole part 1000: the field widens
    CENTCOM.CEN_FINAL_STEPS = 1000;
    CENTCOM.CEN_SKIP_2TH = 2;
    CENTCOM.CEN_MAX_TIME = 9.99f;     // whole part, not rounded
    // Nine header lines are in place, so index 1 is the rate line, 4 the 2theta line and 6 the
    // final scan.
    const Lines out = env.lines_of(DISPLAY_CENTER_PARMS);
    EXPECT_EQ(out[1], "   Minimum Count Rate: 1000 cps, Max/Min Ratio:  5.0, Max Time/Step:   9 secs");
    EXPECT_EQ(out[4], "   2Theta/omega will be scanned");
    EXPECT_EQ(out[6], "   Final omega scan: 1000 steps, width = 0.80+0.30 tan(th)");
    // A width of 10.00 and a slit of 12.50 each take one column more than 0.80 and 1.00, and the
    // field grows to hold them.
    CENTCOM.CEN_SLITS(1) = 12.5f;   // a profile's slit of 12.5 and width of 10
    CENTCOM.CEN_OMEGA_WIDTH(1) = 10.0f;
    const Lines wide = env.lines_of(DISPLAY_CENTER_PARMS);
    EXPECT_EQ(wide[3], "   Initial Omega Scan width = 10.00+0.15 tan(th)");
    EXPECT_EQ(wide[7], "   Slit settings: Motor 5 = 12.50 Motor 6 = 2.00");
    // In parabola mode the fit-settings block is left out, and the wavelength display follows the
    // parabola notice.
    EXPECT_EQ(Lines(out.begin() + 9, out.end()),
              (Lines{"   ****** Final omega scan will be fit by PARABOLA", B,
                     "   Current 2 wavelengths are: 0.709300 and 0.713590   Intensity ratio = 0.500", B}));
}

// This display writes no console lines at all.
TEST_F(Displays, DataParametersWriteNothing) { EXPECT_TRUE(env.lines_of(DISPLAY_DATA_PARMS).empty()); }
