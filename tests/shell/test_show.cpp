// SHOW and PMAT, and the displays of the motors and the serial port, line for
// line (a blank console line is one blank).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "instrument/Interface.h"
#include "shell/DISPLAY_show.h"
#include "kit/DISPLAY.h"
#include "state/all.h"
#include "support/test_env.h"

using namespace kelvor;
using Lines = std::vector<std::string>;

namespace {

// Every blank console line a display writes is compared as this single space.
const std::string B = " ";

class Show : public ::testing::Test {
protected:
    // The console lines of SHOW with the argument text.
    Lines show(const std::string& arg) {
        // SHOW takes its argument from FLOWCOM.STRINGIN, not from a parameter, so the text has to
        // be put there before each call.
        FLOWCOM.STRINGIN = arg;
        return env.lines_of(SHOW);
    }

    // With NWAVEL 2, the WAVE display shows both wavelengths and the intensity ratio.
    static void two_wavelengths() {
        WAVECOM.NWAVEL = 2;
        WAVECOM.WAVEL1 = 0.7093f;
        WAVECOM.WAVEL2 = 0.71359f;
        WAVECOM.WAVRATIO = 0.5f;
    }

    test::Env env;
};

}  // namespace

TEST_F(Show, ShowAloneOrWithTheKeyFromColumnSixListsTheKeys) {
    const Lines keys{B, " OPTIONS FOR THE SHOW COMMAND ARE:", "     TITLE  WAVE  CENTER  DEVICE  DATA  MATFILE  FIT",
                     "     DATFILE UB DEV_TYPES LIMITS COMM  LOG MOTORS  FIX", B};
    EXPECT_EQ(show(""), keys);
    // With five leading blanks TITLE starts in column 6 and the keys are listed. With four it
    // starts in column 5 and the title is shown.
    EXPECT_EQ(show("     TITLE"), keys);
    EXPECT_EQ(show("    TITLE"), (Lines{"  No Experiment Title Is Set"}));
}

TEST_F(Show, ShowTakesTheFirstKeyOfItsOrderFoundAnywhere) {
    two_wavelengths();
    struct Case {
        const char* arg;
        const char* first_text;   // first line that is not blank
    };
    // Order decides: CENTER FIT shows the centring and DEVICE TYPES shows the device table.
    // DATAFILE contains DATA but not DATFILE, so it shows the scan parameters. FIX is in the key
    // list but is not recognised here.
    const Case cases[] = {
        {" title", "  No Experiment Title Is Set"},
        {" WAVELENGTH", "   Current 2 wavelengths are: 0.709300 and 0.713590   Intensity ratio = 0.500"},
        {" CENTRE", " Peak Centering Parameters"},
        {" CENTER FIT", " Peak Centering Parameters"},
        {" FIT", "   Refinement flags for fitting final omega scans:"},
        {" UB", "Orientation Matrix:"},
        {" MATRIX", " Mat File is: test.mat"},
        {" show cell", " Cell      0.00000   0.00000   0.00000   0.000   0.000   0.000    0.0000"},
        {" DEVICE TYPES", "  AVAILABLE DEVICES:"},
        {" DEV_TYPES", "  AVAILABLE DEVICES:"},
        {" DEVICE", "  Current Device is NONE:"},
        {" MOTOR LIMITS", "               Current Limits     Maximum Limits"},
        {" DATFILE", "  NO DATAFILE FOR REFLECTION SCANS HAS BEEN SELECTED"},
        {" DATAFILE", "                              SCAN PARAMETERS"},
        {" COMM", "  Comm port parameters as read from difprof.dat:"},
        {" LOG", "     LOGGING OF FINAL OMEGA PROFILES TO FILE IS NOW  OFF"},
        {" MOTORS", "  Current Motor Parameters, speeds in deg/min"},
        {" FIX", " OPTION NOT RECOGNISED"},
        {" XYZ", " OPTION NOT RECOGNISED"},
    };
    for (const Case& c : cases) {
        const Lines out = show(c.arg);
        std::string first;
        // Leading blanks differ from one display to another, so only the first line with text is
        // compared.
        for (const auto& l : out)
            if (l != B) { first = l; break; }
        EXPECT_EQ(first, c.first_text) << c.arg;
    }
    // The argument is upper-cased in place.
    show(" show cell");
    // SHOW upper-cases STRINGIN in place, so a caller reading it afterwards sees the changed text.
    EXPECT_EQ(FLOWCOM.STRINGIN, " SHOW CELL");
}

TEST_F(Show, PromAndPmatWithUbOfEightAngstromCube) {
    // 0.125 and its powers are exact in 4-byte reals, so every digit is known.
    for (int i = 1; i <= 3; ++i) UBCOM.UB(i, i) = 0.125f;
    // The cell holds a, b, c, the three angles and the volume: 512 is 8 cubed.
    const float cell[7] = {8.0f, 8.0f, 8.0f, 90.0f, 90.0f, 90.0f, 512.0f};
    for (int k = 1; k <= 7; ++k) UBCOM.CELL(k) = cell[k - 1];
    const Lines ub{B, "Orientation Matrix:", "     0.12500     0.00000     0.00000", "     0.00000     0.12500     0.00000",
                   "     0.00000     0.00000     0.12500", B};
    EXPECT_EQ(env.lines_of(DISPLAY_UB), ub);

    Lines pmat = ub;
    const std::string gap(10, ' ');
    // The metric diagonal is 8 squared, 64. Its inverse, 0.015625, is printed to five places as
    // 0.01562.
    const Lines rest{B,
                     "Metric Tensor:" + std::string(25, ' ') + "Recip Metric Tensor:",
                     "  64.00000   0.00000   0.00000" + gap + "   0.01562   0.00000   0.00000",
                     "   0.00000  64.00000   0.00000" + gap + "   0.00000   0.01562   0.00000",
                     "   0.00000   0.00000  64.00000" + gap + "   0.00000   0.00000   0.01562",
                     B,
                     "B matrix     :" + std::string(30, ' ') + "U matrix:",
                     "   0.12500  -0.00000  -0.00000" + gap + "   1.00000   0.00000   0.00000",
                     // MAKEB takes cos alpha with its own 57.295 degrees per radian:
                     // about -2.1e-5 for 90 degrees.
                     "   0.00000   0.12500   0.00000" + gap + "   0.00000   1.00000  -0.00002",
                     "   0.00000   0.00000   0.12500" + gap + "   0.00000   0.00000   1.00000",
                     B};
    // PMAT writes the UB display first, then the tensors and the B and U matrices.
    pmat.insert(pmat.end(), rest.begin(), rest.end());
    EXPECT_EQ(env.lines_of(PRINT_MATRICES), pmat);
    // Nothing is stored.
    EXPECT_EQ(UBCOM.B(1, 1), 0.0f);
}

TEST_F(Show, PmatWithUbOfTenAngstromCubeInFourByteReals) {
    for (int i = 1; i <= 3; ++i) UBCOM.UB(i, i) = 0.1f;
    const float cell[7] = {10.0f, 10.0f, 10.0f, 90.0f, 90.0f, 90.0f, 1000.0f};
    for (int k = 1; k <= 7; ++k) UBCOM.CELL(k) = cell[k - 1];
    const Lines out = env.lines_of(PRINT_MATRICES);
    // Seventeen lines: the six of the UB display, then eleven more. Rows 8 to 10 are the metric
    // tensors and rows 13 to 15 are B and U.
    ASSERT_EQ(out.size(), 17u);
    // The diagonals: metric tensor, reciprocal metric tensor, B and U.
    // 0.1 squared in 4-byte reals is a little above 0.01, so its inverse
    // shows 99.99999.
    const std::string gap(10, ' ');
    EXPECT_EQ(out[8], "  99.99999   0.00000   0.00000" + gap + "   0.01000   0.00000   0.00000");
    for (int i = 0; i < 3; ++i) {
        const std::string& g = out[static_cast<size_t>(8 + i)];
        const std::string& b = out[static_cast<size_t>(13 + i)];
        // The metric diagonals are read back with a tolerance, since 4-byte rounding may print
        // 99.99999 or 100.00000.
        EXPECT_NEAR(std::stod(g.substr(static_cast<size_t>(10 * i), 10)), 100.0, 1e-4);
        // Each matrix row holds three fields of ten characters. The right-hand matrix starts at
        // column 40, after 30 characters and the ten-blank gap.
        EXPECT_EQ(g.substr(static_cast<size_t>(40 + 10 * i), 10), "   0.01000");
        EXPECT_EQ(b.substr(static_cast<size_t>(10 * i), 10), "   0.10000");
        EXPECT_EQ(b.substr(static_cast<size_t>(40 + 10 * i), 10), "   1.00000");
    }
}

TEST_F(Show, PmatOfASingularMatrixStillWritesEveryRow) {
    UBCOM.UB(1, 1) = 0.1f;   // rows 2 and 3 all zero
    const Lines out = env.lines_of(PRINT_MATRICES);
    // The singular-matrix message is written and the display goes on, through the B and U header
    // to its closing blank.
    EXPECT_NE(std::find(out.begin(), out.end(), "  Singular matrix."), out.end());
    EXPECT_NE(std::find(out.begin(), out.end(), "B matrix     :" + std::string(30, ' ') + "U matrix:"), out.end());
    EXPECT_EQ(out.back(), B);
}

TEST_F(Show, MotorsThenFixedMotors) {
    CTRLCOM.INTERFACE_TYPE = 2;
    const std::string digits = "1234567890";
    for (int m : {1, 4, 5}) {
        MOTCOM.IMOTOR(m) = 1;
        // MNAME is set to the motor's own digit, and that character is what appears after
        // "Controller:".
        MNAMCOM.MNAME(m) = digits[static_cast<size_t>(m - 1)];
        MOTCOM.SPEED(m, 1) = 900.0f;
        MOTCOM.SPEED(m, 2) = 120.0f;
        MOTCOM.SPEED(m, 3) = 9.0f;
    }
    // F10.4 holds 99999.9999 at most, so 123456 prints as ten asterisks while the other columns
    // stay aligned.
    MOTCOM.SPEED(5, 1) = 123456.0f;  // too wide for F10.4
    PARKCOM.PARK_POS(4) = 10.5f;
    PARKCOM.PARK_POS(5) = -2.0f;
    const std::string head = std::string(27, ' ') + "    Max       Med       Min      Step    Park Pos";
    const Lines table{B,
                      "  Current Motor Parameters, speeds in deg/min",
                      head,
                      " Motor  1: Controller: 1     900.0000  120.0000    9.0000    7.2000    0.0000",
                      " Motor  4: Controller: 4     900.0000  120.0000    9.0000    3.5000   10.5000",
                      " Motor  5: Controller: 5   **********  120.0000    9.0000    7.2000   -2.0000",
                      B};
    Lines none = table;
    for (const char* l : {" ", " No Motors are fixed", " "}) none.push_back(l);
    EXPECT_EQ(env.lines_of(DISPLAY_MOTORS), none);

    POSCOM.FIXMOTOR(4) = true;
    POSCOM.FIXMOTOR(1) = true;
    // Motor 7 has no IMOTOR set, so it is left out. Fixed motors are listed in motor order, 1
    // before 4.
    POSCOM.FIXMOTOR(7) = true;   // not present: not shown
    Lines fixed = table;
    for (const char* l : {" ", " Motor  1 is fixed by software", " Motor  4 is fixed by software", " "})
        fixed.push_back(l);
    EXPECT_EQ(env.lines_of(DISPLAY_MOTORS), fixed);
}

TEST_F(Show, StepSpeedOfEachControllerFamily) {
    for (int m = 1; m <= 10; ++m) {
        MOTCOM.SPEED(m, 2) = 100.0f;
        MOTCOM.SPEED(m, 3) = 10.0f;
    }
    struct Case {
        int32_t type;
        int motor;
        float speed;
    };
    const Case cases[] = {{1, 1, 20.0f}, {1, 8, 20.0f}, {2, 1, 7.2f}, {2, 3, 7.2f}, {2, 4, 3.5f}, {2, 5, 8.0f},
                          {6, 2, 10.0f}, {7, 6, 4.0f},  {0, 1, 0.0f}, {3, 1, 0.0f}};
    for (const Case& c : cases) {
        CTRLCOM.INTERFACE_TYPE = c.type;
        EXPECT_FLOAT_EQ(GET_STEPSPEED(c.motor, 0.05f), c.speed) << c.type << " motor " << c.motor;
    }
}

TEST_F(Show, SerialPortWithTheTermiosBackEnd) {
    PORTCOM_t& P = PORTCOM;
    P.COMM_METHOD = 1;
    P.COM_PORT = 1;
    P.COM_BAUD = 9600;
    P.COM_PARITY = 2;
    P.COM_DATABITS = 8;
    P.COM_STOPBITS = 0;
    P.IN_TERMINATOR = 1;
    P.OUT_TERMINATOR = 3;
    P.READ_TIMEOUT = 500;
    // Codes traced here: parity 2 is EVEN, stop-bits code 0 is 1.0, input terminator 1 is <CR> and
    // output terminator 3 is <CR><LF>.
    EXPECT_EQ(env.lines_of(DISPLAY_COMM),
              (Lines{B, "  Comm port parameters as read from difprof.dat:", B, "  SET FOR LINUX TERMIOS SERIAL PORT",
                     "  Port = COM1      Baud rate = 9600", "  Parity = EVEN       Databits = 8 Stop Bits = 1.0",
                     "  INPUT LINE TERMINATOR =  <CR>", "  OUTPUT LINE TERMINATOR = <CR><LF>",
                     "  Total read timeout set at 500 msecs", "  No delay between send and read", B}));
    P.READ_TIMEOUT = 0;
    // A read timeout of 0 is shown with the 5000 msecs used in its place.
    EXPECT_EQ(env.lines_of(DISPLAY_COMM)[8], "  No Timeouts set on reading from port, 5000 msecs used");
    // The profile's five columns: the field widens for them.
    P.READ_TIMEOUT = 2000;
    EXPECT_EQ(env.lines_of(DISPLAY_COMM)[8], "  Total read timeout set at 2000 msecs");
    P.READ_TIMEOUT = 99999;
    P.SEND_READ_DELAY = 12000;
    // Five-digit values, 99999 and 12000, fit because the field widens for them.
    EXPECT_EQ(env.lines_of(DISPLAY_COMM)[8], "  Total read timeout set at 99999 msecs");
    EXPECT_EQ(env.lines_of(DISPLAY_COMM)[9], "  Delay of 12000 msecs between send and read");
}

TEST_F(Show, SerialPortWithTheLibraryBackEndAndWideValues) {
    PORTCOM_t& P = PORTCOM;
    P.COMM_METHOD = 2;
    P.COM_PORT = 10;
    P.COM_BAUD = 19200;
    P.COM_PARITY = 4;
    P.COM_DATABITS = 7;
    P.COM_STOPBITS = 1;
    P.IN_TERMINATOR = 2;
    P.OUT_TERMINATOR = 9;
    P.READ_TIMEOUT = 500;
    P.SEND_READ_DELAY = 2500;
    // Method 2 names the asio library. Parity 4 is SPACE, stop-bits code 1 is 1.5, input
    // terminator 2 is <LF> and output terminator 9 is <CR>.
    EXPECT_EQ(env.lines_of(DISPLAY_COMM),
              (Lines{B, "  Comm port parameters as read from difprof.dat:", B, "  SET FOR LINUX ASIO SERIAL LIBRARY",
                     "  Port = COM10      Baud rate = 19200", "  Parity = SPACE      Databits = 7 Stop Bits = 1.5",
                     "  INPUT LINE TERMINATOR =  <LF>", "  OUTPUT LINE TERMINATOR = <CR>",
                     "  Total read timeout set at 500 msecs", "  Delay of 2500 msecs between send and read", B}));
    P.COM_STOPBITS = 2;
    P.COM_PARITY = 0;
    // Stop-bits code 2 shows as 2.0 and parity 0 as NONE.
    EXPECT_EQ(env.lines_of(DISPLAY_COMM)[5], "  Parity = NONE       Databits = 7 Stop Bits = 2.0");
}
