// What the profile reader accepts of controller families and shutters.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "shell/READPROF.h"
#include "sim/instrument_model.h"
#include "sim/test_family.h"
#include "state/all.h"
#include "support/test_env.h"

using namespace kelvor;

namespace {

const std::filesystem::path FIXTURES = std::filesystem::path(KELVOR_FIXTURES_DIR) / "profiles";

std::string fixture(const std::string& name) {
    std::ifstream f(FIXTURES / name);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Reads TEXT as the program directory's profile.
void read_profile(test::Env& env, const std::string& text) {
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
    const std::string text = std::regex_replace(fixture("minimal.DAT"), std::regex("CONFIG    1    1    1    1\n"),
                                                "CONFIG    1    1    1    1    0    0    0    0    0    0    0    1\n");
    read_profile(env, text);
    EXPECT_EQ(FLOWCOM.IFATAL, 0);
    EXPECT_EQ(MOTCOM.SHUTTER_READABLE, 0);
    const auto c = env.win().console_texts();
    ASSERT_GE(c.size(), 2u);
    EXPECT_EQ(c[c.size() - 2], " **********WARNING**********");
    EXPECT_EQ(c.back(), " The STADI4 interface cannot read its shutter: taken as not readable");
}
