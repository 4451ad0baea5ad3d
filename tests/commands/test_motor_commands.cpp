// MOT, FIX and GOTO typed in real mode against the instrument model: the
// motors reach their targets and the status fields show them; lines that are
// incomplete or out of range do nothing; limits, fixed motors, the sample
// environment and errors during a drive.
#include <gtest/gtest.h>

#include "bench_commands.h"
#include "state/all.h"

using namespace kelvor;
using kelvor::test::Lines;

namespace {

using Commands = test::BenchCommands;

const std::string MOT_PROMPT = "MOT: Enter imot,angle>";
const std::string FIX_PROMPT = "FIX: Enter motor and fix state>";
const std::string GOTO_PROMPT = "GOTO: Enter angles>";

// DISPLAY_FIX's list, between lines of one blank.
Lines fix_list(const Lines& fixed_lines) {
    Lines l{" "};
    if (fixed_lines.empty()) l.push_back(" No Motors are fixed");
    l.insert(l.end(), fixed_lines.begin(), fixed_lines.end());
    l.push_back(" ");
    return l;
}

}  // namespace

TEST_F(Commands, MotDrivesOneMotorOnceOrLineAfterLine) {
    EXPECT_TRUE(type("MOT 2 10.5").empty());
    EXPECT_TRUE(ended());
    EXPECT_EQ(model.position_steps(2), 1050);   // at 2theta 0 omega is absolute as typed
    EXPECT_NEAR(field(42), 10.5, 1e-4);

    type("MOT");
    EXPECT_EQ(prompt(), MOT_PROMPT);
    type("2 10");
    EXPECT_EQ(prompt(), MOT_PROMPT);
    type("3 45");
    EXPECT_EQ(prompt(), MOT_PROMPT);
    type("");
    EXPECT_TRUE(ended());
    EXPECT_EQ(ops_from("move"), (Lines{"move 2 10.500", "move 2 10.000", "move 3 45.000"}));
    EXPECT_EQ(model.position_steps(3), 4500);
    EXPECT_NEAR(field(43), 45.0, 1e-4);
    EXPECT_EQ(field_text(40), "Waiting at:");
}

TEST_F(Commands, MotLinesThatDoNothing) {
    // Incomplete or unreadable lines and motor numbers outside the table: no
    // move, no message, and a waiting MOT keeps waiting.
    for (const char* line : {"11 5", "0 5", "2", "2 x", "x 5"}) {
        SCOPED_TRACE(line);
        EXPECT_TRUE(type(std::string("MOT ") + line).empty());
        EXPECT_TRUE(ended());
        type("MOT");
        EXPECT_TRUE(type(line).empty());
        EXPECT_EQ(prompt(), MOT_PROMPT);
        type("");
    }
    EXPECT_TRUE(ops_from("move").empty());
    // A motor that is not fitted ends the dialogue without a word.
    type("MOT");
    EXPECT_TRUE(type("9 5").empty());
    EXPECT_TRUE(ended());
}

TEST_F(Commands, MotOutOfBoundsAndFixedMotor) {
    type("MOT");
    EXPECT_EQ(type("2 95"), Lines{"Target angle OUT OF BOUNDS"});   // omega beyond its limit
    EXPECT_EQ(type("5 12"), Lines{"Target angle OUT OF BOUNDS"});   // a slit beyond its limit
    EXPECT_EQ(prompt(), MOT_PROMPT);
    POSCOM.FIXMOTOR(4) = true;
    EXPECT_EQ(type("4 30"), (Lines{" *****Request to move motor 4 but is fixed", " Motor 4 was not moved"}));
    EXPECT_EQ(prompt(), MOT_PROMPT);
    EXPECT_TRUE(ops_from("move").empty());
}

TEST_F(Commands, ErrorDuringADriveEndsMotAndGoto) {
    model.stop_short(3, 2, -1);   // chi never arrives
    struct Case {
        const char* word;
        const char* line;
    };
    for (const Case c : {Case{"MOT", "3 30"}, Case{"GOTO", "20 0 30 0"}}) {
        SCOPED_TRACE(c.word);
        const size_t boxes = error_boxes().size();
        type(c.word);
        type(c.line);
        EXPECT_EQ(fatal, 1);
        EXPECT_EQ(error_boxes().size(), boxes + 1);
        EXPECT_TRUE(ended());
    }
}

TEST_F(Commands, FixFixesAndFreesAndListsAfterEveryLine) {
    MOTCOM.IMOTOR(7) = 0;
    struct Case {
        const char* line;
        bool phi_fixed_after;
    };
    // Phi is fixed before each line.
    for (const Case c : {Case{"FIX 4 1", true}, Case{"FIX 4 0", false}, Case{"FIX 4 2", false}, Case{"FIX 4", true},
                         Case{"FIX 4 x", true}, Case{"FIX 12 0", true}, Case{"FIX 7 1", true}}) {
        SCOPED_TRACE(c.line);
        POSCOM.FIXMOTOR(4) = true;
        const Lines out = type(c.line);
        EXPECT_EQ(POSCOM.FIXMOTOR(4), c.phi_fixed_after);
        EXPECT_FALSE(POSCOM.FIXMOTOR(7));
        EXPECT_EQ(out, fix_list(c.phi_fixed_after ? Lines{" Motor  4 is fixed by software"} : Lines{}));
        EXPECT_TRUE(ended());
    }

    POSCOM.FIXMOTOR(4) = false;
    EXPECT_EQ(type("FIX"), fix_list({}));
    EXPECT_EQ(prompt(), FIX_PROMPT);
    EXPECT_EQ(type("0"), fix_list({}));   // one value: no end
    EXPECT_EQ(prompt(), FIX_PROMPT);
    EXPECT_EQ(type("3 1"), fix_list({" Motor  3 is fixed by software"}));
    EXPECT_EQ(type("4 1"), fix_list({" Motor  3 is fixed by software", " Motor  4 is fixed by software"}));
    EXPECT_EQ(type("0 0"), fix_list({" Motor  3 is fixed by software", " Motor  4 is fixed by software"}));
    EXPECT_TRUE(ended());
}

TEST_F(Commands, GotoDrivesTheCircles) {
    EXPECT_TRUE(type("GOTO 20 0 30 40").empty());
    EXPECT_TRUE(ended());
    EXPECT_EQ(ops_from("move"), Lines{"move all 20.000 10.000 30.000 40.000"});
    const double shown[] = {20, 0, 30, 40};
    for (int m = 1; m <= 4; ++m) EXPECT_NEAR(field(40 + m), shown[m - 1], 1e-4) << m;
    EXPECT_EQ(field_text(40), "Waiting at:");

    // Too few values: nothing is driven, but the values typed stand in the
    // commanded setting for a later drive.
    EXPECT_TRUE(type("GOTO 25 5").empty());
    EXPECT_TRUE(ended());
    EXPECT_EQ(ANGCOM.CANGL(1), 25.0f);
    EXPECT_EQ(ANGCOM.CANGL(2), 5.0f);
    EXPECT_EQ(ANGCOM.CANGL(3), 0.0f);
    EXPECT_EQ(ANGCOM.CANGL(4), 0.0f);
    EXPECT_TRUE(ops_from("move").empty());
}

TEST_F(Commands, GotoRefusesAndEnds) {
    type("GOTO");
    EXPECT_EQ(prompt(), GOTO_PROMPT);
    EXPECT_EQ(type("120 0 0 0"), Lines{"Target angles OUT OF BOUNDS"});
    POSCOM.FIXMOTOR(3) = true;   // even a setting that leaves chi where it is
    EXPECT_EQ(type("20 0 0 10"), Lines{"Target angles in bounds but a motor is fixed"});
    POSCOM.FIXMOTOR(3) = false;
    EXPECT_TRUE(type("20 5").empty());
    EXPECT_EQ(prompt(), GOTO_PROMPT);
    EXPECT_TRUE(ops_from("move").empty());
    EXPECT_TRUE(type("0.002 0.002 0.002 0.002").empty());
    EXPECT_TRUE(ended());
    type("GOTO 0 0 0 0");
    EXPECT_TRUE(ended());
    EXPECT_TRUE(ops_from("move").empty());
}

// In fixed-phi mode with a psi limit, 2theta 20 at phi 90 sends the beams
// outside the sample environment's opening.  MOT and GOTO drive there all
// the same; DVLS refuses the entry.
TEST_F(Commands, SettingAgainstTheSampleEnvironment) {
    DEVCOM.FIXED_PHI_MODE = 1;
    DEVCOM.PSI_MAX = 30.0f;
    model.place(1, 20.0);
    model.place(2, 10.0);
    type("MOT 4 90");
    EXPECT_EQ(model.position_steps(4), 9000);
    type("MOT 4 0");
    type("GOTO 20 0 0 90");
    EXPECT_EQ(model.position_steps(4), 9000);
    type("MOT 4 0");
    ops();
    LISTCOM.NREFLN = 1;
    test::put_list_entry(1, 1, 0, 0, 20, 0, 0, 90);
    EXPECT_EQ(type("DVLS 1"), Lines{"  *** OUT OF BOUNDS ***"});
    EXPECT_TRUE(ops_from("move").empty());
}
