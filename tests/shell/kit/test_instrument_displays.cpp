// The instrument displays: device, device table, limits, motors and fixed
// motors, serial port and logging switches, line for line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instrument/Interface_speeds.h"
#include "shell/kit/DISPLAY.h"
#include "state/all.h"
#include "support/test_env.h"

using namespace kelvor;
using Lines = std::vector<std::string>;

namespace {

// A blank display line comes back from lines_of as a single space.
const std::string B = " ";

class InstrumentDisplays : public ::testing::Test {
protected:
    // Column 1 of LIMITS and HARDLIMITS holds the lower limit and column 2 the upper; motors count
    // from 1.
    static void limits(int m, float lo, float hi) {
        MOTCOM.LIMITS(m, 1) = lo;
        MOTCOM.LIMITS(m, 2) = hi;
    }
    static void hardlimits(int m, float lo, float hi) {
        MOTCOM.HARDLIMITS(m, 1) = lo;
        MOTCOM.HARDLIMITS(m, 2) = hi;
    }
    test::Env env;
};

}  // namespace

TEST_F(InstrumentDisplays, NoDevice) {
    EXPECT_EQ(env.lines_of(DISPLAY_DEVICE), (Lines{B, "  Current Device is NONE:", "  Bisecting Mode", B}));
}

TEST_F(InstrumentDisplays, DeviceOneNamePaddedAndNoOmegaOrPauseLines) {
    // Device 1's name is padded so the constraints text starts where it does for longer names. Its
    // fixed phi line shows PSI_MAX. A chi pause time is set, yet no pause or omega line follows.
    DEVCOM.DEVICE_NO = 1;
    DEVCOM.FIXED_PHI_MODE = 1;
    DEVCOM.PSI_MAX = 60.0f;
    DEVCOM.CHI_PAUSE_TIME = 5.0f;
    EXPECT_EQ(env.lines_of(DISPLAY_DEVICE), (Lines{B, "Current Device is DAC        with following constraints:",
                                              "  Fixed Phi Mode, Psi(max) = 60.0", B}));
}

TEST_F(InstrumentDisplays, DeviceSixGasketLinesBeforeTheBlank) {
    DEVCOM.DEVICE_NO = 6;
    // Chi and phi limits of -180 to 180 print as non-circular, not as a range, and the gasket and
    // z-axis lines come before the closing blank.
    DEVCOM.CHI_RESTRICTED = DEVCOM.PHI_RESTRICTED = 1;
    limits(3, -180.0f, 180.0f);
    limits(4, -180.0f, 180.0f);
    DEVCOM.GASKET_RESTRICTION = 60.0f;
    DEVCOM.ZAXIS_RESTRICTION = 45.5f;
    EXPECT_EQ(env.lines_of(DISPLAY_DEVICE),
              (Lines{B, "Current Device is ULTRAS DAC with following constraints:", "  Bisecting Mode",
                     "  Chi Non-circular", "  Phi Non-circular", "  Angle restriction in gasket plane is 60.0 degrees",
                     "  Angle restriction towards z-axis is 45.5 degrees", B}));
}

TEST_F(InstrumentDisplays, DeviceFourOmegaLimitsAndChiPause) {
    DEVCOM.DEVICE_NO = 4;
    DEVCOM.CHI_RESTRICTED = DEVCOM.PHI_RESTRICTED = 1;
    // Motor 2's limits give the omega line, while chi and phi here print as ranges.
    limits(2, -45.0f, 45.0f);
    limits(3, -90.0f, 90.0f);
    limits(4, -170.0f, 170.0f);
    // A pause time of 0.1 gives the no-pause line. Below, 0.5 gives the pause line, though its
    // whole seconds print as 0.
    DEVCOM.CHI_PAUSE_TIME = 0.1f;
    DEVCOM.CHI_PAUSE_ANGLE = 20.0f;
    const Lines head{B, "Current Device is FURNACE    with following constraints:", "  Bisecting Mode",
                     "  Chi Restricted, Range:  -90.0 to   90.0", "  Phi Restricted, Range: -170.0 to  170.0", B,
                     "  Absolute omega limits are: -45.00 and  45.00"};
    Lines no_pause = head;
    no_pause.push_back("  No pause after moves of chi");
    EXPECT_EQ(env.lines_of(DISPLAY_DEVICE), no_pause);
    DEVCOM.CHI_PAUSE_TIME = 0.5f;   // whole part 0
    Lines pause = head;
    pause.push_back("  Drives will pause for   0 secs after moves of more than   20.0 degs on chi");
    EXPECT_EQ(env.lines_of(DISPLAY_DEVICE), pause);
}

TEST_F(InstrumentDisplays, DeviceNumberOutsideTheTableIsNamedUnknown) {
    // A number outside 0 to 6, whether negative or large, is named UNKNOWN and printed in full.
    for (int dev : {7, -1, 1000000}) {
        DEVCOM.DEVICE_NO = dev;
        EXPECT_EQ(env.lines_of(DISPLAY_DEVICE),
                  (Lines{B, "Current Device is UNKNOWN (number " + std::to_string(dev) + ") with following constraints:",
                         "  Bisecting Mode", B}));
    }
}

TEST_F(InstrumentDisplays, ChiAsymmetryWarningWhateverTheRestriction) {
    struct Case {
        float lo, hi;
        bool warn;
    };
    // An asymmetry of 20 degrees warns in either direction; 0.05 does not.
    const Case cases[] = {{-100.0f, 80.0f, true}, {-80.0f, 100.0f, true}, {-90.0f, 90.05f, false}};
    // CHI_RESTRICTED is not yet set by this test, so the warning does not wait on it.
    for (const Case& c : cases) {
        limits(3, c.lo, c.hi);
        const Lines out = env.lines_of(DISPLAY_CIRCULARITY);
        EXPECT_EQ(out, c.warn ? Lines{"   Assymetric Chi Limits May Cause Problems in Zref"} : Lines{}) << c.lo;
    }
    // With both restricted, the chi range line comes first, then the warning, and phi limits of 0
    // to 359.95 count as non-circular.
    DEVCOM.CHI_RESTRICTED = 1;
    DEVCOM.PHI_RESTRICTED = 1;
    limits(3, -100.0f, 80.0f);
    limits(4, 0.0f, 359.95f);
    EXPECT_EQ(env.lines_of(DISPLAY_CIRCULARITY),
              (Lines{"  Chi Restricted, Range: -100.0 to   80.0", "   Assymetric Chi Limits May Cause Problems in Zref",
                     "  Phi Non-circular"}));
}

TEST_F(InstrumentDisplays, DeviceTableColumns) {
    // Limit columns are eight wide, and zero pairs mark a device without limits; device 0 prints
    // blanks there instead.
    const std::string zeros = "      0.      0.      0.      0.";
    const std::string wide = "   -180.    180.   -180.    180.";
    const Lines expected{B,
                         "  AVAILABLE DEVICES:",
                         "  DEVICE      NO.  CHIMIN  CHIMAX  PHIMIN  PHIMAX",
                         B,
                         "  AIR" + std::string(10, ' ') + "0" + std::string(34, ' ') + "   BISECTING MODE",
                         "  DAC          1  " + zeros + "   FIXED PHI MODE",
                         "  HEATED DAC   2  " + wide + "   FIXED PHI MODE",
                         "  COOLER       3  " + std::string("    -90.     90.      0.      0.") + "   BISECTING MODE",
                         "  FURNACE      4  " + wide + "   BISECTING MODE",
                         "  JT COOLER    5  " + std::string("    -45.     45.   -180.     90.") + "   BISECTING MODE",
                         "  ULTRAS DAC   6  " + wide + "   BISECTING MODE",
                         "          (Zero pairs indicate no limits)",
                         B};
    const Lines out = env.lines_of(DISPLAY_DEVICE_TYPES);
    EXPECT_EQ(out, expected);
    // Number in column 16, mode text from column 51.
    for (size_t i = 4; i <= 10; ++i) {
        EXPECT_EQ(out[i][15], static_cast<char>('0' + (i - 4))) << out[i];
        EXPECT_EQ(out[i].substr(50, 3), "   ") << out[i];
        EXPECT_NE(out[i][53], ' ') << out[i];
    }
}

TEST_F(InstrumentDisplays, LimitsPerPresentMotor) {
    // Only motors with IMOTOR set are listed, here 1 to 4 and 7; motor 7 has no hard limits set
    // and shows zeros.
    for (int m : {1, 2, 3, 4, 7}) MOTCOM.IMOTOR(m) = 1;
    limits(1, -50.0f, 90.0f);
    hardlimits(1, -50.0f, 90.0f);
    limits(2, -45.0f, 45.0f);
    hardlimits(2, -80.0f, 80.0f);
    limits(3, -100.0f, 100.0f);   // chi not restricted: no limits whatever these hold
    limits(4, -170.0f, 170.0f);
    hardlimits(4, -200.0f, 200.0f);
    limits(7, 50.0f, 1234567.0f);  // too wide for F10.3
    // Restricted phi prints its range; once its limits are -180 to 180, the same row reads
    // Non-circular.
    DEVCOM.PHI_RESTRICTED = 1;
    const Lines expected{B,
                         "               Current Limits     Maximum Limits",
                         " Motor  1:    -50.000    90.000   -50.000    90.000",
                         " Motor  2:    -45.000    45.000   -80.000    80.000",
                         " Motor  3:      No limits",
                         " Motor  4:   -170.000   170.000  -200.000   200.000",
                         " Motor  7:     50.000**********     0.000     0.000",
                         B};
    EXPECT_EQ(env.lines_of(DISPLAY_LIMITS), expected);
    limits(4, -180.0f, 180.0f);
    // Row 5 is motor 4, after the blank, the heading and motors 1 to 3.
    EXPECT_EQ(env.lines_of(DISPLAY_LIMITS)[5], " Motor  4:     Non-circular");
}

TEST_F(InstrumentDisplays, MotorsThenFixedMotors) {
    // Interface type 2 is set for the Step column, which shows 7.2 for motors 1 and 5 and 3.5 for
    // motor 4 with these speeds.
    CTRLCOM.INTERFACE_TYPE = 2;
    const std::string digits = "1234567890";
    for (int m : {1, 4, 5}) {
        MOTCOM.IMOTOR(m) = 1;
        MNAMCOM.MNAME(m) = digits[static_cast<size_t>(m - 1)];
        MOTCOM.SPEED(m, 1) = 900.0f;
        MOTCOM.SPEED(m, 2) = 120.0f;
        MOTCOM.SPEED(m, 3) = 9.0f;
    }
    MOTCOM.SPEED(5, 1) = 123456.0f;  // too wide for F10.4
    // Park positions fill the last column; motor 1 has none set and shows 0.0000.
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

    // Fixed motors are listed in motor order, not in the order they were set, and only when the
    // motor is present.
    POSCOM.FIXMOTOR(4) = true;
    POSCOM.FIXMOTOR(1) = true;
    POSCOM.FIXMOTOR(7) = true;   // not present: not shown
    Lines fixed = table;
    for (const char* l : {" ", " Motor  1 is fixed by software", " Motor  4 is fixed by software", " "})
        fixed.push_back(l);
    EXPECT_EQ(env.lines_of(DISPLAY_MOTORS), fixed);
}

TEST_F(InstrumentDisplays, StepSpeedOfEachControllerFamily) {
    for (int m = 1; m <= 10; ++m) {
        // All ten motors get medium 100 and minimum 10. The cases give the step speed for each
        // interface type and motor with 0.05; types 0 and 3 give 0, and type 6 gives the minimum
        // set here.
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

TEST_F(InstrumentDisplays, SerialPortWithTheTermiosBackEnd) {
    PORTCOM_t& P = PORTCOM;
    // Method 1 selects the termios line. Parity 2 prints EVEN, stop bits 0 print 1.0, input
    // terminator 1 prints <CR> and output terminator 3 prints <CR><LF>.
    P.COMM_METHOD = 1;
    P.COM_PORT = 1;
    P.COM_BAUD = 9600;
    P.COM_PARITY = 2;
    P.COM_DATABITS = 8;
    P.COM_STOPBITS = 0;
    P.IN_TERMINATOR = 1;
    P.OUT_TERMINATOR = 3;
    P.READ_TIMEOUT = 500;
    EXPECT_EQ(env.lines_of(DISPLAY_COMM),
              (Lines{B, "  Comm port parameters as read from difprof.dat:", B, "  SET FOR LINUX TERMIOS SERIAL PORT",
                     "  Port = COM1      Baud rate = 9600", "  Parity = EVEN       Databits = 8 Stop Bits = 1.0",
                     "  INPUT LINE TERMINATOR =  <CR>", "  OUTPUT LINE TERMINATOR = <CR><LF>",
                     "  Total read timeout set at 500 msecs", "  No delay between send and read", B}));
    // Row 8 is the timeout line; a timeout of 0 prints the 5000 msecs used instead.
    P.READ_TIMEOUT = 0;
    EXPECT_EQ(env.lines_of(DISPLAY_COMM)[8], "  No Timeouts set on reading from port, 5000 msecs used");
    // The profile's five columns: the field widens for them.
    P.READ_TIMEOUT = 2000;
    EXPECT_EQ(env.lines_of(DISPLAY_COMM)[8], "  Total read timeout set at 2000 msecs");
    P.READ_TIMEOUT = 99999;
    P.SEND_READ_DELAY = 12000;
    EXPECT_EQ(env.lines_of(DISPLAY_COMM)[8], "  Total read timeout set at 99999 msecs");
    EXPECT_EQ(env.lines_of(DISPLAY_COMM)[9], "  Delay of 12000 msecs between send and read");
}

TEST_F(InstrumentDisplays, SerialPortWithTheLibraryBackEndAndWideValues) {
    PORTCOM_t& P = PORTCOM;
    // Method 2 selects the library line and port 10 widens the port field. Parity 4 prints SPACE,
    // stop bits 1 print 1.5, and terminators 2 and 9 print <LF> and <CR>.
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
    EXPECT_EQ(env.lines_of(DISPLAY_COMM),
              (Lines{B, "  Comm port parameters as read from difprof.dat:", B, "  SET FOR LINUX ASIO SERIAL LIBRARY",
                     "  Port = COM10      Baud rate = 19200", "  Parity = SPACE      Databits = 7 Stop Bits = 1.5",
                     "  INPUT LINE TERMINATOR =  <LF>", "  OUTPUT LINE TERMINATOR = <CR>",
                     "  Total read timeout set at 500 msecs", "  Delay of 2500 msecs between send and read", B}));
    // Stop bits 2 print 2.0 and parity 0 prints NONE, both on row 5.
    P.COM_STOPBITS = 2;
    P.COM_PARITY = 0;
    EXPECT_EQ(env.lines_of(DISPLAY_COMM)[5], "  Parity = NONE       Databits = 7 Stop Bits = 2.0");
}

TEST_F(InstrumentDisplays, LoggingSwitches) {
    // Only the two switches set to 1 read ON; the other two, left unset, read OFF.
    LOGCOM.LOG_OMSCANS = 1;
    LOGCOM.LOG_COMM = 1;
    EXPECT_EQ(env.lines_of(DISPLAY_LOG),
              (Lines{B, "     LOGGING OF FINAL OMEGA PROFILES TO FILE IS NOW  ON",
                     "     COPYING OF ALL SCAN PROFILES FROM PROF TO PKPROF.DAT IS NOW  OFF",
                     "     COMM ECHO TO SCREEN IS NOW  ON", "     EXTRA ZREF OUTPUT TO SCREEN IS NOW  OFF", B}));
}
