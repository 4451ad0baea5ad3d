// The ZREF command: the checks of the list, the settings report and the
// dialogue that chooses the series.
#include "zref_dialogue_fixture.h"

#include <string>

namespace kelvor::test {
namespace {

// The prompts are matched against whole console lines, so their leading spaces and default markers
// such as <N> must stay exactly as printed.
const std::string Q_CONTINUE = "  Continue with these parameters <Y/N>?";
const std::string Q_CALC = "  Do you want centering on calc positions or list angles? (C,A)<C>:";
const std::string Q_FAIL = "  Do you want centering to continue after failures? (Y,N)<N>:";
const std::string Q_CHI = "  Do you want the chi order of measurement to be optimised? (Y,N)<N>:";
const std::string Q_PHI = "  Do you want the phi order of measurement to be optimised? (Y,N)<N>:";

using ZrefCommand = ZrefDialogueBench;

// Each step pairs the line typed with the prompt expected after it; an empty prompt means the
// command returns to the command level without asking anything.
TEST_F(ZrefCommand, EmptyListOrNoFlaggedEntryEndsBeforeTheReport) {
    EXPECT_EQ(answer({{"ZREF", ""}}, "empty"), (Lines{" ", " ******Reflection List Empty, ZREF Aborted.", " "}));
    // Five entries, all with a USE flag of 0, so the list is not empty but has nothing to centre.
    list_of(5, {0, 0, 0, 0, 0});
    EXPECT_EQ(answer({{"ZREF", ""}}, "none flagged"),
              (Lines{" ", "  ******There are NO reflections with the USE flag set, ZREF Aborted.", " "}));
    // Neither abort may start a centering series.
    EXPECT_TRUE(calls().empty());
}

TEST_F(ZrefCommand, ReportWarnsAboutSlitsAndChiLimitsAndCountsTheFlaggedEntries) {
    // A flag of 2 counts as set, so 1, 0, 2, 1 gives the three reported below.
    list_of(4, {1, 0, 2, 1});
    const Lines quiet = answer({{"ZREF", Q_CONTINUE}, {"n", ""}}, "slits as requested");
    EXPECT_TRUE(contains(quiet, " Mat File is: test.mat"));
    EXPECT_TRUE(contains(quiet, " Peak Centering Parameters"));
    EXPECT_FALSE(contains(quiet, " ******WARNING: Slits are not currently set at requested values!"));
    // The report ends with six fixed lines: the count of flagged entries, then the pointer to
    // SETUP.
    const Lines tail(quiet.end() - 6, quiet.end());
    EXPECT_EQ(tail, (Lines{" ", "   There are  3 reflections with the USE flag set for this crystal", " ", " ",
                           "  Use SETUP to change these parameters", " "}));

    // A requested slit value that differs from where the slit stands triggers the slit warning.
    CENTCOM.CEN_SLITS(2) = 2.5f;
    DEVCOM.CHI_RESTRICTED = 1;
    // Chi limits of -60 to 90 on a chi-restricted device are asymmetric and draw the warning.
    limits(3, -60, 90);
    const Lines warned = answer({{"ZREF", Q_CONTINUE}, {"n", ""}}, "slits and chi limits");
    EXPECT_TRUE(contains(warned, " ******WARNING: Slits are not currently set at requested values!"));
    EXPECT_TRUE(contains(warned, " ******WARNING: CHI LIMITS ASYMMETRIC!"));
    // Limits of -90 to 90.05 do not draw the warning, so a 0.05 degree mismatch still counts as
    // symmetric.
    limits(3, -90, 90.05f);
    EXPECT_FALSE(contains(answer({{"ZREF", Q_CONTINUE}, {"n", ""}}, "symmetric"), " ******WARNING: CHI LIMITS ASYMMETRIC!"));
    // Answering n to the continue question ends the command without starting a series.
    EXPECT_TRUE(calls().empty());
}

TEST_F(ZrefCommand, AnswersChooseTheSeriesAndItsSwitches) {
    struct Case {
        const char* what;
        int fixed_phi, range_limited;
        std::vector<std::pair<std::string, std::string>> steps;
        SeriesCall call;
    } cases[] = {
        {"calculated positions, list order, stop at failures", 0, 0,
         {{"ZREF", Q_CONTINUE}, {"Y", Q_CALC}, {"", Q_CHI}, {"", Q_FAIL}, {"", ""}},
         {"list", 1, 0, 0, "test", 2}},
        {"list angles on a range-limited device: no question on failures", 0, 1,
         {{"ZREF", Q_CONTINUE}, {"Y", Q_CALC}, {"A", Q_CHI}, {"N", ""}},
         {"list", 0, 1, 0, "test", 2}},
        {"go on after failures", 0, 0,
         {{"ZREF", Q_CONTINUE}, {"yes", Q_CALC}, {"c", Q_CHI}, {"n", Q_FAIL}, {"y", ""}},
         {"list", 1, 1, 0, "test", 2}},
        {"phi order on a fixed-phi instrument", 1, 0,
         {{"ZREF", Q_CONTINUE}, {"y", Q_CALC}, {"c", Q_CHI}, {"y", Q_PHI}, {"y", ""}},
         {"ordered", 1, -1, 2, "test", 2}},
        {"fixed phi, chi order only", 1, 0,
         {{"ZREF", Q_CONTINUE}, {"y", Q_CALC}, {"a", Q_CHI}, {"y", Q_PHI}, {"", ""}},
         {"ordered", 0, -1, 1, "test", 2}},
        {"chi order without fixed phi: no phi question", 0, 0,
         {{"ZREF text after the word", Q_CONTINUE}, {"Y", Q_CALC}, {"C", Q_CHI}, {"Y", ""}},
         {"ordered", 1, -1, 1, "test", 2}},
        {"a line that cannot be read asks again", 0, 0,
         {{"ZREF", Q_CONTINUE}, {"0*Y", "  ******Error on input, try again:"}, {"Y", Q_CALC},
          {"C", Q_CHI}, {"Y", ""}},
         {"ordered", 1, -1, 1, "test", 2}},
    };
    // Two entries are enough for the dialogue to reach the questions.
    list_of(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The device switches decide which questions appear: range-limited drops the failures
        // question, and fixed phi adds the phi question after a yes on chi.
        DEVCOM.FIXED_PHI_MODE = c.fixed_phi;
        DEVCOM.RANGE_LIMITED = c.range_limited;
        // Cleared per case so each case's single expected series call is compared alone.
        calls().clear();
        answer(c.steps, c.what);
        EXPECT_EQ(calls(), std::vector<SeriesCall>{c.call});
    }
}

}  // namespace
}  // namespace kelvor::test
