// The whole program in this process with the test window: the start-up
// steps, the event loop with its quit question, and every end path.
#include <gtest/gtest.h>

#include <filesystem>

#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "shell/MACRO.h"
#include "shell/PLATFORMGino.h"
#include "shell/SETUP.h"
#include "sim/pty_kit.h"
#include "state/all.h"
#include "support/test_env.h"

using namespace kelvor;
using Lines = std::vector<std::string>;

namespace {

const std::string TERMINATION = " Normal program termination";

class ProgramStart : public ::testing::Test {
protected:
    // Each test gets its own copy of the fixture profile, and the program is pointed at the test's
    // temporary directory.
    ProgramStart() {
        std::filesystem::copy_file(std::filesystem::path(KELVOR_FIXTURES_DIR) / "shell" / "DIFPROF.DAT",
                                   env.tmp().path() / "DIFPROF.DAT");
        opts.system_dir = env.tmp().path().string();
    }

    // The experiment "crystal", created in the program directory.
    void create_experiment() {
        // The browser answer names "crystal" in the program directory, and the Yes answers the
        // create question. Both are queued, so this must be called before `run`.
        win().file_choices.push_back({"crystal", env.tmp().path().string()});
        win().yes_no_answers.push_back(platform::ANSWER_YES);
    }

    // The tests pass 0 for dummy mode, -1 for supervisor mode and 99 for a start dialog that is
    // cancelled.
    int run(int mode) {
        win().start_mode = mode;
        return kelvor_main(opts);
    }

    // The texts of the install log's entries (each entry: blank, stamp, text).
    Lines install_entries() const {
        const Lines l = env.install_log();
        Lines out;
        for (size_t i = 2; i < l.size(); i += 3) out.push_back(l[i]);
        return out;
    }

    bool box_shown(const std::string& kind, const std::string& text) {
        for (const auto& b : win().boxes)
            if (b.kind == kind && b.text == text) return true;
        return false;
    }

    platform::FakeWindow& win() { return env.win(); }
    test::Env env;
    ProgramOptions opts;
};

bool contains(const Lines& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

}  // namespace

TEST_F(ProgramStart, DummyModeFromStartToExit) {
    create_experiment();
    win().type_line("HELP");
    win().type_line("EXIT");
    // The typed lines and dialogue answers are all queued before `run`, and the program consumes
    // them in order.
    EXPECT_EQ(run(0), EXIT_NORMAL);

    const Lines console = win().console_texts();
    ASSERT_GE(console.size(), 11u);
    const std::string indent(20, ' ');
    // In this process the first eleven console lines include the start-up notices, checked
    // exactly.
    EXPECT_EQ(Lines(console.begin(), console.begin() + 11),
              (Lines{" ", " ", indent + "KELVOR2014 Diffractometer Control Program",
                     indent + "      BASE VERSION OF 9Rariz2024", " ", " ", "VERSION FOR Test diffractometer", " ", " ",
                     "Using VIRTUAL Diffractometer.", "No operations on actual machine hardware will be permitted"}));
    EXPECT_TRUE(contains(console, "SUCCESSFULLY OPENED MAT FILE:"));
    EXPECT_TRUE(contains(console, " The Following commands are available:"));

    EXPECT_EQ(install_entries(),
              (Lines{"Starting Program Version of 9Rariz2024", "VERSION FOR Test diffractometer",
                     "Using VIRTUAL Diffractometer.", "No operations on actual machine hardware will be permitted",
                     TERMINATION}));
    EXPECT_TRUE(box_shown("info", TERMINATION));

    // The experiment is chosen before the first prompt and named for the next start.
    EXPECT_EQ(env.file_lines("oldparm.sav"), (Lines{"crystal", env.dir()}));
    EXPECT_EQ(win().field_texts[widget_id(1, 62)], "crystal");
    EXPECT_EQ(win().field_texts[widget_id(3, 1)], "Simulation of Test diffractometer");
    EXPECT_EQ(win().layout, platform::Layout::reduced);
    const Lines log = env.file_lines("crystal.LOG");
    // Stamps are compared as written here, not masked as in the separate-process suite.
    EXPECT_TRUE(contains(log, "13-DEC-26:09:55:DMKELVOR>HELP"));
    EXPECT_TRUE(contains(log, "13-DEC-26:09:55:DMKELVOR>EXIT"));
    EXPECT_FALSE(contains(log, "Using VIRTUAL Diffractometer."));   // console and install log only
    EXPECT_FALSE(std::filesystem::exists(env.tmp().path() / "KELVOR_TEMP.LOG"));
    // The first prompt is shown once the experiment is chosen.
    EXPECT_EQ(win().prompts.front(), "13-DEC-26:09:55:DMKELVOR>");
}

TEST_F(ProgramStart, CancelInTheStartDialogEndsAtOnce) {
    // The window is never built, and only the install log's start line is written.
    EXPECT_EQ(run(99), EXIT_NORMAL);
    EXPECT_FALSE(win().built);
    EXPECT_TRUE(win().console.empty());
    EXPECT_TRUE(win().boxes.empty());
    EXPECT_EQ(install_entries(), Lines{"Starting Program Version of 9Rariz2024"});
}

TEST_F(ProgramStart, ProfileErrorEndsBeforeTheFirstPrompt) {
    std::filesystem::remove(env.tmp().path() / "DIFPROF.DAT");
    EXPECT_EQ(run(0), EXIT_START_FAILED);
    EXPECT_TRUE(win().built);
    // `env.dir()` ends with a separator, so the file name follows it directly.
    EXPECT_TRUE(box_shown("error", "ERROR OPENING DIFFRACTOMETER PROFILE FILE " + env.dir() +
                                       "DIFPROF.DAT (the program directory is given with --system-dir DIR)"));
    EXPECT_FALSE(box_shown("info", TERMINATION));
    EXPECT_FALSE(contains(install_entries(), TERMINATION));
    EXPECT_TRUE(win().prompts.empty());
    // No experiment was chosen, so nothing is named for the next start.
    EXPECT_FALSE(std::filesystem::exists(env.tmp().path() / "oldparm.sav"));
}

TEST_F(ProgramStart, NoProgramDirectory) {
    // The directory named here does not exist, so the start fails before the window is built.
    opts.system_dir = env.dir() + "missing";
    EXPECT_EQ(run(0), EXIT_START_FAILED);
    EXPECT_EQ(win().console_texts(), Lines{" *****ERROR FINDING SYSTEM DIRECTORY NAME"});
    EXPECT_FALSE(box_shown("info", TERMINATION));   // the start failed: no normal end is claimed
    EXPECT_FALSE(win().built);
}

TEST_F(ProgramStart, SupervisorModeOpensThePortAndRunsOnlyExit) {
    sim::PtyPair pty;
    sim::ComPortOverride com(1, pty.slave_path());
    create_experiment();
    win().type_line("HELP");
    win().type_line("QQQQ");
    win().type_line("EXIT");
    EXPECT_EQ(run(-1), EXIT_NORMAL);
    const Lines console = win().console_texts();
    EXPECT_TRUE(contains(console, "SUPERVISOR MODE"));
    EXPECT_TRUE(contains(console, "Only direct communcation with diffractometer using DCOM  will be permitted"));
    EXPECT_TRUE(contains(console, "  Opened COM1:"));
    EXPECT_FALSE(contains(console, " The Following commands are available:"));
    EXPECT_TRUE(contains(console, "Unknown command"));
    EXPECT_FALSE(contains(console, "Parking the diffractometer"));
    EXPECT_EQ(win().field_texts[widget_id(3, 1)], "Supervisor mode on Test diffractometer");
    EXPECT_TRUE(contains(env.file_lines("crystal.LOG"), "13-DEC-26:09:55:SUPERV>EXIT"));
    EXPECT_EQ(install_entries().back(), TERMINATION);
    // Closed at the end: another program can take it.
    sim::PortHolder next(pty.slave_path());
    EXPECT_TRUE(next.holding());
}

TEST_F(ProgramStart, SupervisorModeEndsWhenThePortCannotBeOpened) {
    sim::PtyPair pty;
    sim::ComPortOverride com(1, pty.slave_path());
    // `other` holds the port before the run, so supervisor mode's open fails.
    sim::PortHolder other(pty.slave_path());
    EXPECT_EQ(run(-1), EXIT_START_FAILED);
    EXPECT_EQ(win().boxes.back().text, "Error opening COM1 Check that no other version of the program is running");
    EXPECT_NE(install_entries().back(), TERMINATION);
}

TEST_F(ProgramStart, QuitQuestionNoDropsTheWaitingDialogue) {
    create_experiment();
    win().type_line("INH");
    win().push_event(platform::CB_CLOSE);
    // The first quit question, asked while INH waits, is answered No, and INH's waiting dialogue
    // is dropped.
    win().yes_no_answers.push_back(7);   // No
    win().type_line("QQQQ");
    // Then the script ends: the window is closed and the question answered Yes.
    EXPECT_EQ(run(0), EXIT_NORMAL);

    int asked = 0;
    for (const auto& b : win().boxes)
        if (b.kind == "yes_no" && b.text == "DO YOU WISH TO QUIT KELVOR?" && b.title == "KELVOR") ++asked;
    // Two questions: the pushed close event and the close at the end of the script.
    EXPECT_EQ(asked, 2);
    // QQQQ was read as a command, not as INH's indices.
    EXPECT_TRUE(contains(win().console_texts(), "Unknown command"));
    EXPECT_TRUE(contains(env.file_lines("crystal.LOG"), "13-DEC-26:09:55:DMKELVOR>QQQQ"));
    EXPECT_EQ(install_entries().back(), TERMINATION);
    // No command is left pending after the dropped dialogue.
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
}

TEST_F(ProgramStart, StartValues) {
    create_experiment();
    EXPECT_EQ(run(0), EXIT_NORMAL);
    // These are the program's shared state after the run, read directly after `kelvor_main`
    // returns.
    EXPECT_EQ(IDENTCOM.VERSION, "9Rariz2024");
    EXPECT_EQ(SCANCOM.MAX_SCAN_POINTS, 501);
    EXPECT_FLOAT_EQ(UBCOM.UB(2, 2), 0.1f);
    EXPECT_FLOAT_EQ(UBCOM.UB(1, 2), 0.0f);
    EXPECT_NEAR(UBCOM.CELL(1), 10.0f, 1e-4);
    EXPECT_NEAR(UBCOM.CELL(6), 90.0f, 1e-3);
    // The grid's second dimension follows the window's row count.
    EXPECT_EQ(GRIDCOM.IGRID(2), win().rows);
    EXPECT_EQ(FILECOM.MATFILE_OPEN, 1);
}
