// SET CENTRE and SET DEVICE through the dispatcher, question by question,
// and the experiment file rewritten when they end.
#include "set_command_fixture.h"

using namespace kelvor;
using namespace kelvor::test;

namespace {

// Prompts are compared as whole strings, spaces included, so each constant must match the
// dialogue's text character for character.
const std::string CENTRE_PROMPT = "Input new values, <RETURN> for no change:";
// A SET DEVICE question whose answer is refused leaves this prompt, and the same question stays
// open.
const std::string RETYPE = "Invalid values: Retype:";
const std::string CHANGE = "   Change the Device <Y/N><N>?";
const std::string NUMBER = "Input device number:";
const std::string PSI = "Input max psi angle:";
// CHI, PHI and OMEGA take an empty answer as their defaults: the device's own limits for chi and
// phi, and the motor's limits for omega.
const std::string CHI = "Input minchi, maxchi <return for defaults>:";
const std::string PHI = "Input minphi, maxphi <return for defaults>:";
const std::string OMEGA = "Input min and max for absolute omega <return for defaults>:";
const std::string PAUSE = "Input pause time (secs) after chi drives  <0 for no pause>:";
const std::string PAUSE_ANGLE = "Input delchi to apply pause:";
// In these tests only device 6 asks XZ, and it asks it straight after the device number.
const std::string XZ = "Input angular limits to x and z axes of cell:";

// Fixes every centring value the first answers echo, so each step's expected lines can be written
// out in full.
class SetCentre : public SetCommand {
protected:
    SetCentre() {
        CENTCOM_t& C = CENTCOM;
        C.CEN_MIN_RATE = 10.0f;
        C.CEN_REQ_COUNTS = 500.0f;
        C.CEN_MAXMIN_RATIO = 5.0f;
        C.CEN_MAX_TIME = 20.0f;
        // The two initial widths are echoed as "0.80+0.15tan(theta)"; CEN_FINAL_WIDTH is echoed
        // the same way, as "0.80+0.30tan(theta)".
        C.CEN_OMEGA_WIDTH(1) = 0.8f;
        C.CEN_OMEGA_WIDTH(2) = 0.15f;
        C.CEN_CHI_WIDTH = 0.5f;
        C.CEN_CHI_STEPS = 21;
        C.CEN_FINAL_WIDTH(1) = 0.8f;
        C.CEN_FINAL_WIDTH(2) = 0.3f;
        C.CEN_FINAL_STEPS = 31;
        C.CEN_SLITS(1) = 1.0f;
        C.CEN_SLITS(2) = 2.0f;
        // Both values reach the SCANS2 record, as 0.5000 and 120.00, even though SET CENTRE never
        // asks for them.
        C.FIT_ETA = 0.5f;
        C.FIT_RATIO_MIN2TH = 120.0f;
        WAVECOM.NWAVEL = 1;
        WAVECOM.WAVEL1 = 0.7093f;
    }
    // Question by question: the answer, the lines it writes, the prompt after it.
    struct Step {
        std::string answer;
        Lines lines;
        std::string prompt;
    };
    // Each middle answer must produce exactly its lines and its prompt, keep pending code 24, and
    // leave untouched() true, because the file is rewritten only when the dialogue ends.
    void steps(const std::vector<Step>& s) {
        for (const Step& st : s) {
            EXPECT_EQ(type(st.answer), st.lines) << "answer '" << st.answer << "'";
            EXPECT_EQ(prompt(), st.prompt) << "answer '" << st.answer << "'";
            // Pending code 24 is what every SET test expects while a question is still waiting.
            EXPECT_EQ(FLOWCOM.PENDING_CMD, 24);
            EXPECT_TRUE(untouched());
        }
    }
};

// Omega is motor 2. Only its limits are set here, so chi and phi keep whatever the shared state
// gives them.
class SetDevice : public SetCommand {
protected:
    SetDevice() {
        // Omega -80..80 from the motor; chi and phi turn freely.
        MOTCOM.HARDLIMITS(2, 1) = MOTCOM.LIMITS(2, 1) = -80.0f;
        // HARDLIMITS is set together with LIMITS so that removing a device can put omega back to
        // -80..80.
        MOTCOM.HARDLIMITS(2, 2) = MOTCOM.LIMITS(2, 2) = 80.0f;
    }
    // Answers one question: the prompt it leaves.
    std::string answer(const std::string& line) {
        // The lines written are dropped. Only the state and the prompt left behind are checked.
        type(line);
        EXPECT_EQ(FLOWCOM.PENDING_CMD, 24) << line;
        EXPECT_TRUE(untouched()) << line;
        return prompt();
    }
    // choose() calls stale() first, so that answer()'s untouched() checks apply to this dialogue
    // alone. It then answers Y and the number, and leaves the dialogue at the device's first
    // question.
    void choose(int dev) {
        stale();
        type("SET DEVICE");
        answer("Y");
        answer(std::to_string(dev));
    }
    // In these tests motor 2 is omega, 3 is chi and 4 is phi; k=1 is the low limit and k=2 the
    // high one.
    static float lim(int m, int k) { return MOTCOM.LIMITS(m, k); }
};

}  // namespace

TEST_F(SetCentre, EveryQuestionAnswered) {
    EXPECT_EQ(type("SET CENTRE"), (Lines{B, B, "     Parameters for all centering scans:",
                                        "          Min Count Rate:  10 cps, Required Max Count: 500 counts",
                                        "          Max/Min Rate > 5.0  Max Time per step: 20 secs,"}));
    EXPECT_EQ(prompt(), CENTRE_PROMPT);
    stale();
    steps({
        {"20 800 3 5", {B, "          Current Initial Omega Scan Width is = 0.80+0.15tan(theta)"}, CENTRE_PROMPT},
        {"3 1.5", {B, "     Parameters for Chi scans:", "          Width Coeff =0.50 No. Steps Final Scan =  21"},
         CENTRE_PROMPT},
        {"0.4 50.7",
         {B, "     Parameters for Final Omega scan:", "          Width =0.80+0.30tan(theta),    No. Steps =  31"},
         CENTRE_PROMPT},
        {"1.1 0.2 60.9", {B, "          Final omega scan on peak centering by PROFILE fit"},
         "Input 1 to toggle to other method:"},
        {"0", {B, "   Slit settings: Motor 5 = 1.00 Motor 6 = 2.00"}, "Input new values (<CR>=no change):"},
        {"0.5 12", {B}, "Scan 2theta?  (0=scan, 1=fixed):"},
    });
    const Lines end = dialogue({"1"});
    EXPECT_EQ(Lines(end.begin(), end.begin() + 3),
              (Lines{"  2Theta/omega will NOT be scanned", B, " Peak Centering Parameters"}));
    // SCANS1 holds rate, ratio, time, counts, the two omega widths, then the two slits. Slit 12
    // was refused on its own, so 0.5 stands next to the old 2.0.
    EXPECT_EQ(record("SCANS1"), "SCANS1   20.00    3.00    5.00  800.00  3.0000  1.5000  0.5000  2.0000");
    // Step counts are truncated, 50.7 to 50 and 60.9 to 60. The fourth field is the 2theta answer,
    // 1.
    EXPECT_EQ(record("SCANS2"), "SCANS2   50   60    0    1    0    0.4000    1.1000    0.2000    0.5000 0 120.00");

    // Empty answers keep every value.
    dialogue({"SET CENTER", "", "", "", "", "", "", ""});
    // The records come back byte for byte. "SET CENTER" opens the same dialogue, and an empty
    // answer keeps each value.
    EXPECT_EQ(record("SCANS1"), "SCANS1   20.00    3.00    5.00  800.00  3.0000  1.5000  0.5000  2.0000");
    EXPECT_EQ(record("SCANS2"), "SCANS2   50   60    0    1    0    0.4000    1.1000    0.2000    0.5000 0 120.00");
}

TEST_F(SetCentre, OutOfRangeValuesAreIgnored) {
    // Each value just outside its range, or at an excluded bound.
    dialogue({"SET CENT", "-1 1000 10 1", "0.2 2", "1 199", "-1 -1 -5", "", "0.1 10", "7"});
    // Every value is checked on its own and keeps the fixture's value: rate -1, counts 1000, ratio
    // 10 and time 1 give 10/5/20/500. Widths 0.2 and 2 keep 0.8 and 0.15, and slits 0.1 and 10
    // keep 1 and 2.
    EXPECT_EQ(record("SCANS1"), "SCANS1   10.00    5.00   20.00  500.00  0.8000  0.1500  1.0000  2.0000");
    // Chi width 1 and 199 steps keep 0.5 and 21, and final -1, -1, -5 keep 0.8, 0.3 and 31. The
    // 2theta answer 7 leaves the fourth field 0.
    EXPECT_EQ(record("SCANS2"), "SCANS2   21   31    0    0    0    0.5000    0.8000    0.3000    0.5000 0 120.00");
    // Just inside.
    dialogue({"SET CENT", "0.5 999 9.9 1.1", "4.99 1.99", "0.99 198.9", "", "", "9.99 0.11", "0"});
    // Every value here is accepted, so each bound lies between the refused value above and this
    // one, for example counts between 999 and 1000.
    EXPECT_EQ(record("SCANS1"), "SCANS1    0.50    9.90    1.10  999.00  4.9900  1.9900  9.9900  0.1100");
    // 198.9 chi steps truncate to 198, just under the refused 199.
    EXPECT_EQ(record("SCANS2").substr(0, 11), "SCANS2  198");
}

TEST_F(SetCentre, FinalScanStepsAreCappedAtTheLongestScan) {
    // 5000 final steps become 501, the cap before MAX_SCAN_POINTS is changed here.
    dialogue({"SET CENT", "", "", "", "0 0 5000", "", "", ""});
    EXPECT_EQ(CENTCOM.CEN_FINAL_STEPS, 501);
    SCANCOM.MAX_SCAN_POINTS = 251;
    // Even 1e12 lands on the cap, MAX_SCAN_POINTS of 251; 251 itself is kept, and 250.9 truncates
    // to 250.
    dialogue({"SET CENT", "", "", "", "0 0 1e12", "", "", ""});
    EXPECT_EQ(CENTCOM.CEN_FINAL_STEPS, 251);
    dialogue({"SET CENT", "", "", "", "0 0 251", "", "", ""});
    EXPECT_EQ(CENTCOM.CEN_FINAL_STEPS, 251);
    dialogue({"SET CENT", "", "", "", "0 0 250.9", "", "", ""});
    EXPECT_EQ(CENTCOM.CEN_FINAL_STEPS, 250);
}

TEST_F(SetCentre, ToggledToTheParabolaEndsAfterTheToggle) {
    // The toggle answer 1 ends the dialogue at once: no slit or 2theta question follows. SCANS2
    // then carries 1 in its third field.
    const Lines end = dialogue({"SET CENT", "", "", "", "", "1"});
    EXPECT_EQ(end.at(0), " Peak Centering Parameters");
    EXPECT_EQ(end.at(9), "   ****** Final omega scan will be fit by PARABOLA");
    EXPECT_TRUE(CENTCOM.FIT_PARABOLA);
    EXPECT_EQ(record("SCANS2").substr(16, 5), "    1");
    // And back: the parabola is announced, the slit question follows.
    type("SET CENT");
    stale();
    // Answered 2 at the toggle, FIT_PARABOLA is false, and the dialogue goes on to the slits.
    steps({{"", {B, "          Current Initial Omega Scan Width is = 0.80+0.15tan(theta)"}, CENTRE_PROMPT},
           {"", {B, "     Parameters for Chi scans:", "          Width Coeff =0.50 No. Steps Final Scan =  21"},
            CENTRE_PROMPT},
           {"",
            {B, "     Parameters for Final Omega scan:", "          Width =0.80+0.30tan(theta),    No. Steps =  31"},
            CENTRE_PROMPT},
           {"", {B, "          Final omega scan on peak centering by PARABOLIC fit"},
            "Input 1 to toggle to other method:"},
           {"2", {B, "   Slit settings: Motor 5 = 1.00 Motor 6 = 2.00"}, "Input new values (<CR>=no change):"}});
    EXPECT_FALSE(CENTCOM.FIT_PARABOLA);
    // The dialogue is still waiting at the slit question and has to be closed.
    cancel_pending_input();
}

TEST_F(SetCentre, AnUnreadableAnswerLeavesTheQuestionStanding) {
    type("SET CENT");
    // Each answer is refused whole, and "1 2 x" too, even though it begins with readable numbers.
    // Nothing is printed and the rate stays 10.
    for (const char* bad : {"abc", "1 2 x", "nan"}) {
        EXPECT_TRUE(type(bad).empty()) << bad;
        EXPECT_EQ(prompt(), CENTRE_PROMPT) << bad;  // the question's own prompt, never a blank one
        EXPECT_EQ(FLOWCOM.PENDING_CMD, 24);
    }
    EXPECT_EQ(CENTCOM.CEN_MIN_RATE, 10.0f);
    // 30 is taken. The next question shares the centre prompt, so the prompt does not change.
    type("30");
    EXPECT_EQ(CENTCOM.CEN_MIN_RATE, 30.0f);
    EXPECT_EQ(prompt(), CENTRE_PROMPT);
    // The 2theta question reads its flag straight: empty keeps it, 1.5 is
    // unreadable, 3 means scanned.
    CENTCOM.CEN_SKIP_2TH = 1;
    // Five empty answers pass the widths, chi, final scan, toggle and slit questions, and reach
    // the 2theta flag.
    for (const char* a : {"", "", "", "", ""}) type(a);
    EXPECT_EQ(prompt(), "Scan 2theta?  (0=scan, 1=fixed):");
    // The flag must be a whole number: 1.5 is refused with no lines.
    EXPECT_TRUE(type("1.5").empty());
    EXPECT_EQ(dialogue({"3"}).at(0), "  2Theta/omega will be scanned");
    EXPECT_EQ(CENTCOM.CEN_SKIP_2TH, 0);
    dialogue({"SET CENT", "", "", "", "", "", "", "1"});
    // 1 sets the flag, then an empty answer keeps it at 1.
    dialogue({"SET CENT", "", "", "", "", "", "", ""});
    EXPECT_EQ(CENTCOM.CEN_SKIP_2TH, 1);
}

TEST_F(SetDevice, AnsweredNoKeepsTheDeviceAndShowsIt) {
    // With no device the list shows NONE in bisecting mode, and the change question defaults to
    // No.
    EXPECT_EQ(type("SET DEVICE"), (Lines{B, B, "  Current Device is NONE:", "  Bisecting Mode", B, B}));
    EXPECT_EQ(prompt(), CHANGE);
    DEVCOM.RANGE_LIMITED = 1;   // stale: recomputed at the end
    EXPECT_EQ(dialogue({"N"}), (Lines{B, "  Current Device is NONE:", "  Bisecting Mode", B, B}));
    // RANGE_LIMITED is recalculated even on No, so the stale 1 becomes 0 with no device.
    EXPECT_EQ(DEVCOM.RANGE_LIMITED, 0);
    EXPECT_EQ(record("DEVICE").substr(0, 10), "DEVICE 0 0");
    dialogue({"SET DEVICE", ""});   // an empty answer is No
}

TEST_F(SetDevice, HeatedDacAsksEveryQuestion) {
    type("SET DEV");
    const Lines table = type("Y");
    EXPECT_EQ(table.at(1), "  AVAILABLE DEVICES:");
    EXPECT_EQ(prompt(), NUMBER);
    stale();
    // Device 2 starts with psi. The bounds are 5 and 90 inclusive: 4.9, 90.1 and an empty answer
    // get RETYPE.
    EXPECT_EQ(answer("2"), PSI);
    for (const char* bad : {"4.9", "90.1", ""}) EXPECT_EQ(answer(bad), RETYPE) << bad;
    EXPECT_EQ(answer("60"), CHI);
    EXPECT_EQ(answer("-200 0"), RETYPE);   // below the device's -180
    EXPECT_EQ(answer(""), PHI);            // the device's defaults
    EXPECT_EQ(answer("-90 90"), OMEGA);
    // A low limit given alone puts the high limit at 0, giving -30..0.
    EXPECT_EQ(answer("-30"), PAUSE);       // low limit alone: high limit 0
    EXPECT_EQ(answer("2"), PAUSE_ANGLE);
    // The delchi is typed as -15 and then shown and stored as 15.0.
    const Lines end = dialogue({"-15"});
    EXPECT_EQ(end, (Lines{B, "Current Device is HEATED DAC with following constraints:",
                          "  Fixed Phi Mode, Psi(max) = 60.0", "  Chi Non-circular",
                          "  Phi Restricted, Range:  -90.0 to   90.0", B,
                          "  Absolute omega limits are: -30.00 and   0.00",
                          "  Drives will pause for   2 secs after moves of more than   15.0 degs on chi", B}));
    // Fields: the device number, three integer flags, psi max, chi low and high, phi low and high,
    // then the two axis limits that only device 6 asks for.
    EXPECT_EQ(record("DEVICE"), "DEVICE 2 1 1 1   60.00 -180.00  180.00  -90.00   90.00    0.00    0.00");
    EXPECT_EQ(record("HIGHT"), "HIGHT   -30.000    0.000   2.0  15.0");
    // Phi at -90..90 spans 180, less than 180.1, so the range counts as limited.
    EXPECT_EQ(DEVCOM.RANGE_LIMITED, 1);   // phi spans less than 180.1
}

TEST_F(SetDevice, EachDeviceGetsTheQuestionsOfItsFlags) {
    for (float psi : {5.0f, 90.0f}) {
        choose(1);
        EXPECT_EQ(prompt(), PSI);
        dialogue({psi == 5.0f ? "5" : "90"});
        EXPECT_EQ(DEVCOM.PSI_MAX, psi);
    }
    // Device 1 asks only for psi, so phi mode is fixed and nothing marks the range as limited.
    EXPECT_EQ(DEVCOM.FIXED_PHI_MODE, 1);
    EXPECT_EQ(DEVCOM.RANGE_LIMITED, 0);

    choose(3);
    EXPECT_EQ(prompt(), CHI);
    // -95 and 95 lie outside the chi range device 3 allows, and each line is refused whole.
    EXPECT_EQ(answer("-95 40"), RETYPE);
    EXPECT_EQ(answer("-50 95"), RETYPE);
    dialogue({"-50 40"});
    EXPECT_EQ(lim(3, 1), -50.0f);
    EXPECT_EQ(lim(3, 2), 40.0f);
    EXPECT_EQ(DEVCOM.CHI_RESTRICTED, 1);
    EXPECT_EQ(DEVCOM.FIXED_PHI_MODE, 0);   // cleared with the old device
    EXPECT_EQ(DEVCOM.RANGE_LIMITED, 1);

    choose(5);
    EXPECT_EQ(prompt(), CHI);
    // Both values lie within 0.1 of zero, so the answer counts as empty and gives device 5's
    // defaults of -45..45.
    EXPECT_EQ(answer("0.05 -0.05"), PHI);   // within 0.1 of zero: the defaults
    EXPECT_EQ(lim(3, 1), -45.0f);
    EXPECT_EQ(lim(3, 2), 45.0f);
    EXPECT_EQ(answer(""), OMEGA);
    EXPECT_EQ(lim(4, 1), -180.0f);
    EXPECT_EQ(lim(4, 2), 90.0f);
    EXPECT_EQ(answer(""), PAUSE);          // omega stays at the motor's limits
    // A pause of 0.1 stores a pause time of 0, and HIGHT records 0.0 for both the time and the
    // angle.
    dialogue({"0.1"});                      // 0.1 is no pause
    EXPECT_EQ(lim(2, 1), -80.0f);
    EXPECT_EQ(lim(2, 2), 80.0f);
    EXPECT_EQ(DEVCOM.CHI_PAUSE_TIME, 0.0f);
    EXPECT_EQ(record("HIGHT"), "HIGHT   -80.000   80.000   0.0   0.0");
}

TEST_F(SetDevice, UltrasDacAsksTheGasketAndZAxisLimits) {
    type("SET DEVICE");
    type("Y");
    stale();
    // Choosing device 6 prints this line and goes straight to the XZ question.
    EXPECT_EQ(type("6"), (Lines{"  Chi and phi have been set non-circular"}));
    EXPECT_EQ(prompt(), XZ);
    EXPECT_EQ(answer("75 10"), RETYPE);
    // The first value of a refused pair is already stored; the next accepted answer replaces it.
    EXPECT_EQ(DEVCOM.GASKET_RESTRICTION, 75.0f);   // stays until the next answer
    EXPECT_EQ(answer("60 85"), RETYPE);
    EXPECT_EQ(answer("x"), RETYPE);                // unreadable: the prompt again
    dialogue({"60 45.5"});
    EXPECT_EQ(DEVCOM.ZAXIS_RESTRICTION, 45.5f);
    EXPECT_EQ(lim(3, 1), -180.0f);
    EXPECT_EQ(lim(4, 2), 180.0f);
    // Chi and phi are back at -180..180, so the range is no longer limited.
    EXPECT_EQ(DEVCOM.RANGE_LIMITED, 0);
    EXPECT_EQ(record("DEVICE"), "DEVICE 6 0 1 1    0.00 -180.00  180.00 -180.00  180.00   60.00   45.50");
}

TEST_F(SetDevice, NumberZeroOrEmptyRemovesTheDeviceAndRestoresTheMotorLimits) {
    // Chi restricted by the motor itself, phi free.
    MOTCOM.HARDLIMITS(3, 1) = -100.0f;
    // Chi is limited by the motor itself. Removing the device must bring back these hard limits,
    // not the device's.
    MOTCOM.HARDLIMITS(3, 2) = 100.0f;
    DEVCOM.CHI_RESTRICTED_HW = 1;
    for (const char* none : {"0", ""}) {
        choose(4);
        answer("-60 60");
        answer("-120 120");
        answer("-30 30");
        dialogue({"0"});
        // The checks after removal mean something only if device 4 was really set, with omega at
        // -30..30.
        ASSERT_EQ(DEVCOM.DEVICE_NO, 4);
        EXPECT_EQ(lim(2, 1), -30.0f);
        type("SET DEVICE");
        type("Y");
        dialogue({none});
        EXPECT_EQ(DEVCOM.DEVICE_NO, 0) << none;
        EXPECT_EQ(lim(2, 1), -80.0f);
        EXPECT_EQ(lim(2, 2), 80.0f);
        EXPECT_EQ(lim(3, 1), -100.0f);
        EXPECT_EQ(lim(3, 2), 100.0f);
        // CHI_RESTRICTED stays 1 through CHI_RESTRICTED_HW, while phi is free again.
        EXPECT_EQ(DEVCOM.CHI_RESTRICTED, 1);
        EXPECT_EQ(DEVCOM.PHI_RESTRICTED, 0);
        EXPECT_EQ(DEVCOM.CHI_PAUSE_TIME, 0.0f);
    }
}

TEST_F(SetDevice, IllegalOrUnreadableNumberIsAskedAgain) {
    type("SET DEVICE");
    type("Y");
    stale();
    // 7 and -1 get the illegal-number message as their prompt. The numbers used in these tests run
    // from 0 to 6.
    EXPECT_EQ(answer("7"), "ILLEGAL DEVICE NUMBER");
    EXPECT_EQ(answer("-1"), "ILLEGAL DEVICE NUMBER");
    EXPECT_EQ(answer("two"), "ILLEGAL DEVICE NUMBER");   // unreadable: the current prompt again
    EXPECT_EQ(answer("3"), CHI);
    cancel_pending_input();
}

TEST_F(SetDevice, LimitsInTheWrongOrderAreRefused) {
    // Omega: a low limit alone above zero would give low above high.
    choose(4);
    answer("");
    answer("");
    // 30 alone would make the limits 30..0, low above high, so it is refused.
    EXPECT_EQ(answer("30"), RETYPE);
    // -90 is clipped to the motor's -80, which leaves -80..-85 and is refused.
    EXPECT_EQ(answer("-90 -85"), RETYPE);   // -90 below the motor's -80 is not taken: -80..-85
    EXPECT_EQ(answer("-30 95"), PAUSE);     // 95 above the motor's 80 is not taken
    EXPECT_EQ(lim(2, 1), -30.0f);
    EXPECT_EQ(lim(2, 2), 80.0f);
    cancel_pending_input();

    // Chi typed the wrong way round, or turned round by the motor's own limits.
    MOTCOM.HARDLIMITS(3, 1) = -50.0f;
    MOTCOM.HARDLIMITS(3, 2) = 50.0f;
    DEVCOM.CHI_RESTRICTED_HW = 1;
    choose(3);
    // 40 -40 is reversed. 60 80 is clipped at the motor's 50, which leaves 60..50.
    EXPECT_EQ(answer("40 -40"), RETYPE);
    EXPECT_EQ(answer("60 80"), RETYPE);
    // -80..80 is clipped to the motor's -50..50 and accepted.
    dialogue({"-80 80"});
    EXPECT_EQ(lim(3, 1), -50.0f);
    EXPECT_EQ(lim(3, 2), 50.0f);
}

// Values the experiment file's fields cannot hold are refused when typed:
// the message, the question again, nothing changed or saved.
TEST_F(SetCentre, ValuesTooLargeForTheExperimentFileAreRefused) {
    const Lines refused{" VALUE TOO LARGE FOR THE EXPERIMENT FILE - NOT STORED"};
    type("SET CENT");
    stale();
    // A field written as F8.2 holds 99999.99 at most, so 1e9 is refused before anything is stored.
    EXPECT_EQ(type("1e9"), refused);  // the minimum rate is F8.2
    EXPECT_EQ(prompt(), CENTRE_PROMPT);
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 24);
    EXPECT_EQ(CENTCOM.CEN_MIN_RATE, 10.0f);
    EXPECT_TRUE(untouched());
    // Two lines come back, the blank and the first line of the next question. 99999.99 is taken as
    // the time.
    EXPECT_EQ(type("30 0 0 99999.99").size(), 2u);  // the widest time the file holds: on to the next question
    EXPECT_EQ(CENTCOM.CEN_MAX_TIME, 99999.99f);
    cancel_pending_input();
}

TEST_F(SetDevice, ValuesTooLargeForTheExperimentFileAreRefused) {
    const std::string refused = " VALUE TOO LARGE FOR THE EXPERIMENT FILE - NOT STORED";
    type("SET DEVICE");
    type("Y");
    type("6");
    stale();
    // Unlike the out-of-range 75, a value too wide for the file is refused before storing, so the
    // gasket stays 0.
    EXPECT_EQ(type("-1e30 10"), (Lines{refused}));   // the gasket angle is F8.2
    EXPECT_EQ(prompt(), XZ);
    EXPECT_EQ(DEVCOM.GASKET_RESTRICTION, 0.0f);
    EXPECT_TRUE(untouched());
    cancel_pending_input();

    choose(2);
    answer("60");
    answer("");
    answer("");
    EXPECT_EQ(answer("-30 30"), PAUSE);
    // A pause written as F6.1 holds 9999.9 at most, so 100000 is refused.
    EXPECT_EQ(type("100000"), (Lines{refused}));   // the pause is F6.1
    EXPECT_EQ(prompt(), PAUSE);
    EXPECT_EQ(answer("2"), PAUSE_ANGLE);
    // -1e6 cannot fit either. The same check applies to the delchi even though a negative value is
    // otherwise taken as its size.
    EXPECT_EQ(type("-1e6"), (Lines{refused}));
    EXPECT_EQ(prompt(), PAUSE_ANGLE);
    dialogue({"15"});
    EXPECT_EQ(record("HIGHT"), "HIGHT   -30.000   30.000   2.0  15.0");
}
