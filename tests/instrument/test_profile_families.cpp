// What the profile reader accepts of controller families and shutters.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "shell/READPROF.h"
#include "sim/instrument_model.h"
#include "sim/test_family.h"
#include "state/all.h"
#include "support/files.h"
#include "support/test_env.h"

using namespace kelvor;

namespace {

// KELVOR_FIXTURES_DIR must be defined at build time for this file to compile.
const std::filesystem::path FIXTURES = std::filesystem::path(KELVOR_FIXTURES_DIR) / "profiles";

std::string fixture(const std::string& name) {
    return test::slurp(FIXTURES / name);
}

// Reads TEXT as the program directory's profile.
void read_profile(test::Env& env, const std::string& text) {
    // The temporary ofstream is destroyed at the end of the statement, which flushes and closes
    // the file before READ_DIFPROF opens it.
    std::ofstream(env.tmp().path() / "DIFPROF.DAT") << text;
    READ_DIFPROF();
}

}  // namespace

TEST(ProfileFamilies, TheTestFamilyIsAcceptedOnlyWhileRegistered) {
    const std::string text = fixture("test_family.DAT");
    {
        test::Env env;
        read_profile(env, text);
        EXPECT_EQ(FLOWCOM.IFATAL, 1);
        ASSERT_FALSE(env.win().boxes.empty());
        EXPECT_NE(env.win().boxes[0].text.find("UNKNOWN INTERFACE TYPE 99"), std::string::npos);
    }
    test::Env env;
    sim::InstrumentModel model{[] { return 0.0; }};
    // With a sim::TestFamily alive, the same profile text is accepted.
    sim::TestFamily family{model};
    read_profile(env, text);
    EXPECT_EQ(FLOWCOM.IFATAL, 0);
    EXPECT_EQ(CTRLCOM.INTERFACE_TYPE, 99);
    EXPECT_EQ(MOTCOM.STPDG(6), 100.0f);
    EXPECT_EQ(MOTCOM.SHUTTER_READABLE, 1);
}

TEST(ProfileFamilies, Stadi4ShutterCannotBeReadBack) {
    test::Env env;
    // The minimal STADI4 profile, its shutter declared readable.
    const std::string text = std::regex_replace(fixture("minimal.DAT"), std::regex("CONFIG    1    1    1    1    1\n"),
                                                "CONFIG    1    1    1    1    1    0    0    0    0    0    0    1\n");
    read_profile(env, text);
    EXPECT_EQ(FLOWCOM.IFATAL, 0);
    // The readable shutter is turned into not readable with a warning, not a fatal error.
    EXPECT_EQ(MOTCOM.SHUTTER_READABLE, 0);
    const auto c = env.win().console_texts();
    ASSERT_GE(c.size(), 2u);
    EXPECT_EQ(c[c.size() - 2], " **********WARNING**********");
    EXPECT_EQ(c.back(), " The STADI4 interface cannot read its shutter: taken as not readable");
}

TEST(ProfileFamilies, Stadi4AndP4NeedOmegaRelativeToTheta) {
    for (const char* control : {"CONTROL         2", "CONTROL         6"}) {
        SCOPED_TRACE(control);
        test::Env env;
        std::string text = std::regex_replace(fixture("minimal.DAT"), std::regex("CONTROL         2"), control);
        // The fifth CONFIG item is set to 0, which the error below requires to be 1.
        text = std::regex_replace(text, std::regex("CONFIG    1    1    1    1    1\n"), "CONFIG    1    1    1    1    0\n");
        read_profile(env, text);
        EXPECT_EQ(FLOWCOM.IFATAL, 1);
        // "CONTROL" plus nine spaces is 16 characters, so index 16 holds the family digit, 2 or 6.
        const std::string name = control[16] == '2' ? "STADI4" : "P4";
        ASSERT_FALSE(env.win().boxes.empty());
        EXPECT_EQ(env.win().boxes[0].text, " ***** ERROR IN DIFPROF.DAT. THE " + name +
                                               " INTERFACE DRIVES OMEGA RELATIVE TO THETA: CONFIG ITEM 5 MUST BE 1"
                                               "                ****PROGRAM HALTED****");
    }
}

TEST(ProfileFamilies, Stadi4WarnsOfPositionsBeyondItsSignThreshold) {
    test::Env env;
    // 2theta at 1000 steps per degree up to 150 degrees; chi turns freely at
    // 400 (a whole turn: 144000 steps, within the encoding); phi freely at
    // 403 (145080 steps, beyond it).
    std::string text = std::regex_replace(fixture("minimal.DAT"), std::regex("MOTOR1  1,     400.0"),
                                          "MOTOR1  1,    1000.0        0.        0.        0.        0.     -10.0     150.0");
    text = std::regex_replace(text, std::regex("MOTOR4  4,     400.0"), "MOTOR4  4,     403.0");
    read_profile(env, text);
    EXPECT_EQ(FLOWCOM.IFATAL, 0);
    using Lines = std::vector<std::string>;
    // Only motors 1 and 4 are warned about, with two lines each; chi at 144000 steps gets no
    // warning.
    EXPECT_EQ(env.win().console_texts(),
              (Lines{" **********WARNING**********",
                     " MOTOR 1 REACHES 150000 STEPS: STADI4 READS ABOVE 145000 STEPS AS NEGATIVE",
                     " **********WARNING**********",
                     " MOTOR 4 REACHES 145080 STEPS: STADI4 READS ABOVE 145000 STEPS AS NEGATIVE"}));
}
