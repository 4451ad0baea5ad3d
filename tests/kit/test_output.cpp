// Console lines and log entries of the output routines.
#include <gtest/gtest.h>

#include <filesystem>

#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "kit/text_util.h"
#include "state/all.h"
#include "state/log_files.h"
#include "support/test_env.h"

using namespace kelvor;
using Lines = std::vector<std::string>;

namespace {
const std::string STAMP = "13-DEC-26  :09:55:12";
}

TEST(Output, WriteOutBlankLineIsOneBlankOnConsoleAndEmptyInLog) {
    test::Env env;
    WRITE_OUT("   ");
    WRITE_OUT("  ab   ");
    EXPECT_EQ(env.win().console_texts(), (Lines{" ", "  ab"}));
    EXPECT_EQ(env.experiment_log(), (Lines{"", "  ab"}));
    EXPECT_TRUE(env.install_log().empty());
}

TEST(Output, WriteOutCrCountsAndIgnoresZeroOrNegative) {
    test::Env env;
    WRITE_OUT_CR(0);
    WRITE_OUT_CR(-3);
    EXPECT_TRUE(env.win().console.empty());
    WRITE_OUT_CR(2);
    EXPECT_EQ(env.win().console_texts(), (Lines{" ", " "}));
}

TEST(Output, WriteOutLongCutsAtFixedColumns) {
    struct Case {
        size_t len;
        std::vector<size_t> pieces;
    };
    const Case cases[] = {{79, {79}}, {80, {80}}, {81, {80, 1}}, {255, {80, 80, 80, 15}}, {300, {80, 80, 80, 15}}};
    for (const Case& c : cases) {
        test::Env env;
        std::string text;
        for (size_t i = 0; i < c.len; ++i) text += static_cast<char>('a' + i % 26);
        WRITE_OUT_LONG(text);
        std::vector<size_t> got;
        for (const auto& l : env.win().console_texts()) got.push_back(l.size());
        EXPECT_EQ(got, c.pieces) << "length " << c.len;
        EXPECT_EQ(env.win().console_texts().back().back(), text[std::min<size_t>(c.len, 255) - 1]);
    }
    test::Env env;
    WRITE_OUT_LONG("");
    EXPECT_EQ(env.win().console_texts(), (Lines{" "}));
}

// The cut falls at the fixed columns also within a word or a number, and
// the blanks there stay where they are: a blank in column 81 begins the
// second line.
TEST(Output, WriteOutLongCutsWordsAtTheFixedColumns) {
    const std::string b78 = std::string(78, 'b');
    const std::string quoted = " **** UNKNOWN KEYWORD IN LINE: " + std::string(49, '-');   // 80 characters
    struct Case {
        std::string text;
        Lines lines;
    };
    const Case cases[] = {
        {b78 + " cd", {b78 + " c", "d"}},                        // 81 characters: 80 + 1
        {quoted + " GONCON 1x3.0", {quoted, " GONCON 1x3.0"}},    // the blank between keyword and value kept
        {b78 + "  " + std::string(80, 'e') + "  fg", {b78, std::string(80, 'e'), "  fg"}},
    };
    for (const Case& c : cases) {
        test::Env env;
        WRITE_OUT_LONG(c.text);
        EXPECT_EQ(env.win().console_texts(), c.lines) << c.text;
        EXPECT_EQ(env.experiment_log(), c.lines) << c.text;
    }
}

// The program's own notes are broken between words into lines of 80 columns
// at most: no word, path or number is cut, blanks within a line stay, and
// only a word longer than a line is cut at its end.
TEST(Output, OwnTextsBreakBetweenWords) {
    const std::string path = "/home/operator/kelvor/experiments/2026-12/crystal_17/";
    const std::string word79 = std::string(79, 'a');
    struct Case {
        std::string text;
        Lines lines;
    };
    const Case cases[] = {
        {" Cannot write the log file " + path + "crystal_17.LOG",
         {" Cannot write the log file", path + "crystal_17.LOG"}},
        {" Waiting for the interface to answer at the end of the move, which should have taken 123456 s",
         {" Waiting for the interface to answer at the end of the move, which should have", "taken 123456 s"}},
        // A blank just after the 80th character: the first 80 make a line.
        {std::string(80, 'b') + " next", {std::string(80, 'b'), "next"}},
        // The leading blanks and the blanks within a line stay; those at a
        // break go.
        {"  " + std::string(70, 'c') + "   " + std::string(20, 'd') + "   1   2",
         {"  " + std::string(70, 'c'), std::string(20, 'd') + "   1   2"}},
        {"  " + word79 + "   tail", {"  " + word79.substr(0, 78), "a   tail"}},
        {std::string(85, 'e'), {std::string(80, 'e'), std::string(5, 'e')}},
        {std::string(60, 'f') + " " + std::string(60, 'g') + " " + std::string(60, 'h'),
         {std::string(60, 'f'), std::string(60, 'g'), std::string(60, 'h')}},
        {"   ", {""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(word_lines(c.text, 80), c.lines) << c.text;
        test::Env env;
        WRITE_OUT_LONG(c.text, Wrap::words);
        Lines shown = c.lines;
        for (std::string& l : shown)
            if (l.empty()) l = " ";
        EXPECT_EQ(env.win().console_texts(), shown) << c.text;
    }
    // Continuation lines begin with the indent given, which counts in the
    // width; a word longer than a line stands alone on its lines, in pieces
    // of a full line with no indent put into it, or whole.
    EXPECT_EQ(word_lines(std::string(60, 'f') + " " + std::string(90, 'g') + " h", 80, "   "),
              (Lines{std::string(60, 'f'), std::string(80, 'g'), std::string(10, 'g'), "   h"}));
    EXPECT_EQ(word_lines(std::string(60, 'f') + " " + std::string(90, 'g') + " h", 80, "   ", LongWords::whole),
              (Lines{std::string(60, 'f'), std::string(90, 'g'), "   h"}));
    // A message keeps its text whole in both logs, a warning in the install log.
    const std::string note = " The diffractometer is parked and the shutter closed, but the controller's finish failed";
    const Lines lines = word_lines(note, 80);
    ASSERT_EQ(lines.size(), 2u);
    test::Env env;
    MESSAGE(note, Wrap::words);
    WARNING(note, Wrap::words);
    EXPECT_EQ(env.win().console_texts(), (Lines{lines[0], lines[1], " **********WARNING**********", lines[0], lines[1]}));
    EXPECT_EQ(env.experiment_log(), (Lines{note, " **********WARNING**********", lines[0], lines[1]}));
    EXPECT_EQ(env.install_log(), (Lines{"", STAMP, note, "", STAMP, " **********WARNING**********", "", STAMP, note}));
}

TEST(Output, WriteTermIsConsoleOnly) {
    test::Env env;
    WRITE_TERM("banner");
    EXPECT_EQ(env.win().console_texts(), (Lines{"banner"}));
    EXPECT_TRUE(env.experiment_log().empty());
}

TEST(Output, MessageGoesEverywhereUncut) {
    test::Env env;
    const std::string text(200, 'x');
    MESSAGE(text);
    EXPECT_EQ(env.win().console_texts(), (Lines{text}));
    EXPECT_EQ(env.experiment_log(), (Lines{text}));
    EXPECT_EQ(env.install_log(), (Lines{"", STAMP, text}));
}

TEST(Output, InstlogOfBlankTextStillWritesItsEntry) {
    test::Env env;
    INSTLOG("   ");
    EXPECT_EQ(env.install_log(), (Lines{"", STAMP, ""}));
}

TEST(Output, WarningHighlightsHeaderAndTextAndLogsTwoEntries) {
    test::Env env;
    const std::string text(100, 'w');
    WARNING(text);
    const auto& con = env.win().console;
    ASSERT_EQ(con.size(), 3u);
    EXPECT_EQ(con[0].text, " **********WARNING**********");
    EXPECT_EQ(con[1].text, std::string(80, 'w'));
    EXPECT_EQ(con[2].text, std::string(20, 'w'));
    for (const auto& l : con) EXPECT_TRUE(l.highlighted);
    WRITE_OUT("after");
    EXPECT_FALSE(env.win().console.back().highlighted);
    EXPECT_EQ(env.install_log(), (Lines{"", STAMP, " **********WARNING**********", "", STAMP, text}));
    EXPECT_EQ(env.experiment_log(),
              (Lines{" **********WARNING**********", std::string(80, 'w'), std::string(20, 'w'), "after"}));
    EXPECT_EQ(FLOWCOM.IFATAL, 0);
}

// The error stands in its box (on a terminal, the box's one line) and in the
// logs, not on the console: its text is shown once, whole however long.
TEST(Output, ErrorlogStopsMacroSetsHaltAndShowsTheBoxOnly) {
    const std::string texts[] = {
        "Motor did not move",
        "ERROR OPENING DIFFRACTOMETER PROFILE FILE /home/operator/kelvor/DIFPROF.DAT (the program directory is "
        "given with --system-dir DIR)",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        test::Env env;
        MACROCOM.MACRO_ACTIVE = 1;
        FLOWCOM.PENDING_CMD = 7;
        ERRORLOG(text + "   ");
        EXPECT_EQ(FLOWCOM.IFATAL, 1);
        EXPECT_EQ(MACROCOM.MACRO_ACTIVE, 0);
        EXPECT_EQ(FLOWCOM.PENDING_CMD, 7);
        EXPECT_TRUE(env.win().console.empty());
        EXPECT_EQ(env.install_log(), (Lines{"", STAMP, " **********ERROR**********", "", STAMP, text}));
        EXPECT_EQ(env.experiment_log(), (Lines{" **********ERROR**********", text}));
        ASSERT_EQ(env.win().boxes.size(), 1u);
        EXPECT_EQ(env.win().boxes[0].kind, "error");
        EXPECT_EQ(env.win().boxes[0].text, text);
        EXPECT_EQ(env.win().boxes[0].title, "KELVOR");
    }
}

TEST(Output, UnwritableLogIsReportedOnceOnTheConsole) {
    test::Env env;
    FILECOM.WORKING_DIR = env.dir() + "missing/";
    WRITE_OUT("one");
    WRITE_OUT("two");
    MESSAGE("three");
    const Lines expect{"one", " Cannot write the log file " + env.dir() + "missing/test.LOG", "two", "three"};
    EXPECT_EQ(env.win().console_texts(), expect);
    EXPECT_EQ(env.install_log(), (Lines{"", STAMP, "three"}));
    // Writable again, then failing again: told again.
    std::filesystem::create_directory(env.tmp().path() / "missing");
    WRITE_OUT("four");
    std::filesystem::remove_all(env.tmp().path() / "missing");
    WRITE_OUT("five");
    EXPECT_EQ(env.win().console_texts().size(), 7u);
}

// The notice names the log file whole however long its path: in lines of
// 80 columns at most, broken between words.
TEST(Output, UnwritableLogWithALongPathIsNamedWhole) {
    test::Env env;
    // A path of 75 characters, a word that fits a line of its own.
    ASSERT_LT(env.dir().size(), 50u);
    FILECOM.WORKING_DIR = env.dir() + std::string(75 - 17 - env.dir().size(), 'd') + "/missing/";
    WRITE_OUT("one");
    const std::string notice = " Cannot write the log file " + FILECOM.WORKING_DIR + "test.LOG";
    ASSERT_GT(notice.size(), 80u);
    const Lines con = env.win().console_texts();
    ASSERT_EQ(con.size(), 3u);
    for (const std::string& l : con) EXPECT_LE(l.size(), 80u) << l;
    EXPECT_EQ(con[1] + " " + con[2], notice);
}

// The logs stay open between lines, each line on disk as soon as it is
// written; a log follows the experiment chosen, is made again when deleted,
// and the program's reset closes both.
TEST(Output, LogsStayOpenFollowTheirPathsAndCloseOnReset) {
    test::Env env;
    WRITE_OUT("one");
    MESSAGE("two");
    EXPECT_TRUE(log_files.experiment.is_open());
    EXPECT_TRUE(log_files.install.is_open());
    EXPECT_EQ(env.experiment_log(), (Lines{"one", "two"}));  // read while still open
    EXPECT_EQ(env.install_log(), (Lines{"", STAMP, "two"}));

    FILECOM.ROOT_NAME = "other";
    WRITE_OUT("three");
    EXPECT_EQ(env.experiment_log(), (Lines{"one", "two"}));
    EXPECT_EQ(test::read_lines(env.tmp().path() / "other.LOG"), Lines{"three"});

    std::filesystem::remove(env.tmp().path() / "other.LOG");
    WRITE_OUT("four");
    EXPECT_EQ(test::read_lines(env.tmp().path() / "other.LOG"), Lines{"four"});

    reset_all_state();
    EXPECT_FALSE(log_files.experiment.is_open());
    EXPECT_FALSE(log_files.install.is_open());
}

TEST(Prompt, StandardPromptFollowsRunMode) {
    test::Env env;
    const std::pair<int, std::string> cases[] = {
        {1, "13-DEC-26:09:55:KELVOR>"}, {0, "13-DEC-26:09:55:DMKELVOR>"}, {-1, "13-DEC-26:09:55:SUPERV>"}};
    for (const auto& [mode, prompt] : cases) {
        RUNCOM.RUN_MODE = mode;
        SET_PROMPT_KELVOR();
        EXPECT_EQ(FLOWCOM.PROMPT, prompt);
        EXPECT_EQ(env.win().prompt, prompt);
    }
    SET_PROMPT("   ");
    EXPECT_EQ(FLOWCOM.PROMPT, "");
    EXPECT_EQ(env.win().prompt, " ");
}

TEST(Prompt, CommandInputLogsPromptAndLineAndKeepsLeadingBlanks) {
    test::Env env;
    RUNCOM.RUN_MODE = 1;
    SET_PROMPT_KELVOR();
    env.win().type_line("  CELL 5 5 5  ");
    env.win().console_status = platform::STATUS_ACTIVE;
    ASSERT_EQ(env.win().wait_event(), platform::CB_LINE);
    std::string text;
    GET_COMMAND_INPUT(text);
    EXPECT_EQ(text, "  CELL 5 5 5  ");
    EXPECT_EQ(env.experiment_log(), (Lines{"13-DEC-26:09:55:KELVOR>  CELL 5 5 5"}));
    EXPECT_EQ(env.win().prompt, " ");
    EXPECT_EQ(env.win().console_status, platform::STATUS_INACTIVE);
}
