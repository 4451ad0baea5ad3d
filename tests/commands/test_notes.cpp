// NOTE and TEST.
#include "commands_fixture.h"

using namespace kelvor;
using namespace kelvor::test;

namespace {

class Notes : public CommandTest {};

TEST_F(Notes, NoteLinesGoToTheLogUntilExit) {
    const Lines head = run({{"NOTE", "NOTE >"}}, "NOTE");
    EXPECT_EQ(head, (Lines{" ", "********************NOTE********************", " type EXIT to exit"}));
    struct Case {
        const char* line;
        bool ends;
    };
    const Case cases[] = {
        {"first line of the note", false},
        {"", false},                  // a blank line is a note line
        {"Exit is not the end", false},
        {"  exit", false},            // the word must start the line
        {"exited: ends", true},       // its first four characters are exit
        {"", false},                  // a new NOTE: its first line blank
        {"EXIT", true},
    };
    for (const Case& c : cases) {
        if (FLOWCOM.PENDING_CMD == 0) type("NOTE");
        EXPECT_EQ(type(c.line), Lines{}) << c.line;
        EXPECT_EQ(FLOWCOM.PENDING_CMD == 0, c.ends) << c.line;
    }
    const Lines log = env.experiment_log();
    EXPECT_NE(std::find(log.begin(), log.end(), "NOTE >first line of the note"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "NOTE >Exit is not the end"), log.end());
}

TEST_F(Notes, TestSetsThePlotTextSize) {
    const char* const prompt = "     Enter width and height of chars:";
    const Lines out = run({{"TEST", prompt}, {"8 16", prompt}, {"", nullptr}}, "TEST");
    EXPECT_EQ(out, Lines{"    The text size is now:   8.00 16.00"});
    EXPECT_EQ(CHARCOM.PLOT_CHARSIZE(1), 8.0f);
    EXPECT_EQ(CHARCOM.PLOT_CHARSIZE(2), 16.0f);
    // Unreadable values count as 0; a sum of 0.01 ends.
    run({{"TEST", prompt}, {"5 x", prompt}, {"0.005 0.005", nullptr}}, "TEST again");
    EXPECT_EQ(CHARCOM.PLOT_CHARSIZE(1), 5.0f);
    EXPECT_EQ(CHARCOM.PLOT_CHARSIZE(2), 0.0f);
}

}  // namespace
