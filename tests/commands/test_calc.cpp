// CALC: setting angles of a reflection, one setting or all eight.
#include <sstream>

#include "centering/Zref_Commands.h"
#include "commands_fixture.h"
#include "orientation/UBCALCS.h"
#include "kit/fortran_format.h"

using namespace kelvor;
using namespace kelvor::test;

namespace {

#include "commands_golden.inc"

const char* const PROMPT = "CALC: Enter h,k,l>";

class Calc : public CommandTest {
protected:
    // Setting n of the indices under the present UB.
    static std::vector<float> setting(float h, float k, float l, int n = 1) {
        float hv[3] = {h, k, l}, v[3];
        std::vector<float> a(4);
        int32_t ierr = 0;
        CALPHI(hv, v);
        CALCA(v, a.data(), ierr);
        GET_ZREF(a.data(), n);
        return a;
    }
    static std::string calculated(const std::vector<float>& a) {
        Line l(" Calculated Angles:");
        for (float x : a) l.f(x, 9, 3);
        return l.str();
    }
    std::vector<float> cangl() const {
        return {ANGCOM.CANGL(1), ANGCOM.CANGL(2), ANGCOM.CANGL(3), ANGCOM.CANGL(4)};
    }
};

TEST_F(Calc, Forms) {
    const std::string s1 = calculated(setting(2, 0, 0));
    const std::string s2 = calculated(setting(2, 0, 0, 2));
    struct Case {
        const char* line;
        Lines out;   // empty: nothing written; {"8"}: the table of eight
    };
    const Lines table = {"8"};
    const Case cases[] = {
        {"CALC 2 0 0", {s1}},
        {"CALC 2 0 0 2", {s2}},
        {"CALC 2 0 0 9", {s1}},
        {"CALC 2 0 0 0", {s1}},
        {"CALC 2 0 0 A", table},
        {"CALC 2 0 0 a", table},
        {"CALC 2 0 0 all", table},
        {"CALC 2 0 0 5 A", table},
        {"CALC A", {}},
        {"CALC 2 0 A", {}},
        {"CALC 2 0 0 x", {}},
        {"CALC 2 0 0 2.5", {}},   // the setting must be a whole number
        {"CALC 30 0 0", {" OUT-OF-BOUNDS: 2THETA > 180.0deg"}},
        {"CALC 0 0 0 A", {" OUT-OF-BOUNDS: 2THETA > 180.0deg"}},
        {"CALC 0 0 0", {}},
    };
    for (const Case& c : cases) {
        const Lines out = run({{c.line, nullptr}}, c.line);
        if (c.out == table) {
            ASSERT_EQ(out.size(), 10u) << c.line;
            EXPECT_EQ(out[0], " The 8 equivalent positions are:");
            EXPECT_EQ(out[9], " ");
        } else {
            EXPECT_EQ(out, c.out) << c.line;
        }
    }
    // In bisecting mode omega is 0.
    EXPECT_EQ(s1.substr(28, 9), "    0.000");
    // The angles of setting 1 stay in CANGL after the table.
    type("CALC 2 0 0 A");
    EXPECT_EQ(cangl(), setting(2, 0, 0));
    // Values not typed keep the indices there were.
    type("CALC 3 3 3");
    type("CALC 1 2");
    EXPECT_EQ(ANGCOM.FH(3), 3.0f);
    EXPECT_EQ(cangl(), setting(1, 2, 3));
}

TEST_F(Calc, DialogueSteps) {
    const Lines out = run({{"CALC", PROMPT},
                           {"1 0 0", PROMPT},
                           {"0 1 x", PROMPT},
                           {"0 1 0", PROMPT},
                           {"0 0 0 A", PROMPT},
                           {"", nullptr}},
                          "to a blank line");
    EXPECT_EQ(out, (Lines{calculated(setting(1, 0, 0)), calculated(setting(0, 1, 0)),
                          " OUT-OF-BOUNDS: 2THETA > 180.0deg"}));
    run({{"CALC", PROMPT}, {"1 1 0", PROMPT}, {"0 0 0", nullptr}}, "to a zero triple");
    run({{"CALC", PROMPT}, {"     1 1 0", nullptr}}, "to a line of five blanks");
}

TEST_F(Calc, LimitsAndFixedCircles) {
    MOTCOM.LIMITS(1, 1) = 0.0f;   // no negative 2theta
    const Lines all = type("CALC 1 1 0 A");
    ASSERT_EQ(all.size(), 10u);
    for (int i = 1; i <= 8; ++i) {
        const bool negative = i == 2 || i == 3 || i == 6 || i == 7;
        EXPECT_EQ(all[i] == Line().i(i, 5).a(": out-of-bounds").str(), negative) << all[i];
    }
    EXPECT_EQ(type("CALC 1 1 0 2"), Lines{" OUT-OF-BOUNDS"});
    EXPECT_EQ(cangl(), setting(1, 1, 0));   // setting 1 kept

    POSCOM.FIXMOTOR(4) = true;
    EXPECT_EQ(type("CALC 1 1 0 4"), Lines{calculated(setting(1, 1, 0, 4)) + " but a motor is fixed"});
    EXPECT_EQ(cangl(), setting(1, 1, 0, 4));
    const Lines fixed = type("CALC 1 1 0 A");
    EXPECT_EQ(fixed[4].find("but"), std::string::npos);   // shown like a reachable one
    EXPECT_NE(fixed[4].find(":"), std::string::npos);
}

// Each of the eight settings listed puts the reflection back in diffraction:
// through HCALC the odd settings give its indices and the even ones those of
// its Friedel mate, the pairs that the eight-position scheme measures.
TEST_F(Calc, EverySettingGivesTheReflectionBack) {
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) UBCOM.UB(i, j) = static_cast<float>(kComUb[(i - 1) * 3 + (j - 1)]);
    const float h[3] = {1, 2, 3};
    const Lines out = type("CALC 1 2 3 A");
    ASSERT_EQ(out.size(), 10u);
    const float sign[8] = {1, -1, 1, -1, 1, -1, 1, -1};
    for (int i = 1; i <= 8; ++i) {
        std::istringstream s(out[i].substr(6));
        float a[4];
        for (float& x : a) s >> x;
        ASSERT_TRUE(s) << out[i];
        float back[3];
        HCALC(a, back);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], sign[i - 1] * h[k], 1e-3) << "setting " << i << ": " << out[i];
    }
}

}  // namespace
