// The command dispatcher: the command word in columns 1 to 4, the run-mode
// rules, HELP and the discontinued words, EXIT, the pending-input protocol,
// and macro files fed through it.
#include <gtest/gtest.h>

#include <fstream>

#include "kit/FILES.h"
#include "shell/KLVR_DISP.h"
#include "shell/MACRO.h"
#include "shell/SETUP.h"
#include "shell/instrument_links.h"
#include "state/all.h"
#include "support/test_env.h"

using namespace kelvor;
using Lines = std::vector<std::string>;

namespace {

const std::string DUMMY_PROMPT = "13-DEC-26:09:55:DMKELVOR>";

class Dispatch : public ::testing::Test {
protected:
    // One Return in the console with `line` typed; returns EXITFLAG.
    int32_t event(const std::string& line) {
        env.win().type_line(line);
        EXPECT_EQ(env.win().wait_event(), platform::CB_LINE);
        int32_t exitflag = -1;
        KLVR_DISP(exitflag);
        return exitflag;
    }

    // Console lines written since the last call.
    Lines shown() {
        Lines all = env.win().console_texts();
        Lines out(all.begin() + static_cast<long>(seen_), all.end());
        seen_ = all.size();
        return out;
    }

    void write_file(const std::string& name, const std::string& text) {
        std::ofstream(env.tmp().path() / name) << text;
    }

    void choose_file(const std::string& name) { env.win().file_choices.push_back({name, env.tmp().path().string()}); }

    test::Env env;

private:
    size_t seen_ = 0;
};

}  // namespace

TEST_F(Dispatch, CommandWordIsExactlyColumnsOneToFour) {
    struct Case {
        const char* line;
        bool help_shown;
        bool unknown;
    };
    const Case cases[] = {
        {"HELP", true, false},       {"help", true, false},      {"Help", true, false},
        {"HELPX", true, false},      // HELP with the argument text X
        {" HELP", false, true},      // one leading blank: the word is " HEL"
        {"    HELP", false, false},  // blank word: only the prompt
        {"HEL", false, true},        // "HEL " is no word
        {"", false, false},
    };
    for (const Case& c : cases) {
        shown();
        EXPECT_EQ(event(c.line), 0) << c.line;
        const Lines out = shown();
        const bool help = std::find(out.begin(), out.end(), " The Following commands are available:") != out.end();
        EXPECT_EQ(help, c.help_shown) << "'" << c.line << "'";
        EXPECT_EQ(out == Lines{"Unknown command"}, c.unknown) << "'" << c.line << "'";
        if (!c.help_shown && !c.unknown) {
            EXPECT_TRUE(out.empty()) << "'" << c.line << "'";
        }
        EXPECT_EQ(env.win().prompt, DUMMY_PROMPT) << "'" << c.line << "'";
        EXPECT_TRUE(FLOWCOM.STRINGIN.empty() || c.line[0] == ' ') << "'" << c.line << "'";
    }
    // Every typed line is logged behind the prompt it answered.
    const Lines log = env.experiment_log();
    EXPECT_NE(std::find(log.begin(), log.end(), DUMMY_PROMPT + " HELP"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), DUMMY_PROMPT), log.end());   // the empty line
}

TEST_F(Dispatch, ShortWordsArePaddedToFourColumns) {
    // "SET " with DATF: the data-file browser opens; "SE D" is no word.
    env.win().file_choices.push_back({});   // cancel
    event("SET DATF");
    ASSERT_EQ(env.win().boxes.size(), 1u);
    EXPECT_EQ(env.win().boxes[0].title, "KELVOR: Open Dat File");
    shown();
    event("SE DATF");
    EXPECT_EQ(shown(), Lines{"Unknown command"});
    EXPECT_EQ(env.win().boxes.size(), 1u);
}

TEST_F(Dispatch, HelpListsTheTableSevenWordsToALine) {
    event("HELP");
    const Lines out = shown();
    ASSERT_EQ(out.size(), 3u + 12u + 1u);
    EXPECT_EQ(out[0], " ");
    EXPECT_EQ(out[1], " The Following commands are available:");
    EXPECT_EQ(out[2], " ");
    EXPECT_EQ(out[3], "   HELP   EXIT   CELL   OM     COM    CALC   DRIV");
    EXPECT_EQ(out[14], "   DELT   DC T   RMAP   FIX");
    EXPECT_EQ(out[15], " ");
    EXPECT_EQ(MENU.size(), 81u);
    EXPECT_EQ(MENU[7], "DC I");
    EXPECT_EQ(MENU[80], "FIX ");
}

TEST_F(Dispatch, DiscontinuedWordsNameTheTableWord) {
    const std::pair<const char*, const char*> cases[] = {
        {"AUTO", "The command AUTO has been discontinued"}, {"log", "The command LOG  has been discontinued"},
        {"POW", "The command POW  has been discontinued"},  {"faceX", "The command FACE has been discontinued"},
        {"PRNT", "The command PRNT has been discontinued"}, {"BRAV", "The command BRAV has been discontinued"},
        {"GRID", "The command GRID has been discontinued"}, {"CALI", "The command CALI has been discontinued"},
    };
    for (const auto& [typed, answer] : cases) {
        event(typed);
        EXPECT_EQ(shown(), Lines{answer}) << typed;
    }
}

TEST_F(Dispatch, RunModeRules) {
    // Dummy mode: the instrument words do nothing and say nothing.
    for (const char* w : {"DRIV", "MOT", "CNTR", "STEP", "PHOT", "FREF", "DCOM", "FILT", "HALF", "PARK"}) {
        event(w);
        EXPECT_TRUE(shown().empty()) << w;
        EXPECT_EQ(FLOWCOM.PENDING_CMD, 0) << w;
    }
    // A word that may run but whose handler is not part of the program yet.
    for (const CommandRow& row : command_table()) {
        if (row.rule != RunRule::always || row.handler != nullptr) continue;
        event(std::string(row.word));
        EXPECT_EQ(shown(), Lines{"Unknown command"}) << row.word;
        break;
    }

    // Supervisor mode: only EXIT and DCOM; unknown words are still reported.
    RUNCOM.RUN_MODE = -1;
    for (const char* w : {"HELP", "ANGL", "LIST", "AUTO", "CELL"}) {
        event(w);
        EXPECT_TRUE(shown().empty()) << w;
    }
    event("ABCD");
    EXPECT_EQ(shown(), Lines{"Unknown command"});
    EXPECT_EQ(env.win().prompt, "13-DEC-26:09:55:SUPERV>");

    // Mode 1: FILT needs a fitted filter before it counts as a command at all.
    RUNCOM.RUN_MODE = 1;
    event("FILT");
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    MOTCOM.FILTER_FITTED = 1;
    event("FILT");
    EXPECT_EQ(FLOWCOM.PENDING_CMD, pending::FILT);
}

TEST_F(Dispatch, ExitEndsWithoutTheTailOutsideMode1) {
    for (int mode : {0, -1}) {
        RUNCOM.RUN_MODE = mode;
        env.win().prompts.clear();
        EXPECT_EQ(event("exit"), 1) << mode;
        EXPECT_TRUE(shown().empty()) << mode;   // no parking text
        EXPECT_TRUE(env.win().prompts.size() == 1 && env.win().prompts[0] == " ") << mode;   // only the input's blank prompt
    }
}

namespace {
// The instrument steps of EXIT in mode 1, recorded; the one named fails.
std::string exit_calls;
std::string exit_failing;
void exit_step(const char* name) {
    exit_calls += std::string(exit_calls.empty() ? "" : " ") + name;
    if (exit_failing == name) ERRORLOG("step failed");
}
}  // namespace

TEST_F(Dispatch, ExitInMode1ParksUnlessAStepFails) {
    instrument_links.OFBEAM = [] { exit_step("OFBEAM"); };
    instrument_links.PARK = [] { exit_step("PARK"); };
    instrument_links.FINISH = [] { exit_step("FINISH"); };
    struct Case {
        const char* failing;
        const char* calls;
    };
    for (const Case& c : {Case{"", "OFBEAM PARK FINISH"}, Case{"OFBEAM", "OFBEAM"}, Case{"PARK", "OFBEAM PARK"}}) {
        RUNCOM.RUN_MODE = 1;
        FLOWCOM.IFATAL = 0;
        exit_calls.clear();
        exit_failing = c.failing;
        env.win().prompts.clear();
        EXPECT_EQ(event("EXIT"), 1) << c.failing;
        EXPECT_EQ(exit_calls, c.calls) << c.failing;
        // A step's error stands in its box, not on the console.
        EXPECT_EQ(shown(), Lines{"Parking the diffractometer"}) << c.failing;
        EXPECT_EQ(test::error_box_texts(env.win()), *c.failing ? Lines{"step failed"} : Lines{}) << c.failing;
        env.win().boxes.clear();
        EXPECT_EQ(env.win().prompts, Lines{" "}) << c.failing;   // the tail does not run
    }
    FLOWCOM.IFATAL = 0;
}

TEST_F(Dispatch, PendingAnswerGoesWholeToItsHandler) {
    event("INH");
    EXPECT_EQ(FLOWCOM.PENDING_CMD, pending::INH);
    EXPECT_EQ(env.win().prompt, "INH: Enter h,k,l>");
    // Command words inside a dialogue are answers, not commands.
    EXPECT_EQ(event("EXIT"), 0);
    EXPECT_EQ(event("HELP"), 0);
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(FLOWCOM.PENDING_CMD, pending::INH);
    EXPECT_EQ(env.win().prompt, "INH: Enter h,k,l>");
    // The empty answer ends it; the list is shown and the standard prompt comes back.
    event("");
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    EXPECT_EQ(shown(), (Lines{" ", "LIST IS EMPTY"}));
    EXPECT_EQ(env.win().prompt, DUMMY_PROMPT);
    const Lines log = env.experiment_log();
    EXPECT_NE(std::find(log.begin(), log.end(), "INH: Enter h,k,l>EXIT"), log.end());
}

TEST_F(Dispatch, PendingCodeNoHandlerCanTakeIsDropped) {
    // A group B code in dummy mode, and a code without a handler, would keep
    // every later line from being read as a command.
    std::vector<int32_t> codes = {pending::MOT, 50};
    for (const PendingRow& row : pending_table())
        if (row.handler == nullptr && row.group == PendingGroup::A) {
            codes.push_back(row.code);
            break;
        }
    for (int32_t code : codes) {
        FLOWCOM.PENDING_CMD = code;
        event("HELP");
        EXPECT_TRUE(shown().empty()) << code;
        EXPECT_EQ(FLOWCOM.PENDING_CMD, 0) << code;
        EXPECT_EQ(env.win().prompt, DUMMY_PROMPT) << code;
        event("HELP");
        EXPECT_FALSE(shown().empty()) << code;
    }
}

TEST_F(Dispatch, CancelDropsTheDialogue) {
    event("INH");
    ASSERT_EQ(FLOWCOM.PENDING_CMD, pending::INH);
    cancel_pending_input();
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    event("ABCD");
    EXPECT_EQ(shown(), Lines{"Unknown command"});
}

TEST_F(Dispatch, SetOptions) {
    // SET rewrites the experiment file whenever it ends (the cell derived from UB).
    write_file("test.mat", "");
    for (int i = 1; i <= 3; ++i) UBCOM.UB(i, i) = 0.1f;
    event("SET");
    EXPECT_EQ(shown(), (Lines{" ", " OPTIONS FOR THE SET COMMAND ARE:", " ",
                              "TITLE  WAVE  CENTRE (or CENTER)  DEVICE  DATA  MATFILE  DATFILE  LOG     FIT"}));
    event("SET XYZ");
    EXPECT_EQ(shown(), Lines{" OPTION NOT RECOGNISED"});
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    // The first key found wins, also inside a longer word: "updatfile" holds DATF.
    env.win().file_choices.push_back({});
    event("SET updatfile");
    ASSERT_FALSE(env.win().boxes.empty());
    EXPECT_EQ(env.win().boxes.back().title, "KELVOR: Open Dat File");
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
}

// --- macros ---------------------------------------------------------------

TEST_F(Dispatch, MacroPausesAtBlankAndUnknownLinesAndEchoesEachLine) {
    write_file("m.txt", "help\n\nAUTO\nqqqq\r\nDELT\n");
    choose_file("m.txt");
    event("MACR");
    Lines out = shown();
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out[0], "13-DEC-26:09:55:MACRO>help");   // the echo keeps the line's own case
    EXPECT_EQ(out[2], " The Following commands are available:");
    EXPECT_EQ(out.back(), "13-DEC-26:09:55:MACRO>");
    EXPECT_EQ(MACROCOM.MACRO_ACTIVE, 1);   // paused at the blank line
    EXPECT_EQ(env.win().prompt, DUMMY_PROMPT);

    // Return in the console goes on with the macro; the typed text is not read.
    event("ANGL typed while paused");
    EXPECT_EQ(shown(), (Lines{"13-DEC-26:09:55:MACRO>AUTO",
                              "The command AUTO has been discontinued", "13-DEC-26:09:55:MACRO>qqqq",
                              "Unknown command"}));
    EXPECT_EQ(MACROCOM.MACRO_ACTIVE, 1);
    event("");
    out = shown();
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0], "13-DEC-26:09:55:MACRO>DELT");
    EXPECT_EQ(MACROCOM.MACRO_ACTIVE, 0);   // the end of the file
    EXPECT_EQ(env.win().prompt, DUMMY_PROMPT);

    // The echo lines are in the experiment log; the text typed during the
    // pause and the macro's own lines are not logged behind a prompt.
    const Lines log = env.experiment_log();
    EXPECT_NE(std::find(log.begin(), log.end(), "13-DEC-26:09:55:MACRO>qqqq"), log.end());
    for (const std::string& l : log) EXPECT_EQ(l.find("typed while paused"), std::string::npos);
}

TEST_F(Dispatch, MacroCarriesDialoguesAndEndsOneWithABlankAnswer) {
    // A command and its answer from the file: the null reflection ends INH.
    write_file("m.txt", "INH\n0 0 0 1\n");
    choose_file("m.txt");
    event("MACR");
    EXPECT_EQ(MACROCOM.MACRO_ACTIVE, 0);
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    EXPECT_EQ(shown(), (Lines{"13-DEC-26:09:55:MACRO>INH", "13-DEC-26:09:55:MACRO>0 0 0 1", " ", "LIST IS EMPTY"}));
    EXPECT_EQ(env.win().prompt, DUMMY_PROMPT);

    // The file ends while INH still waits: its last answer is the blank line.
    write_file("m2.txt", "INH\n");
    choose_file("m2.txt");
    event("MACR");
    EXPECT_EQ(shown(), (Lines{"13-DEC-26:09:55:MACRO>INH", " ", "LIST IS EMPTY"}));
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
}

TEST_F(Dispatch, MacroEchoShowsFiftySixCharactersAndEmptyFileShowsNothing) {
    const std::string args(66, 'x');
    write_file("long.txt", "HELP" + args + "\n");
    choose_file("long.txt");
    event("MACR");
    const Lines out = shown();
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0], "13-DEC-26:09:55:MACRO>HELP" + args.substr(0, 52));

    write_file("empty.txt", "");
    choose_file("empty.txt");
    env.win().prompts.clear();
    event("MACR");
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(MACROCOM.MACRO_ACTIVE, 0);
    EXPECT_EQ(env.win().prompt, DUMMY_PROMPT);
}

TEST_F(Dispatch, MacroFileChoice) {
    // Cancelled: nothing at all.
    event("MACR");
    EXPECT_TRUE(shown().empty());
    ASSERT_EQ(env.win().boxes.size(), 1u);
    EXPECT_EQ(env.win().boxes[0].title, "KELVOR: Open Macro File");
    EXPECT_EQ(env.win().boxes[0].text, "*.txt|Text File  " + env.dir());
    // A file that is not there.
    choose_file("missing.txt");
    event("MACR");
    EXPECT_EQ(shown(), Lines{" Could not open selected file. No Macro will be run"});
    EXPECT_EQ(MACROCOM.MACRO_ACTIVE, 0);

    // MACR inside a macro stops it and runs the other file from its start.
    write_file("a.txt", "MACR\nAUTO\n");
    write_file("b.txt", "POW\n");
    choose_file("a.txt");
    choose_file("b.txt");
    event("MACR");
    EXPECT_EQ(shown(), (Lines{"13-DEC-26:09:55:MACRO>MACR", "13-DEC-26:09:55:MACRO>POW",
                              "The command POW  has been discontinued"}));
    EXPECT_EQ(MACROCOM.MACRO_ACTIVE, 0);
}

TEST_F(Dispatch, ErrorStopsTheMacroForGood) {
    write_file("m.txt", "AUTO\n\nPOW\n");
    choose_file("m.txt");
    event("MACR");
    ASSERT_EQ(MACROCOM.MACRO_ACTIVE, 1);   // paused at the blank line
    ERRORLOG("halted");
    EXPECT_EQ(MACROCOM.MACRO_ACTIVE, 0);
    FLOWCOM.IFATAL = 0;
    shown();
    event("ABCD");   // the console is read again; POW never runs
    EXPECT_EQ(shown(), Lines{"Unknown command"});
}

TEST_F(Dispatch, RefinementWordsReachTheirHandlers) {
    write_file("test.mat", "");
    event("LSQ");
    const Lines lsq = shown();
    EXPECT_EQ(std::find(lsq.begin(), lsq.end(), "Unknown command"), lsq.end());
    EXPECT_FALSE(test::read_lines(env.tmp().path() / "test.mat").empty());   // saved in every case
    // With an empty list both refuse at once, in their own words.
    event("CLSQ");
    EXPECT_EQ(shown(), Lines{"Too Few Reflections with use flags set for Least Squares"});
    event("INDC");
    EXPECT_EQ(shown(), Lines{"Number of Reflections is too small for INDC"});
}
