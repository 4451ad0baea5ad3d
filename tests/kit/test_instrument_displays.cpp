// The instrument displays: device, device table, limits, fixed motors and
// logging switches, line for line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/DISPLAY.h"
#include "state/all.h"
#include "support/test_env.h"

using namespace kelvor;
using Lines = std::vector<std::string>;

namespace {

// The one-blank line the displays write for an empty line; most expected outputs begin and end
// with it.
const std::string B = " ";

// Each test gets its own test::Env. The helpers set a motor's soft LIMITS or HARDLIMITS by motor
// number, column 1 the low end and column 2 the high end.
class InstrumentDisplays : public ::testing::Test {
protected:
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

// The device name is padded to ten columns before "with following constraints". FIXED_PHI_MODE
// replaces the bisecting line with one giving PSI_MAX to one decimal. For this device no line
// reports the chi pause time or any omega limits.
TEST_F(InstrumentDisplays, DeviceOneNamePaddedAndNoOmegaOrPauseLines) {
    DEVCOM.DEVICE_NO = 1;
    DEVCOM.FIXED_PHI_MODE = 1;
    DEVCOM.PSI_MAX = 60.0f;
    DEVCOM.CHI_PAUSE_TIME = 5.0f;
    EXPECT_EQ(env.lines_of(DISPLAY_DEVICE), (Lines{B, "Current Device is DAC        with following constraints:",
                                              "  Fixed Phi Mode, Psi(max) = 60.0", B}));
}

TEST_F(InstrumentDisplays, DeviceSixGasketLinesBeforeTheBlank) {
    DEVCOM.DEVICE_NO = 6;
    DEVCOM.CHI_RESTRICTED = DEVCOM.PHI_RESTRICTED = 1;
    limits(3, -180.0f, 180.0f);
    limits(4, -180.0f, 180.0f);
    DEVCOM.GASKET_RESTRICTION = 60.0f;
    DEVCOM.ZAXIS_RESTRICTION = 45.5f;
    // Chi and phi are restricted but span -180 to 180, so each shows "Non-circular". The gasket
    // and z-axis lines come after them, before the closing blank.
    EXPECT_EQ(env.lines_of(DISPLAY_DEVICE),
              (Lines{B, "Current Device is ULTRAS DAC with following constraints:", "  Bisecting Mode",
                     "  Chi Non-circular", "  Phi Non-circular", "  Angle restriction in gasket plane is 60.0 degrees",
                     "  Angle restriction towards z-axis is 45.5 degrees", B}));
}

TEST_F(InstrumentDisplays, DeviceFourOmegaLimitsAndChiPause) {
    DEVCOM.DEVICE_NO = 4;
    DEVCOM.CHI_RESTRICTED = DEVCOM.PHI_RESTRICTED = 1;
    limits(2, -45.0f, 45.0f);
    limits(3, -90.0f, 90.0f);
    limits(4, -170.0f, 170.0f);
    DEVCOM.CHI_PAUSE_TIME = 0.1f;
    DEVCOM.CHI_PAUSE_ANGLE = 20.0f;
    // Device 4 ends its constraint block with a blank. It then adds motor 2's limits as absolute
    // omega limits, followed by a chi pause line.
    const Lines head{B, "Current Device is FURNACE    with following constraints:", "  Bisecting Mode",
                     "  Chi Restricted, Range:  -90.0 to   90.0", "  Phi Restricted, Range: -170.0 to  170.0", B,
                     "  Absolute omega limits are: -45.00 and  45.00"};
    Lines no_pause = head;
    no_pause.push_back("  No pause after moves of chi");
    EXPECT_EQ(env.lines_of(DISPLAY_DEVICE), no_pause);
    // At 0.1 s the display reports no pause. At 0.5 s it gives the pause line, but the seconds
    // show only the whole part, 0, in a three-column field.
    DEVCOM.CHI_PAUSE_TIME = 0.5f;   // whole part 0
    Lines pause = head;
    pause.push_back("  Drives will pause for   0 secs after moves of more than   20.0 degs on chi");
    EXPECT_EQ(env.lines_of(DISPLAY_DEVICE), pause);
}

TEST_F(InstrumentDisplays, DeviceNumberOutsideTheTableIsNamedUnknown) {
    // A number beyond the table, negative or very large, is named UNKNOWN together with the number
    // itself, and the mode line falls back to Bisecting.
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
    // Only chi's limits (motor 3) decide the warning, and it appears even with chi unrestricted.
    // -100..80 and -80..100 warn, while an imbalance of 0.05 in -90..90.05 does not.
    const Case cases[] = {{-100.0f, 80.0f, true}, {-80.0f, 100.0f, true}, {-90.0f, 90.05f, false}};
    for (const Case& c : cases) {
        limits(3, c.lo, c.hi);
        const Lines out = env.lines_of(DISPLAY_CIRCULARITY);
        EXPECT_EQ(out, c.warn ? Lines{"   Assymetric Chi Limits May Cause Problems in Zref"} : Lines{}) << c.lo;
    }
    // With both axes restricted, the chi range line comes first and the warning follows it. Phi
    // limits of 0 to 359.95 count as non-circular.
    DEVCOM.CHI_RESTRICTED = 1;
    DEVCOM.PHI_RESTRICTED = 1;
    limits(3, -100.0f, 80.0f);
    limits(4, 0.0f, 359.95f);
    EXPECT_EQ(env.lines_of(DISPLAY_CIRCULARITY),
              (Lines{"  Chi Restricted, Range: -100.0 to   80.0", "   Assymetric Chi Limits May Cause Problems in Zref",
                     "  Phi Non-circular"}));
}

TEST_F(InstrumentDisplays, DeviceTableColumns) {
    const std::string zeros = "      0.      0.      0.      0.";
    const std::string wide = "   -180.    180.   -180.    180.";
    // Device 0's row has 34 blanks where the four limit columns stand. Other rows give limits as
    // whole numbers with a point, and zero pairs mean no limit.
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
    // Only motors with IMOTOR set get a line, so motors 5 and 6 are absent.
    for (int m : {1, 2, 3, 4, 7}) MOTCOM.IMOTOR(m) = 1;
    limits(1, -50.0f, 90.0f);
    hardlimits(1, -50.0f, 90.0f);
    limits(2, -45.0f, 45.0f);
    hardlimits(2, -80.0f, 80.0f);
    limits(3, -100.0f, 100.0f);   // chi not restricted: no limits whatever these hold
    limits(4, -170.0f, 170.0f);
    hardlimits(4, -200.0f, 200.0f);
    limits(7, 50.0f, 1234567.0f);  // too wide for F10.3
    DEVCOM.PHI_RESTRICTED = 1;
    // Motor 3 shows "No limits" because CHI_RESTRICTED is 0. Motor 7's high limit overflows F10.3
    // and prints as ten asterisks. Its hard limits were never set and show 0.000.
    const Lines expected{B,
                         "               Current Limits     Maximum Limits",
                         " Motor  1:    -50.000    90.000   -50.000    90.000",
                         " Motor  2:    -45.000    45.000   -80.000    80.000",
                         " Motor  3:      No limits",
                         " Motor  4:   -170.000   170.000  -200.000   200.000",
                         " Motor  7:     50.000**********     0.000     0.000",
                         B};
    EXPECT_EQ(env.lines_of(DISPLAY_LIMITS), expected);
    // A phi range of -180 to 180 is shown as Non-circular instead of numbers.
    limits(4, -180.0f, 180.0f);
    EXPECT_EQ(env.lines_of(DISPLAY_LIMITS)[5], " Motor  4:     Non-circular");
}

TEST_F(InstrumentDisplays, LoggingSwitches) {
    LOGCOM.LOG_OMSCANS = 1;
    LOGCOM.LOG_COMM = 1;
    // Each switch line ends with " ON" or " OFF" after "IS NOW". The two switches left unset show
    // OFF.
    EXPECT_EQ(env.lines_of(DISPLAY_LOG),
              (Lines{B, "     LOGGING OF FINAL OMEGA PROFILES TO FILE IS NOW  ON",
                     "     COPYING OF ALL SCAN PROFILES FROM PROF TO PKPROF.DAT IS NOW  OFF",
                     "     COMM ECHO TO SCREEN IS NOW  ON", "     EXTRA ZREF OUTPUT TO SCREEN IS NOW  OFF", B}));
}
