// Choosing and creating the experiment, through the fake window's browser
// and boxes.
#include <gtest/gtest.h>

#include <filesystem>

#include "matfile_test_util.h"
#include "reflections/MATFILE.h"
#include "kit/DISPLAY.h"
#include "support/test_env.h"

using namespace kelvor;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

class Choice : public ::testing::Test {
protected:
    test::Env env;
    void SetUp() override {
        test::wide_instrument();
        IDENTCOM.VERSION = "9Rariz2024";
        IDENTCOM.DIFNAME = "LAB FOUR-CIRCLE";
        for (int i = 1; i <= 3; ++i) UBCOM.UB(i, i) = 0.125f;
        DCCOM.IORDER(1) = 1;
        DCCOM.IORDER(2) = 2;
        DCCOM.IORDER(3) = 3;
        fs::create_directories(sub());
    }

    // What a choice from the browser shows after its first line: the file's
    // name, the cell, the centering parameters and the device, each after a
    // blank line, and two blank lines.
    Lines parameter_displays() {
        Lines out{" "};
        for (void (*display)() : {PRINT_MATFILE, DISPLAY_CELL, DISPLAY_CENTER_PARMS, DISPLAY_DEVICE}) {
            env.win().clear_record();
            display();
            for (const std::string& l : env.win().console_texts()) out.push_back(l);
            out.push_back(" ");
        }
        out.push_back(" ");
        return out;
    }

    fs::path sub() const { return env.tmp().path() / "xtals"; }
    std::string sub_dir() const { return sub().string(); }
    void choose(const std::string& name, const std::string& dir) { env.win().file_choices.push_back({name, dir}); }
    Lines box_kinds() {
        Lines k;
        for (const auto& b : env.win().boxes) k.push_back(b.kind);
        return k;
    }
    // An experiment file written by this program, holding `entries` reflections.
    void experiment(const fs::path& p, int entries) {
        const LISTCOM_t keep = LISTCOM;
        const std::string root = FILECOM.ROOT_NAME, dir = FILECOM.WORKING_DIR;
        LISTCOM.NREFLN = entries;
        FILECOM.ROOT_NAME = p.stem().string();
        FILECOM.WORKING_DIR = p.parent_path().string() + "/";
        test::spit(p, "");
        WRITE_MATFILE();
        LISTCOM = keep;
        FILECOM.ROOT_NAME = root;
        FILECOM.WORKING_DIR = dir;
    }
};

TEST(MatfileRootName, FinalExtensionOnly) {
    EXPECT_EQ(matfile_root_name("crystal.old.mat"), "crystal.old");
    EXPECT_EQ(matfile_root_name("crystal.mat  "), "crystal");
    EXPECT_EQ(matfile_root_name("crystal"), "crystal");
    EXPECT_EQ(matfile_root_name("run.2"), "run.2");
    EXPECT_EQ(matfile_root_name(".mat"), "");
}

TEST_F(Choice, CancelWhileAnExperimentIsOpenChangesNothing) {
    FILECOM.MATFILE_OPEN = 1;
    FLOWCOM.PENDING_CMD = 24;
    std::string name = "kept";
    int32_t ierr = -1;
    MATFILE(0, name, ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(FILECOM.ROOT_NAME, "test");
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 24);
    EXPECT_EQ(box_kinds(), Lines{"browser"});
    EXPECT_EQ(env.win().boxes[0].title, "KELVOR: Open Mat File");
    EXPECT_EQ(env.win().boxes[0].text, "*.mat|Kelvor test.mat " + env.dir());
    EXPECT_TRUE(env.experiment_log().empty());
}

// With no experiment open a cancel is answered by the notice and the
// browser again; an existing file is then read.
TEST_F(Choice, BrowserReadsAnExistingExperiment) {
    experiment(sub() / "quartz.mat", 2);
    choose(" ", "");
    choose("quartz.mat", sub_dir());
    FILECOM.DATAFILE_OPEN = 1;
    FILECOM.DATA_NAME = "run.rfl";
    FILECOM.LEN_DATA_NAME = 7;
    DCCOM.ISEQ = 17;
    FLOWCOM.PENDING_CMD = 24;
    std::string name;
    int32_t ierr = -1;
    MATFILE(0, name, ierr);

    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(name, "quartz.mat");
    EXPECT_EQ(box_kinds(), (Lines{"browser", "notice", "browser"}));
    EXPECT_EQ(env.win().boxes[1].text, "YOU MUST SELECT A MAT FILE OR CREATE A NEW ONE");
    EXPECT_EQ(env.win().boxes[1].title, "KELVOR");
    EXPECT_EQ(FILECOM.ROOT_NAME, "quartz");
    EXPECT_EQ(FILECOM.LEN_ROOT_NAME, 6);
    EXPECT_EQ(FILECOM.WORKING_DIR, sub_dir() + "/");
    EXPECT_EQ(FILECOM.LEN_WORKING_DIR, static_cast<int32_t>(sub_dir().size() + 1));
    EXPECT_EQ(LISTCOM.NREFLN, 2);
    EXPECT_EQ(FILECOM.MATFILE_OPEN, 1);
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    EXPECT_EQ(FILECOM.DATAFILE_OPEN, 0);
    EXPECT_EQ(FILECOM.DATA_NAME, "");
    EXPECT_EQ(FILECOM.LEN_DATA_NAME, 0);
    EXPECT_EQ(DCCOM.ISEQ, 0);
    Lines shown{"SUCCESSFULLY OPENED MAT FILE:"};
    const Lines console = env.win().console_texts();
    for (const std::string& l : parameter_displays()) shown.push_back(l);
    EXPECT_EQ(console, shown);
    EXPECT_EQ(env.file_lines("oldparm.sav"), (Lines{"quartz", sub_dir() + "/"}));

    // The banner goes to the new experiment's log.
    const Lines log = test::read_lines(sub() / "quartz.LOG");
    ASSERT_GE(log.size(), 10u);
    EXPECT_EQ(Lines(log.begin(), log.begin() + 10),
              (Lines{"", "", std::string(20, ' ') + "KELVOR2014 Diffractometer Control Program",
                     std::string(20, ' ') + "      BASE VERSION OF 9Rariz2024", "VERSION FOR LAB FOUR-CIRCLE",
                     "DUMMY MODE", "Started at:13-DEC-26 09:55", "", "", "SUCCESSFULLY OPENED MAT FILE:"}));
}

// A new name: No returns to the browser, which offers the new name; Yes
// creates the file from the experiment in memory.
TEST_F(Choice, NewExperimentFromTheStateInMemory) {
    LISTCOM.NREFLN = 1;
    LISTCOM.ANGLST(1, 1) = 12.5f;
    LISTCOM.IUSE(1) = 1;
    choose("fresh", sub_dir());
    choose("fresh.mat", sub_dir());
    env.win().yes_no_answers = {0, platform::ANSWER_YES};
    std::string name;
    int32_t ierr = -1;
    MATFILE(0, name, ierr);

    EXPECT_EQ(box_kinds(), (Lines{"browser", "yes_no", "browser", "yes_no"}));
    EXPECT_EQ(env.win().boxes[1].text, "Do you wish to create a new MAT file?");
    EXPECT_EQ(env.win().boxes[1].title, "KELVOR");
    EXPECT_EQ(env.win().boxes[2].text, "*.mat|Kelvor fresh.mat " + sub_dir() + "/");
    const Lines file = test::read_lines(sub() / "fresh.mat");
    ASSERT_GT(file.size(), 20u);
    EXPECT_EQ(file[1], "      FILE NAME: fresh");
    EXPECT_EQ(file[19], "LISTREF  1  0.00  0.00  0.00   12.5000    0.0000    0.0000    0.0000      0 0 1");
    EXPECT_EQ(LISTCOM.NREFLN, 1);
    EXPECT_EQ(FILECOM.MATFILE_OPEN, 1);
}

// A name whose file exists but cannot be read is never offered for
// creation, and a file that cannot be created sends the operator back to
// the browser.
TEST_F(Choice, NeverEmptiesAnUnreadableFileAndSurvivesAFailedCreation) {
    fs::create_directories(sub() / "odd.mat");
    experiment(sub() / "good.mat", 0);
    choose("odd.mat", sub_dir());
    choose("lost.mat", sub_dir() + "/nowhere");
    choose("good.mat", sub_dir());
    env.win().yes_no_answers = {platform::ANSWER_YES};
    std::string name;
    int32_t ierr = -1;
    MATFILE(0, name, ierr);

    EXPECT_EQ(box_kinds(), (Lines{"browser", "browser", "yes_no", "browser"}));
    EXPECT_TRUE(fs::is_directory(sub() / "odd.mat"));
    // (The log of the experiment named last cannot be written either.)
    Lines mine;
    for (const auto& w : test::warnings(env.win()))
        if (w.find("MAT FILE") != std::string::npos) mine.push_back(w);
    EXPECT_EQ(mine, (Lines{"MAT FILE EXISTS BUT CANNOT BE READ: " + sub_dir() + "/odd.mat",
                           "FAILED TO CREATE MAT FILE " + sub_dir() + "/nowhere/lost.mat"}));
    EXPECT_EQ(FILECOM.ROOT_NAME, "good");
    EXPECT_EQ(FILECOM.MATFILE_OPEN, 1);
}

TEST_F(Choice, ByNameMissingFile) {
    FILECOM.MATFILE_OPEN = 1;
    FLOWCOM.PENDING_CMD = 29;
    std::string name = "absent";
    int32_t ierr = -1;
    MATFILE(1, name, ierr);
    EXPECT_EQ(ierr, 1);
    EXPECT_TRUE(env.win().boxes.empty());
    EXPECT_EQ(FILECOM.ROOT_NAME, "absent");
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 29);
    EXPECT_TRUE(env.win().console_texts().empty());
    EXPECT_TRUE(env.experiment_log().empty());
}

// By name, the file is looked for in the working directory, which stays;
// dots before the extension belong to the name.
TEST_F(Choice, ByNameInTheWorkingDirectory) {
    experiment(env.tmp().path() / "xtal.2.mat", 3);
    experiment(env.tmp().path() / "xtal.mat", 1);
    FLOWCOM.PENDING_CMD = 29;
    std::string name = "xtal.2";
    int32_t ierr = -1;
    MATFILE(1, name, ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(FILECOM.ROOT_NAME, "xtal.2");
    EXPECT_EQ(FILECOM.WORKING_DIR, env.dir());
    EXPECT_EQ(LISTCOM.NREFLN, 3);
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    // No parameter displays by name.
    EXPECT_EQ(env.win().console_texts(), Lines{"SUCCESSFULLY OPENED MAT FILE:"});
    EXPECT_EQ(env.file_lines("oldparm.sav")[0], "xtal.2");
}

}  // namespace
