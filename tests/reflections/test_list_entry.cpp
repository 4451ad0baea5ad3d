// INH, INA and IND.
#include <cmath>

#include "centering/Zref_Commands.h"
#include "list_test_util.h"
#include "orientation/UBCALCS.h"
#include "reflections/MATFILE.h"
#include "reflections/REFLECTION_LIST.h"

using namespace kelvor;
using Lines = std::vector<std::string>;

namespace {

class Entry : public test::ListCommand {
protected:
    // Setting 1 of the indices, as CALCA gives it.
    std::vector<float> setting(float h, float k, float l) {
        float hv[3] = {h, k, l}, v[3], a[4];
        int32_t ierr = 0;
        CALPHI(hv, v);
        CALCA(v, a, ierr);
        return {a[0], a[1], a[2], a[3]};
    }
    static std::string text(const std::vector<float>& a) {
        std::string s;
        for (float v : a) s += " " + std::to_string(v);
        return s;
    }
    std::vector<float> angles(int i) const {
        return {LISTCOM.ANGLST(1, i), LISTCOM.ANGLST(2, i), LISTCOM.ANGLST(3, i), LISTCOM.ANGLST(4, i)};
    }
};

TEST_F(Entry, InhOnTheCommandLine) {
    command(INSERT_HKL, " 1 2 3");
    ASSERT_EQ(LISTCOM.NREFLN, 1);
    EXPECT_EQ(angles(1), setting(1, 2, 3));
    EXPECT_EQ(LISTCOM.IUSE(1), 1);
    EXPECT_EQ(LISTCOM.IREF(1), 0);
    EXPECT_EQ(LISTCOM.LSTCOUNT(1), 0);
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    EXPECT_TRUE(list_shown());
    EXPECT_EQ(saved_count(), "    1");

    command(INSERT_HKL, " 1 2");  // l defaults to 0
    EXPECT_FLOAT_EQ(LISTCOM.IHLST(3, 2), 0.0f);
    command(INSERT_HKL, " 1 2 3 9");  // no such setting: setting 1
    EXPECT_EQ(angles(3), setting(1, 2, 3));
    command(INSERT_HKL, " 1 2 3 6");
    std::vector<float> six = setting(1, 2, 3);
    GET_ZREF(six.data(), 6);
    EXPECT_EQ(angles(4), six);
    EXPECT_FLOAT_EQ(LISTCOM.IHLST(1, 4), 1.0f);
    command(INSERT_HKL, " 0.5 0 0");
    EXPECT_FLOAT_EQ(LISTCOM.IHLST(1, 5), 0.5f);
}

// Phi limited to a window around setting 5 of the reflection only.
TEST_F(Entry, InhReachableOnlyInTheSettingAsked) {
    const std::vector<float> s1 = setting(1, 2, 3);
    DEVCOM.PHI_RESTRICTED = 1;
    MOTCOM.LIMITS(4, 1) = s1[3] + 170.0f;
    MOTCOM.LIMITS(4, 2) = s1[3] + 190.0f;
    command(INSERT_HKL, " 1 2 3");
    EXPECT_EQ(LISTCOM.NREFLN, 0);
    EXPECT_EQ(console()[0], " REFLECTION OUT-OF-BOUNDS");
    command(INSERT_HKL, " 1 2 3 5");
    EXPECT_EQ(LISTCOM.NREFLN, 1);
}

TEST_F(Entry, InhRefusals) {
    command(INSERT_HKL, " 100 0 0");  // beyond the limiting sphere
    EXPECT_EQ(console()[0], " REFLECTION OUT-OF-BOUNDS");
    LISTCOM.NREFLN = 100;
    env.win().clear_record();
    command(INSERT_HKL, " 1 0 0");
    EXPECT_EQ(console()[0], "REFLECTION LIST FULL");
    EXPECT_EQ(LISTCOM.NREFLN, 100);
}

TEST_F(Entry, InhDialogue) {
    command(INSERT_HKL, "");
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 7);
    EXPECT_EQ(FLOWCOM.PROMPT, "INH: Enter h,k,l>");
    answer(INSERT_HKL, "1 0 0");
    answer(INSERT_HKL, "1 x 0");  // unreadable: nothing, the dialogue goes on
    EXPECT_FLOAT_EQ(ANGCOM.FH(1), 1.0f);  // read up to the fault
    answer(INSERT_HKL, "0 1 0");
    EXPECT_EQ(LISTCOM.NREFLN, 2);
    EXPECT_FALSE(list_shown());
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 7);
    answer(INSERT_HKL, "0 0 0");
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    EXPECT_TRUE(list_shown());

    // Values from column 10 on (columns 5 to 9 blank) open the dialogue.
    command(INSERT_HKL, "     1 1 1");
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 7);
    EXPECT_EQ(LISTCOM.NREFLN, 2);
    answer(INSERT_HKL, "");
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
}

TEST_F(Entry, InaIndexesTheAngles) {
    command(INSERT_ANGLES, " 20 10");  // too few values
    EXPECT_EQ(LISTCOM.NREFLN, 0);
    EXPECT_TRUE(list_shown());
    command(INSERT_ANGLES, text(setting(1.5f, 2, 0)));
    ASSERT_EQ(LISTCOM.NREFLN, 1);
    EXPECT_NEAR(LISTCOM.IHLST(1, 1), 1.5f, 1e-3f);  // stored unrounded
    EXPECT_NEAR(LISTCOM.IHLST(2, 1), 2.0f, 1e-3f);
    EXPECT_EQ(LISTCOM.IHLST(1, 1), ANGCOM.FH(1));
    command(INSERT_ANGLES, "");
    answer(INSERT_ANGLES, "0 0 0 0.001");
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    EXPECT_EQ(LISTCOM.NREFLN, 1);
}

TEST_F(Entry, IndWarnsWhenTheAnglesIndexOtherwise) {
    command(INSERT_HKL_ANGLES, " 1 2 3" + text(setting(1.2f, 2, 3)));
    ASSERT_EQ(LISTCOM.NREFLN, 1);
    EXPECT_EQ(console()[0], " ");  // straight to the list: no warning
    env.win().clear_record();
    command(INSERT_HKL_ANGLES, " 1 2 3" + text(setting(1.4f, 2, 3)));
    ASSERT_EQ(LISTCOM.NREFLN, 2);
    EXPECT_FLOAT_EQ(LISTCOM.IHLST(1, 2), 1.0f);
    EXPECT_EQ(console()[0], " CALC REFLECTION INDICES WERE:  1.400 2.000 3.000");
    EXPECT_EQ(console()[1], " ");

    command(INSERT_HKL_ANGLES, "");
    answer(INSERT_HKL_ANGLES, "1 2 3 20");  // too few values
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 9);
    answer(INSERT_HKL_ANGLES, "0.5 0 0 20 10 0 0");  // integer part of the index sum 0
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    EXPECT_EQ(LISTCOM.NREFLN, 2);
}

}  // namespace

namespace {

// A value the experiment file's field cannot hold is refused when it is
// typed; an angle of a circle that turns freely is first folded into -180
// to 180.  Whatever is stored reads back from the file.
TEST_F(Entry, ValuesTheExperimentFileCannotHoldAreRefused) {
    const std::string refused = " VALUE TOO LARGE FOR THE EXPERIMENT FILE - NOT STORED";
    command(INSERT_ANGLES, " 20 0 1e30 0");
    command(INSERT_ANGLES, " 20 0 0 -3e9");
    ASSERT_EQ(LISTCOM.NREFLN, 2);
    const float typed[2] = {1e30f, -3e9f};
    const float stored[2] = {LISTCOM.ANGLST(3, 1), LISTCOM.ANGLST(4, 2)};
    for (int i = 0; i < 2; ++i) {
        EXPECT_LE(std::fabs(stored[i]), 180.0f);
        EXPECT_EQ(std::fmod(std::fmod(static_cast<double>(typed[i]), 360.0) - stored[i], 360.0), 0.0) << i;
    }
    EXPECT_FLOAT_EQ(LISTCOM.ANGLST(4, 2), -120.0f);
    const Arr2<float, 4, NLST> angles = LISTCOM.ANGLST;
    int32_t ierr = -1;
    READ_MATFILE(ierr);
    ASSERT_EQ(LISTCOM.NREFLN, 2);
    EXPECT_NEAR(LISTCOM.ANGLST(3, 1), angles(3, 1), 1e-4f);
    EXPECT_NEAR(LISTCOM.ANGLST(4, 2), angles(4, 2), 1e-4f);

    // Indices beyond F6.2, typed or calculated: nothing stored.
    UBCOM.UB.fill(0.0f);
    for (int i = 1; i <= 3; ++i) UBCOM.UB(i, i) = 0.005f;  // 200 A: -100 0 0 is reachable
    struct Case {
        void (*handler)();
        const char* args;
    };
    const Case cases[] = {
        {INSERT_HKL_ANGLES, " 1000 0 0 20 0 0 0"},
        {INSERT_HKL, " -100 0 0"},
    };
    for (const Case& c : cases) {
        env.win().clear_record();
        command(c.handler, c.args);
        EXPECT_EQ(console()[0], refused) << c.args;
        EXPECT_EQ(LISTCOM.NREFLN, 2) << c.args;
    }
    for (int i = 1; i <= 3; ++i) UBCOM.UB(i, i) = 1.0e-5f;  // indices of 20 degrees near 49000
    env.win().clear_record();
    command(INSERT_ANGLES, " 20 0 0 0");
    EXPECT_EQ(console()[0], refused);
    EXPECT_EQ(LISTCOM.NREFLN, 2);
}

}  // namespace
