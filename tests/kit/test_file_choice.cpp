// The program directory and the save file, and the choosers of the
// reflection data file and the reflection list file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kit/FILES.h"
#include "state/all.h"
#include "support/test_env.h"

using namespace kelvor;
using Lines = std::vector<std::string>;

namespace {

class FileChoice : public ::testing::Test {
protected:
    void write_file(const std::string& name, const std::string& text) {
        std::ofstream(env.tmp().path() / name) << text;
    }
    std::string folder() const { return env.tmp().path().string(); }

    test::Env env;
};

}  // namespace

TEST_F(FileChoice, SaveFileNamesTheLastExperiment) {
    set_system_dir_override(folder());
    write_file("oldparm.sav", "abcd\r\n/data/xtal1/\n");
    int32_t ierr = -1;
    SET_DIRECTORY(ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(FILECOM.SYSTEM_DIR, env.dir());
    EXPECT_EQ(FILECOM.LEN_SYSTEM_DIR, static_cast<int32_t>(env.dir().size()));
    EXPECT_EQ(FILECOM.ROOT_NAME, "abcd");
    EXPECT_EQ(FILECOM.LEN_ROOT_NAME, 4);
    EXPECT_EQ(FILECOM.WORKING_DIR, "/data/xtal1/");
    EXPECT_EQ(FILECOM.LEN_WORKING_DIR, 12);

    // Written back as two bare lines; a rewrite replaces the old content.
    FILECOM.ROOT_NAME = "new";
    FILECOM.LEN_ROOT_NAME = 3;
    FILECOM.WORKING_DIR = "/w/";
    FILECOM.LEN_WORKING_DIR = 3;
    WRITE_SAVEFILE();
    EXPECT_EQ(env.file_lines("oldparm.sav"), (Lines{"new", "/w/"}));
    EXPECT_FALSE(std::filesystem::exists(env.tmp().path() / "oldparm.sav.tmp"));
}

TEST_F(FileChoice, UnusableSaveFileGivesTheDefaults) {
    set_system_dir_override(folder());
    // Missing, empty, one line, an empty name or directory (a log would
    // otherwise be ".LOG" or lie in the process's current directory).
    const char* contents[] = {nullptr, "", "abcd\n", "\n/data/\n", "abcd\n\n"};
    for (const char* c : contents) {
        std::filesystem::remove(env.tmp().path() / "oldparm.sav");
        if (c) write_file("oldparm.sav", c);
        int32_t ierr = -1;
        SET_DIRECTORY(ierr);
        EXPECT_EQ(ierr, 2) << (c ? c : "(missing)");
        EXPECT_EQ(FILECOM.ROOT_NAME, "KELVOR_TEMP");
        EXPECT_EQ(FILECOM.LEN_ROOT_NAME, 11);
        EXPECT_EQ(FILECOM.WORKING_DIR, env.dir());
        EXPECT_EQ(FILECOM.LEN_WORKING_DIR, FILECOM.LEN_SYSTEM_DIR);
    }
    // A working directory saved without its separator gets one.
    write_file("oldparm.sav", "abcd\n/data/xtal1\n");
    int32_t ierr = -1;
    SET_DIRECTORY(ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(FILECOM.WORKING_DIR, "/data/xtal1/");
}

TEST_F(FileChoice, NoProgramDirectory) {
    set_system_dir_override(folder() + "/not-there");
    int32_t ierr = -1;
    SET_DIRECTORY(ierr);
    EXPECT_EQ(ierr, 1);
    EXPECT_EQ(env.win().console_texts(), Lines{" *****ERROR FINDING SYSTEM DIRECTORY NAME"});
    // Without an override the executable's own folder is used.
    set_system_dir_override("");
    SET_DIRECTORY(ierr);
    EXPECT_NE(ierr, 1);
    EXPECT_TRUE(std::filesystem::is_directory(FILECOM.SYSTEM_DIR));
}

TEST_F(FileChoice, DataFileNameIsTheChosenNameUpToItsFirstPoint) {
    const std::pair<std::string, std::string> cases[] = {
        {"run1.dat", "run1.rfl"}, {"run1", "run1.rfl"}, {"my.data.rfl", "my.rfl"}, {".x", ".rfl"}, {"a.rfl", "a.rfl"}};
    std::filesystem::create_directory(env.tmp().path() / "sub");
    for (const auto& [chosen, stored] : cases) {
        env.win().file_choices.push_back({chosen, folder() + "/sub"});
        env.win().yes_no_answers.push_back(platform::ANSWER_YES);
        FLOWCOM.PENDING_CMD = 24;
        SET_DATFILE();
        EXPECT_EQ(FILECOM.DATA_NAME, stored) << chosen;
        EXPECT_EQ(FILECOM.LEN_DATA_NAME, static_cast<int32_t>(stored.size()));
        EXPECT_EQ(FILECOM.DATA_DIR, env.dir() + "sub/");
        EXPECT_EQ(FILECOM.LEN_DATA_DIR, static_cast<int32_t>(FILECOM.DATA_DIR.size()));
        EXPECT_EQ(FILECOM.DATAFILE_OPEN, 1);
        EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
        EXPECT_EQ(env.win().console_texts().end()[-2], "SUCCESSFULLY OPENED DATA FILE: " + stored);
    }
    // The second choice offered the first one's name in its folder.
    EXPECT_EQ(env.win().boxes[2].text, "*.rfl|Reflection File run1.rfl " + env.dir() + "sub/");
}

TEST_F(FileChoice, DataFileIsLookedForInTheChosenFolder) {
    std::filesystem::create_directory(env.tmp().path() / "sub");
    std::ofstream(env.tmp().path() / "sub" / "old.rfl") << "x\n";
    env.win().file_choices.push_back({"old.dat", folder() + "/sub"});
    SET_DATFILE();
    EXPECT_EQ(FILECOM.DATAFILE_OPEN, 1);
    ASSERT_EQ(env.win().boxes.size(), 1u);   // no creation question
    // The offered folder with no data file chosen is the working directory.
    EXPECT_EQ(env.win().boxes[0].text, "*.rfl|Reflection File  " + env.dir());

    // A long name is shown with its first 40 characters.
    const std::string longname(60, 'n');
    env.win().file_choices.push_back({longname, folder()});
    env.win().yes_no_answers.push_back(platform::ANSWER_YES);
    SET_DATFILE();
    EXPECT_EQ(env.win().console_texts().end()[-2], "SUCCESSFULLY OPENED DATA FILE: " + longname.substr(0, 40));
    EXPECT_EQ(env.win().boxes.back().text, "Do you wish to create a new data file?");
}

TEST_F(FileChoice, NoToCreationOrCancelledBrowser) {
    env.win().file_choices.push_back({"a.dat", folder()});
    env.win().yes_no_answers.push_back(platform::ANSWER_YES);
    SET_DATFILE();
    ASSERT_EQ(FILECOM.DATAFILE_OPEN, 1);

    // Cancel: the choice stays.
    SET_DATFILE();
    EXPECT_EQ(FILECOM.DATAFILE_OPEN, 1);
    EXPECT_EQ(FILECOM.DATA_NAME, "a.rfl");

    // No to a new file: no data file is chosen any more.
    env.win().file_choices.push_back({"b.dat", folder()});
    env.win().yes_no_answers.push_back(7);
    FLOWCOM.PENDING_CMD = 24;
    SET_DATFILE();
    EXPECT_EQ(FILECOM.DATAFILE_OPEN, 0);
    EXPECT_EQ(FILECOM.LEN_DATA_NAME, 0);
    EXPECT_EQ(FILECOM.DATA_NAME, "");
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    const Lines c = env.win().console_texts();
    EXPECT_EQ(Lines(c.end() - 2, c.end()), (Lines{"NO DATA FILE CREATED", " "}));

    // With none chosen, a cancel moves the offered folder to the working directory.
    FILECOM.DATA_DIR = "/elsewhere/";
    SET_DATFILE();
    EXPECT_EQ(FILECOM.DATA_DIR, FILECOM.WORKING_DIR);
    EXPECT_EQ(FILECOM.DATAFILE_OPEN, 0);
}

TEST_F(FileChoice, ListFileIsOpenedAndOfferedAgain) {
    std::filesystem::create_directory(env.tmp().path() / "lists");
    std::ofstream(env.tmp().path() / "lists" / "refl.lst") << "1 0 0\n";
    env.win().file_choices.push_back({"refl.lst", folder() + "/lists"});
    int32_t istat = -1;
    OPEN_LISTFILE(istat);
    ASSERT_EQ(istat, 1);
    EXPECT_EQ(FILECOM.LISTNAME, "refl.lst");
    EXPECT_EQ(FILECOM.LIST_DIR, env.dir() + "lists/");
    std::string first;
    std::getline(list_file(), first);
    EXPECT_EQ(first, "1 0 0");
    const Lines c = env.win().console_texts();
    EXPECT_EQ(Lines(c.end() - 2, c.end()), (Lines{"SUCCESSFULLY OPENED REFLECTION LIST FILE: refl.lst", " "}));

    // The next run offers the same file; a cancel forgets it.
    OPEN_LISTFILE(istat);
    EXPECT_EQ(istat, 0);
    EXPECT_EQ(env.win().boxes.back().text, "*.lst|List File|*.*|All Files refl.lst " + env.dir() + "lists/");
    EXPECT_FALSE(list_file().is_open());
    OPEN_LISTFILE(istat);
    EXPECT_EQ(env.win().boxes.back().text, "*.lst|List File|*.*|All Files  " + env.dir());
}

TEST_F(FileChoice, ListFileThatCannotBeOpenedAsksToTryAgain) {
    std::ofstream(env.tmp().path() / "good.lst") << "1 1 1\n";
    env.win().file_choices.push_back({"gone.lst", folder()});
    env.win().file_choices.push_back({"good.lst", folder()});
    env.win().yes_no_answers.push_back(platform::ANSWER_YES);
    int32_t istat = -1;
    OPEN_LISTFILE(istat);
    EXPECT_EQ(istat, 1);
    EXPECT_EQ(FILECOM.LISTNAME, "good.lst");
    ASSERT_EQ(env.win().boxes.size(), 3u);
    EXPECT_EQ(env.win().boxes[1].text, "Error opening file: Do you want to try again?");

    env.win().file_choices.push_back({"gone.lst", folder()});
    OPEN_LISTFILE(istat);   // No to the retry
    EXPECT_EQ(istat, 0);
    EXPECT_EQ(FILECOM.LISTNAME, "");
    EXPECT_FALSE(list_file().is_open());
}
