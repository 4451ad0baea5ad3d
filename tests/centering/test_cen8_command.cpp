// CEN8: the questions, the eight-position centering at the current position
// and the question whether to add the reflection to the list.
#include "zref_dialogue_fixture.h"

#include <cmath>

#include "orientation/UBCALCS.h"

namespace kelvor::test {
namespace {

// The prompt texts the dialogue steps are compared with, leading blanks included.
const std::string Q_CONTINUE = "  Continue with these parameters <Y/N>?";
const std::string Q_FAIL = "  Do you want centering to continue after failures? (Y,N)<N>:";
const std::string Q_CHI = "  Do you want the chi order of measurement to be optimised? (Y,N)<N>:";
const std::string Q_ADD = "Add to Reflection List<Y,N>,<Y>?";

// What the centering is handed, and what it gives back.
struct Centre8 {
    // angl, icont and ichi keep what the last call received, with -1 meaning no call yet; ierr,
    // nset, phi, counts and halt set what the call hands back.
    std::vector<float> angl;
    int32_t icont = -1, ichi = -1;
    int32_t ierr = 0, nset = 8;
    float phi = 31.0f, counts = 1234.9f;
    bool halt = false;
    int calls = 0;
};

// A static object, so the engine lambda, which captures nothing, can reach it; the fixture resets
// it before each test.
Centre8& centre8() {
    static Centre8 c;
    return c;
}

class Cen8Test : public ZrefDialogueBench {
protected:
    Cen8Test() {
        centre8() = {};
        zref_engines().centre8 = [](RealsCref<4> ANGL, int32_t ICONT, int32_t ICHI_ORDER, RESULTS_t& RESULTS,
                                    float& PHI, int32_t& NSET, float& COUNTS, int32_t& IERR) {
            Centre8& c = centre8();
            ++c.calls;
            c.angl = {ANGL(1), ANGL(2), ANGL(3), ANGL(4)};
            c.icont = ICONT;
            c.ichi = ICHI_ORDER;
            IERR = c.ierr;
            // The halt flag is raised before the error check, so it holds when the centering also
            // fails; on an error the results are left untouched.
            if (c.halt) FLOWCOM.IFATAL = 1;
            if (IERR != 0) return;
            RESULTS.fill(0.0f);
            // These, with PHI, are the angles that adding the reflection stores.
            RESULTS(1) = 21.5f;
            RESULTS(2) = 0.25f;
            RESULTS(3) = 33.0f;
            PHI = c.phi;
            NSET = c.nset;
            COUNTS = c.counts;
        };
        // The circles stand at a setting the centering starts from.
        model.place(1, 12.0);
        model.place(2, 7.5);   // omega 1.5 from the bisecting position
        model.place(3, -20.0);
        model.place(4, 75.0);
        invalidate_position_cache();
    }
};

// Each case resets RANGE_LIMITED and the call count; a range-limited instrument skips the failure
// question and still goes on (icont 1).
TEST_F(Cen8Test, AnswersSetTheSwitchesAndTheCenteringStartsHere) {
    struct Case {
        const char* what;
        int range_limited;
        std::vector<std::pair<std::string, std::string>> steps;
        int32_t icont, ichi;
    } cases[] = {
        {"stop at failures, natural order", 0, {{"CEN8", Q_CONTINUE}, {"y", Q_FAIL}, {"", Q_CHI}, {"", Q_ADD}}, 0, 0},
        {"go on, chi order", 0, {{"CEN8 ignored", Q_CONTINUE}, {"Y", Q_FAIL}, {"y", Q_CHI}, {"Y", Q_ADD}}, 1, 1},
        {"range-limited: no question on failures, going on", 1, {{"CEN8", Q_CONTINUE}, {"yes", Q_CHI}, {"n", Q_ADD}}, 1, 0},
        {"a line that cannot be read", 0,
         {{"CEN8", Q_CONTINUE}, {"0*y", "Error on input, try again:"}, {"y", Q_FAIL}, {"n", Q_CHI}, {"n", Q_ADD}}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DEVCOM.RANGE_LIMITED = c.range_limited;
        centre8().calls = 0;
        answer(c.steps, c.what);
        EXPECT_EQ(centre8().calls, 1);
        // Omega is handed relative to the bisecting position: 7.5 − 12/2 = 1.5.
        EXPECT_EQ(centre8().angl, (std::vector<float>{12.0f, 1.5f, -20.0f, 75.0f}));
        EXPECT_EQ(centre8().icont, c.icont);
        EXPECT_EQ(centre8().ichi, c.ichi);
        // Answering n to the add question ends each case, so none adds a reflection.
        answer({{"n", ""}}, "not added");
    }
    EXPECT_EQ(LISTCOM.NREFLN, 0);
    EXPECT_EQ(env.file_lines("test.mat"), Lines{"stale"});
}

TEST_F(Cen8Test, AnyAnswerButNAddsTheTrueSettingWithItsIndices) {
    // Two reflections are already listed, so the new one goes to entry 3.
    LISTCOM.NREFLN = 2;
    WAVECOM.NWAVEL = 1;
    WAVECOM.WAVEL1 = 0.71073f;
    centre8().nset = 4;
    const Lines out = answer({{"CEN8", Q_CONTINUE}, {"y", Q_FAIL}, {"", Q_CHI}, {"", Q_ADD}, {"", ""}}, "add");
    ASSERT_EQ(LISTCOM.NREFLN, 3);
    EXPECT_EQ(out.back(), " ");
    Arr1<float, 4> a{{21.5f, 0.25f, 33.0f, 31.0f}};
    Arr1<float, 3> h;
    HCALC(a, h);
    // The indices are stored as calculated, not rounded.
    EXPECT_TRUE(h(1) != std::round(h(1)) || h(2) != std::round(h(2)) || h(3) != std::round(h(3)));
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(LISTCOM.IHLST(j, 3), h(j));
    for (int j = 1; j <= 4; ++j) EXPECT_EQ(LISTCOM.ANGLST(j, 3), a(j));
    // IREF takes the set count 4, and LSTCOUNT takes 1234.9 cut to 1234.
    EXPECT_EQ(LISTCOM.IREF(3), 4);
    EXPECT_EQ(LISTCOM.IUSE(3), 1);
    EXPECT_EQ(LISTCOM.LSTCOUNT(3), 1234);
    EXPECT_NE(env.file_lines("test.mat"), Lines{"stale"});
}

TEST_F(Cen8Test, FullListFailuresAndRefusalsEndWithoutAdding) {
    // Parameters refused.
    EXPECT_EQ(answer({{"CEN8", Q_CONTINUE}, {"", ""}}, "refused").back(), " ");
    EXPECT_EQ(centre8().calls, 0);

    // A centering that fails, or a halt, ends the command without the question.
    centre8().ierr = 1;
    EXPECT_EQ(answer({{"CEN8", Q_CONTINUE}, {"y", Q_FAIL}, {"y", Q_CHI}, {"y", ""}}, "failed").back(), " ");
    centre8().ierr = 0;
    centre8().halt = true;
    answer({{"CEN8", Q_CONTINUE}, {"y", Q_FAIL}, {"y", Q_CHI}, {"y", ""}}, "halted");
    // The halt flag is cleared by hand before the next part.
    FLOWCOM.IFATAL = 0;
    centre8().halt = false;

    // A full list.
    LISTCOM.NREFLN = NLST;
    const Lines out = answer({{"CEN8", Q_CONTINUE}, {"y", Q_FAIL}, {"", Q_CHI}, {"", Q_ADD}, {"Y", ""}}, "full");
    EXPECT_EQ(out.back(), " Maximum Number of List Items, Not Added.");
    EXPECT_EQ(LISTCOM.NREFLN, NLST);
    EXPECT_EQ(env.file_lines("test.mat"), Lines{"stale"});
}

}  // namespace
}  // namespace kelvor::test
