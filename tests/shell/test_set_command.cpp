// SET through the dispatcher: the option search, SET TITLE, WAVE, FIT and
// LOG, a dialogue entered anew after an interrupted one, and SHOW, PROM and
// PMAT as command words.
#include "set_command_fixture.h"

#include "kit/DISPLAY.h"

using namespace kelvor;
using namespace kelvor::test;

namespace {

const std::string WAVE_PROMPT = "   Type New Values for wavelengths <RETURN> for no change: >";
const std::string RATIO_PROMPT = "   Type New Value for Intensity ratio <RETURN> for no change: >";

}  // namespace

TEST_F(SetCommand, AloneUnrecognisedAndDataEndAtOnceAndRewriteTheFile) {
    EXPECT_EQ(dialogue({"SET"}), (Lines{B, " OPTIONS FOR THE SET COMMAND ARE:", B,
                                        "TITLE  WAVE  CENTRE (or CENTER)  DEVICE  DATA  MATFILE  DATFILE  LOG     FIT"}));
    EXPECT_EQ(record("CELL"), "CELL      8.0000    8.0000    8.0000   90.0000   90.0000   90.0000  512.0000");
    EXPECT_EQ(dialogue({"SET      TITLE"}).at(1), " OPTIONS FOR THE SET COMMAND ARE:");  // key from column 10
    EXPECT_EQ(dialogue({"SET XYZ"}), (Lines{" OPTION NOT RECOGNISED"}));
    // The data-collection dialog, cancelled: nothing written, the file saved all the same.
    EXPECT_EQ(dialogue({"SET DATA"}), Lines{});
    EXPECT_EQ(dialogue({"set datafile"}), Lines{});   // DATA, not DATF
    EXPECT_EQ(env.win().fake_dialogs().shown, (std::vector<int>{101, 101}));
    // MATRIX holds MAT: the browser, cancelled while an experiment is open.
    dialogue({"SET MATRIX"});
    ASSERT_EQ(env.win().boxes.size(), 1u);
    EXPECT_EQ(env.win().boxes[0].kind, "browser");
}

TEST_F(SetCommand, FirstKeyOfTheOrderFoundAnywhereChoosesTheDialogue) {
    struct Case {
        const char* line;
        const char* prompt;
    };
    const Case cases[] = {
        {"SET TITLE WAVE", "   Input new title or <RETURN> for no change: >"},
        {"SET WAVE 0.71", WAVE_PROMPT.c_str()},
        {"set centre", "Input new values, <RETURN> for no change:"},
        {"SET CENTER", "Input new values, <RETURN> for no change:"},
        {"SET DEVICE", "   Change the Device <Y/N><N>?"},
        {"SET LOGGING", "FINAL OMEGA PROFILES TO FILE IS NOW  OFF, INPUT?"},
        {"SET FIT", "Input new value for Eta (<CR>=no change):"},
    };
    for (const Case& c : cases) {
        type(c.line);
        EXPECT_EQ(FLOWCOM.PENDING_CMD, 24) << c.line;
        EXPECT_EQ(prompt(), c.prompt) << c.line;
        cancel_pending_input();
    }
    EXPECT_EQ(WAVECOM.WAVEL1, 0.0f);   // text behind the option is not an answer
}

TEST_F(SetCommand, Title) {
    EXPECT_EQ(type("SET TITLE"), (Lines{B, "  No Experiment Title Is Set"}));
    EXPECT_EQ(prompt(), "   Input new title or <RETURN> for no change: >");
    EXPECT_EQ(dialogue({"K2SO4 at 20 K"}), (Lines{B, "   Experiment Title is: K2SO4 at 20 K", B}));
    EXPECT_EQ(record("TITLE"), "TITLE K2SO4 at 20 K");

    // Five leading blanks, or an empty answer, keep the title.
    for (const char* keep : {"     other", ""}) {
        EXPECT_EQ(dialogue({"SET TITLE", keep}), Lines{}) << keep;
        EXPECT_EQ(DCCOM.TITLE, "K2SO4 at 20 K");
        EXPECT_EQ(record("TITLE"), "TITLE K2SO4 at 20 K");
    }
    // Four leading blanks are part of the new title; only 60 characters count.
    const std::string long_title = "    " + std::string(56, 't') + "cut";
    dialogue({"SET TITLE", long_title});
    EXPECT_EQ(DCCOM.TITLE, long_title.substr(0, 60));
}

TEST_F(SetCommand, WaveTwoWavelengthsAskTheRatioUntilThereIsOne) {
    WAVECOM.NWAVEL = 1;
    WAVECOM.WAVEL1 = 0.7093f;
    EXPECT_EQ(type("SET WAVE"), (Lines{B, "   Current wavelength is 0.709300", B}));
    EXPECT_EQ(prompt(), WAVE_PROMPT);
    EXPECT_TRUE(type("0.70930 0.71359").empty());
    EXPECT_EQ(prompt(), RATIO_PROMPT);
    // Empty, out of range: the question stands with its prompt.
    for (const char* no_ratio : {"", "1.5", "0.0005"}) {
        EXPECT_TRUE(type(no_ratio).empty());
        EXPECT_EQ(FLOWCOM.PENDING_CMD, 24);
        EXPECT_EQ(prompt(), RATIO_PROMPT);
        EXPECT_TRUE(untouched());
    }
    EXPECT_EQ(dialogue({"0.5"}),
              (Lines{B, "   Current 2 wavelengths are: 0.709300 and 0.713590   Intensity ratio = 0.500", B, B}));
    EXPECT_EQ(record("WAVEL"), "WAVEL     2  0.709300  0.713590  0.500000");

    // An empty answer with two wavelengths set still asks the ratio; an
    // empty ratio answer keeps the one there is.
    dialogue({"SET WAVE", "", ""});
    EXPECT_EQ(record("WAVEL"), "WAVEL     2  0.709300  0.713590  0.500000");

    // One new wavelength alone: one wavelength, no ratio.
    dialogue({"SET WAVE", "1.54056"});
    EXPECT_EQ(record("WAVEL"), "WAVEL     1  1.540560  0.713590  0.000000");
    // One wavelength and an empty answer ends at once.
    dialogue({"SET WAVE", ""});
    // An answer that cannot be read ends the dialogue with the values as they are.
    EXPECT_EQ(dialogue({"SET WAVE", "0.7 abc"}), (Lines{B, "   Current wavelength is 1.540560", B, B}));
}

TEST_F(SetCommand, WaveReturnAtTheRatioKeepsTheRatioAfterNewWavelengths) {
    WAVECOM.NWAVEL = 2;
    WAVECOM.WAVEL1 = 0.7093f;
    WAVECOM.WAVEL2 = 0.71359f;
    WAVECOM.WAVRATIO = 0.5f;
    // Return keeps 0.5 and ends the dialogue; the next line is a command again.
    type("SET WAVE");
    EXPECT_TRUE(type("0.7093 0.71359").empty());
    EXPECT_EQ(prompt(), RATIO_PROMPT);
    EXPECT_EQ(dialogue({""}),
              (Lines{B, "   Current 2 wavelengths are: 0.709300 and 0.713590   Intensity ratio = 0.500", B, B}));
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    EXPECT_EQ(record("WAVEL"), "WAVEL     2  0.709300  0.713590  0.500000");
    // A ratio out of range, or one that cannot be read, changes nothing either.
    for (const char* keep : {"1.5", "SHOW WAVE"}) {
        dialogue({"SET WAVE", "0.56 0.561", keep});
        EXPECT_EQ(FLOWCOM.PENDING_CMD, 0) << keep;
        EXPECT_EQ(record("WAVEL"), "WAVEL     2  0.560000  0.561000  0.500000") << keep;
    }
    // A typed ratio is taken.
    dialogue({"SET WAVE", "0.7093 0.71359", "0.52"});
    EXPECT_EQ(record("WAVEL"), "WAVEL     2  0.709300  0.713590  0.520000");
}

TEST_F(SetCommand, FitWithEveryQuestion) {
    WAVECOM.NWAVEL = 2;
    WAVECOM.WAVRATIO = 0.5f;
    CENTCOM.FIT_ETA = 0.5f;
    CENTCOM.FIT_RATIO_MIN2TH = 180.0f;
    EXPECT_EQ(type("SET FIT"), (Lines{B, "          Eta value fixed at   0.50"}));
    EXPECT_EQ(prompt(), "Input new value for Eta (<CR>=no change):");
    EXPECT_EQ(type(""), (Lines{B}));
    EXPECT_EQ(prompt(), "Input Eta refinement flag (1=refine, 0=fixed):");
    EXPECT_EQ(type("1"), (Lines{B, "          Iratio (alpha1/2) fixed at 0.5000"}));
    EXPECT_EQ(prompt(), "Input Iratio refinement flag (1=refine, 0=fixed):");
    EXPECT_EQ(type("1"), (Lines{B, "Iratio will be refined for 2theta >  180.0"}));
    EXPECT_EQ(prompt(), "Input new value for min 2theta for Iratio refinement (<CR>=no change):");
    EXPECT_EQ(dialogue({"-45"}), (Lines{B, B, "   Refinement flags for fitting final omega scans:",
                                        "   Eta refineable, initial value: 0.50",
                                        "   Intensity ratio of omega scans above 2th = 45.0 will be refined", B}));
    EXPECT_EQ(record("SCANS2").substr(16), "    0    0    1    0.0000    0.0000    0.0000    0.5000 1  45.00");

    // Refined flags are shown as such; empty answers: eta kept, flag fixed,
    // min 2theta kept.
    EXPECT_EQ(type("SET FIT"), (Lines{B, "           Eta value refined from   0.50"}));
    dialogue({"", "", "1", ""});
    EXPECT_EQ(record("SCANS2").substr(16), "    0    0    0    0.0000    0.0000    0.0000    0.5000 1  45.00");
    // Above 180 is 180; no ratio refinement puts it back to 180 as well.
    dialogue({"SET FIT", "", "", "1", "200"});
    EXPECT_EQ(CENTCOM.FIT_RATIO_MIN2TH, 180.0f);
    dialogue({"SET FIT", "", "", "1", "0.05"});   // 0.1 or less keeps it
    EXPECT_EQ(CENTCOM.FIT_RATIO_MIN2TH, 180.0f);
    CENTCOM.FIT_RATIO_MIN2TH = 30.0f;
    dialogue({"SET FIT", "", "", ""});
    EXPECT_EQ(CENTCOM.FIT_RATIO_REFINE, 0);
    EXPECT_EQ(CENTCOM.FIT_RATIO_MIN2TH, 180.0f);
}

TEST_F(SetCommand, FitEtaIsClampedAndOneWavelengthEndsEarly) {
    WAVECOM.NWAVEL = 1;
    struct Case {
        const char* answer;
        float eta;
        const char* shown;
    };
    const Case cases[] = {{"", 0.5f, "0.50"}, {"1.5", 1.0f, "1.00"}, {"-0.2", 0.0f, "0.00"}, {"0.3", 0.3f, "0.30"}};
    for (const Case& c : cases) {
        CENTCOM.FIT_ETA = 0.5f;
        type("SET FIT");
        type(c.answer);
        EXPECT_EQ(dialogue({"0"}), (Lines{B, "          Only one wavelength - no ratio can be refined", B,
                                          "   Refinement flags for fitting final omega scans:",
                                          std::string("   Value of eta is fixed at: ") + c.shown,
                                          "   Only one wavelength, so no refinement of Intensity ratio", B}))
            << c.answer;
        EXPECT_EQ(CENTCOM.FIT_ETA, c.eta) << c.answer;
    }
    // An unreadable answer changes nothing and the question stands.
    type("SET FIT");
    EXPECT_EQ(type("x"), (Lines{B}));
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 24);
    type("0.25");
    EXPECT_EQ(prompt(), "Input Eta refinement flag (1=refine, 0=fixed):");
    EXPECT_EQ(CENTCOM.FIT_ETA, 0.25f);
    cancel_pending_input();
}

TEST_F(SetCommand, FitRefusedWhileTheParabolaIsChosen) {
    CENTCOM.FIT_PARABOLA = true;
    EXPECT_EQ(dialogue({"SET FIT"}),
              (Lines{B, "     Final omega scans are not fit with a profile: change with SET CENT"}));
}

TEST_F(SetCommand, LogSwitches) {
    LOGCOM.LOG_COMM = 1;
    EXPECT_EQ(type("SET LOG"), (Lines{B, "INPUT 1 TO TURN LOGGING ON, 0 OFF", B}));
    EXPECT_EQ(prompt(), "FINAL OMEGA PROFILES TO FILE IS NOW  OFF, INPUT?");
    type("1");
    EXPECT_EQ(prompt(), "PROFILES FROM PROF TO PKPROF.DAT IS NOW  OFF, INPUT?");
    type("2");   // anything but 1 is off; the state is shown in three characters
    EXPECT_EQ(prompt(), "COMM ECHO TO SCREEN IS NOW  ON , INPUT?");
    EXPECT_TRUE(type("1.5").empty());   // not a whole number: the question stands
    EXPECT_EQ(prompt(), "COMM ECHO TO SCREEN IS NOW  ON , INPUT?");
    type("");    // empty: off
    EXPECT_EQ(prompt(), "EXTRA ZREF LOG TO SCREEN IS NOW  OFF, INPUT?");
    EXPECT_EQ(dialogue({"1"}),
              (Lines{B, B, "     LOGGING OF FINAL OMEGA PROFILES TO FILE IS NOW  ON",
                     "     COPYING OF ALL SCAN PROFILES FROM PROF TO PKPROF.DAT IS NOW  OFF",
                     "     COMM ECHO TO SCREEN IS NOW  OFF", "     EXTRA ZREF OUTPUT TO SCREEN IS NOW  ON", B, B}));
    EXPECT_EQ(LOGCOM.LOG_OMSCANS, 1);
    EXPECT_EQ(LOGCOM.LOG_PKPROF, 0);
    EXPECT_EQ(LOGCOM.LOG_COMM, 0);
    EXPECT_EQ(LOGCOM.LOG_ZREF, 1);
}

TEST_F(SetCommand, ADialogueEnteredAnewStartsFromItsFirstQuestion) {
    // Dropped by the quit question's No.
    type("SET DEVICE");
    type("Y");
    EXPECT_EQ(prompt(), "Input device number:");
    cancel_pending_input();
    type("SET WAVE");
    EXPECT_EQ(prompt(), WAVE_PROMPT);
    cancel_pending_input();
    type("SET DEVICE");
    EXPECT_EQ(prompt(), "   Change the Device <Y/N><N>?");

    // Dropped by anything else that clears the pending code.
    type("Y");
    FLOWCOM.PENDING_CMD = 0;
    type("SET DEVICE");
    EXPECT_EQ(prompt(), "   Change the Device <Y/N><N>?");
    FLOWCOM.PENDING_CMD = 0;
    type("SET LOG");
    type("1");
    FLOWCOM.PENDING_CMD = 0;
    type("SET LOG");
    EXPECT_EQ(prompt(), "FINAL OMEGA PROFILES TO FILE IS NOW  ON , INPUT?");
    cancel_pending_input();
}

TEST_F(SetCommand, ShowPromAndPmatRunInDummyModeButNotInSupervisorMode) {
    DCCOM.TITLE = "K2SO4";
    EXPECT_EQ(type("SHOW TITLE"), (Lines{"   Experiment Title is: K2SO4"}));
    EXPECT_EQ(type("PROM"), (Lines{B, "Orientation Matrix:", "     0.12500     0.00000     0.00000",
                                   "     0.00000     0.12500     0.00000", "     0.00000     0.00000     0.12500", B}));
    EXPECT_EQ(type("PMAT").at(7), "Metric Tensor:" + std::string(25, ' ') + "Recip Metric Tensor:");
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    EXPECT_TRUE(untouched());   // displays save nothing
    RUNCOM.RUN_MODE = -1;
    EXPECT_TRUE(type("SHOW TITLE").empty());
    EXPECT_TRUE(type("PROM").empty());
}

// A wavelength of 1e30 once went into the file as asterisks and was lost at
// the next reading: it is refused when typed, the question stands.
TEST_F(SetCommand, WavelengthTooLargeForTheExperimentFileIsRefused) {
    const Lines refused{" VALUE TOO LARGE FOR THE EXPERIMENT FILE - NOT STORED"};
    WAVECOM.NWAVEL = 1;
    WAVECOM.WAVEL1 = 0.7093f;
    type("SET WAVE");
    for (const char* typed : {"1e30", "0.7 1000"}) {   // F10.6 holds 999.999999 at most
        EXPECT_EQ(type(typed), refused) << typed;
        EXPECT_EQ(prompt(), WAVE_PROMPT);
        EXPECT_EQ(FLOWCOM.PENDING_CMD, 24);
    }
    EXPECT_EQ(WAVECOM.WAVEL1, 0.7093f);
    EXPECT_EQ(WAVECOM.NWAVEL, 1);
    dialogue({"0.71073"});
    EXPECT_EQ(record("WAVEL"), "WAVEL     1  0.710730  0.000000  0.000000");
}
