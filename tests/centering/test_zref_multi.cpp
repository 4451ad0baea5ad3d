// ZREM: the names of the experiment files, the questions, and the series over
// the files, each loaded in turn and measured into its own list and file.
#include "zref_dialogue_fixture.h"

#include <filesystem>
#include <fstream>

#include "reflections/MATFILE.h"
#include "state/all.h"

namespace kelvor::test {
namespace {

// Each dialogue step below pairs an input line with the prompt expected to follow it. An empty
// prompt marks the last input, the one after which the series runs.
const std::string Q_NAME = "Input filename (no extension, <CR> to start measurement):";
const std::string Q_CALC = "  Do you want centering on calc positions or list angles? (C,A)<C>:";
const std::string Q_FAIL = "  Do you want centering to continue after failures? (Y,N)<N>:";
const std::string Q_CHI = "  Do you want the chi order of measurement to be optimised? (Y,N)<N>:";
const std::string Q_PHI = "  Do you want the phi order of measurement to be optimised? (Y,N)<N>:";

// The fixture's experiment and list_in change the shared FILECOM and LISTCOM state. experiment
// restores the root name it found; list_in leaves the loaded file's name in place.
class ZremTest : public ZrefDialogueBench {
protected:
    // An experiment file in the working directory with N entries, flagged as given.
    void experiment(const std::string& root, int n, std::vector<int32_t> flags = {}) {
        // The held root name is restored afterwards, so writing several experiment files does not
        // change which experiment the dialogue starts from.
        const std::string held = FILECOM.ROOT_NAME;
        FILECOM.ROOT_NAME = root;
        FILECOM.LEN_ROOT_NAME = static_cast<int32_t>(root.size());
        // The file is created in the temporary directory first, with one blank line. WRITE_MATFILE
        // then writes the list from list_of into it under the name just set.
        std::ofstream(env.tmp().path() / (root + ".mat")) << "\n";
        list_of(n, flags);
        WRITE_MATFILE();
        FILECOM.ROOT_NAME = held;
        FILECOM.LEN_ROOT_NAME = static_cast<int32_t>(held.size());
        // Emptying the in-memory list keeps one experiment's entries from showing up as the list
        // of the next test step.
        LISTCOM.NREFLN = 0;
    }
    // The list an experiment file holds.
    LISTCOM_t list_in(const std::string& root) {
        FILECOM.ROOT_NAME = root;
        FILECOM.LEN_ROOT_NAME = static_cast<int32_t>(root.size());
        int32_t ierr = 0;
        READ_MATFILE(ierr);
        EXPECT_EQ(ierr, 0) << root;
        return LISTCOM;
    }
    // Only whole lines that match exactly are counted, so a start line inside a longer line is not
    // counted.
    static size_t count(const Lines& lines, const std::string& text) {
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), text));
    }
    static std::string start_line(int i, int n) {
        return "          *****STARTING CRYSTAL # " + std::to_string(i) + " OF " + std::to_string(n) +
               " IN ZREM *****";
    }
};

// An empty first name aborts the run. Later names are looked up in the temporary directory, and a
// name with no file there is reported and asked for again.
TEST_F(ZremTest, NamesAreLookedForInTheWorkingDirectoryAndRefusedWhenMissing) {
    EXPECT_EQ(answer({{"ZREM", Q_NAME}, {"", ""}}, "no names"),
              (Lines{"Multiple Zref: Input mat file names in order of measurement:",
                     "No filenames entered: ZREF aborted"}));

    experiment("crysA", 2);
    experiment("a.b", 2);
    // The process's own directory is not the working directory: a name is
    // found only where its loading will read it.
    ASSERT_NE(std::filesystem::current_path(), env.tmp().path());
    // As the expectations show, "crysA.mat" is taken as root crysA. "a.b  second word" is cut at
    // the blank to root a.b. "a" is looked for as a.mat and refused, even though a.b.mat exists.
    const Lines out = answer({{"ZREM", Q_NAME},
                              {"nosuch", Q_NAME},
                              {"crysA.mat", Q_NAME},
                              {"a.b  second word", Q_NAME},
                              {"a", Q_NAME},
                              {"", Q_CALC},
                              {"c", Q_CHI},
                              {"y", ""}},
                             "names");
    EXPECT_EQ(count(out, " *****MatFile nosuch.mat does not exist"), 1u);
    EXPECT_EQ(count(out, " *****MatFile a.mat does not exist"), 1u);
    // Each crystal's start line appears twice: before the loading report and again after it.
    EXPECT_EQ(count(out, start_line(1, 2)), 2u);
    EXPECT_EQ(count(out, start_line(2, 2)), 2u);
    // Only the two accepted names are measured, in the order they were entered.
    ASSERT_EQ(calls().size(), 2u);
    EXPECT_EQ(calls()[0].root, "crysA");
    EXPECT_EQ(calls()[1].root, "a.b");
}

// After the fifth name the dialogue moves straight to the centring question, with no empty line
// needed to end the list.
TEST_F(ZremTest, FifthNameLeadsStraightToTheQuestions) {
    for (int i = 1; i <= 5; ++i) experiment("c" + std::to_string(i), 1);
    answer({{"ZREM", Q_NAME}, {"c1", Q_NAME}, {"c2", Q_NAME}, {"c3", Q_NAME}, {"c4", Q_NAME}, {"c5", Q_CALC},
            {"", Q_CHI}, {"", Q_FAIL}, {"", ""}},
           "five names");
    ASSERT_EQ(calls().size(), 5u);
    // With every question left at its default, each series is a list series with fields 1, 0, 0,
    // then the root and its one entry.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(calls()[i], (SeriesCall{"list", 1, 0, 0, "c" + std::to_string(i + 1), 1}));
}

TEST_F(ZremTest, AnswersChooseTheSeriesAsForZref) {
    experiment("crysA", 3);
    struct Case {
        const char* what;
        int fixed_phi, range_limited;
        std::vector<std::pair<std::string, std::string>> questions;
        SeriesCall call;
    } cases[] = {
        {"calculated, list order, go on after failures", 0, 0, {{"C", Q_CHI}, {"n", Q_FAIL}, {"y", ""}},
         {"list", 1, 1, 0, "crysA", 3}},
        {"list angles after an earlier C", 0, 0, {{"A", Q_CHI}, {"", Q_FAIL}, {"", ""}},
         {"list", 0, 0, 0, "crysA", 3}},
        {"range-limited: no question on failures, going on", 0, 1, {{"", Q_CHI}, {"N", ""}},
         {"list", 1, 1, 0, "crysA", 3}},
        {"chi order", 0, 0, {{"", Q_CHI}, {"Y", ""}}, {"ordered", 1, -1, 1, "crysA", 3}},
        {"phi order on a fixed-phi instrument", 1, 0, {{"a", Q_CHI}, {"y", Q_PHI}, {"y", ""}},
         {"ordered", 0, -1, 2, "crysA", 3}},
        {"a line that cannot be read", 0, 0, {{"0*x", "Error on input, try again:"}, {"A", Q_CHI}, {"y", ""}},
         {"ordered", 0, -1, 1, "crysA", 3}},
    };
    // All cases share one fixture. Instrument flags are set per case, and calls are cleared so
    // each case sees only its own series.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DEVCOM.FIXED_PHI_MODE = c.fixed_phi;
        DEVCOM.RANGE_LIMITED = c.range_limited;
        calls().clear();
        std::vector<std::pair<std::string, std::string>> steps{{"ZREM", Q_NAME}, {"crysA", Q_NAME}, {"", Q_CALC}};
        steps.insert(steps.end(), c.questions.begin(), c.questions.end());
        answer(steps, c.what);
        EXPECT_EQ(calls(), std::vector<SeriesCall>{c.call});
    }
}

// crysA has two USE flags set. crysB is removed before its turn. crysC has no entries. crysD has
// no USE flags. So only crysA and crysE are measured.
TEST_F(ZremTest, EachExperimentIsLoadedShownMeasuredAndSavedInTurn) {
    experiment("crysA", 3, {1, 0, 1});
    experiment("crysB", 2);
    experiment("crysC", 0);
    experiment("crysD", 2, {0, 0});
    experiment("crysE", 1);
    // Each series leaves its mark in the list of the experiment it measured.
    on_series() = [] {
        LISTCOM.LSTCOUNT(1) = 100 * static_cast<int32_t>(calls().size());
        WRITE_MATFILE();
    };
    std::vector<std::pair<std::string, std::string>> steps{{"ZREM", Q_NAME}};
    for (const char* n : {"crysA", "crysB", "crysC", "crysD", "crysE"}) steps.push_back({n, Q_NAME});
    steps.back().second = Q_CALC;
    steps.push_back({"", Q_CHI});
    steps.push_back({"", Q_FAIL});
    const Lines before = answer(steps, "names");
    // The names were accepted while crysB.mat still existed. Removing it now makes the load fail
    // at its turn, as crystal 2.
    std::filesystem::remove(env.tmp().path() / "crysB.mat");   // gone by its turn
    const Lines out = answer({{"", ""}}, "series");

    EXPECT_EQ(calls(), (std::vector<SeriesCall>{{"list", 1, 0, 0, "crysA", 3}, {"list", 1, 0, 0, "crysE", 1}}));
    // The first crystal: its start line, the loading report, the start line
    // again, the date and the experiment.
    const Lines head(out.begin(), out.begin() + 6);
    EXPECT_EQ(head, (Lines{" ", " ", start_line(1, 5), "SUCCESSFULLY OPENED MAT FILE:", start_line(1, 5),
                           "          at 13-DEC-26:09:55"}));
    EXPECT_TRUE(contains(out, " Mat File is: crysA.mat"));
    EXPECT_TRUE(contains(out, "There are  2 reflections with the USE flag set for this crystal"));
    EXPECT_TRUE(contains(out, " Error reading matfile #2It will not be measured"));
    EXPECT_EQ(count(out, start_line(2, 5)), 1u);
    EXPECT_TRUE(contains(out, " Reflection List Empty, ZREF Aborted."));
    EXPECT_TRUE(contains(out, "There are NO reflections with the USE flag set: ZREF Aborted"));
    EXPECT_EQ(count(out, start_line(5, 5)), 2u);

    // The last experiment loaded is the one held, under its own name.
    EXPECT_EQ(FILECOM.ROOT_NAME, "crysE");
    // The first line of oldparm.sav holds the root name of the last experiment loaded.
    EXPECT_EQ(env.file_lines("oldparm.sav").at(0), "crysE");
    EXPECT_EQ(list_in("crysA").LSTCOUNT(1), 100);
    EXPECT_EQ(list_in("crysE").LSTCOUNT(1), 200);
    EXPECT_FALSE(std::filesystem::exists(env.tmp().path() / "crysB.mat"));
    // The file test.mat keeps its single line "stale", so the series never writes under that name.
    EXPECT_EQ(env.file_lines("test.mat"), Lines{"stale"});
}

TEST_F(ZremTest, FailedLoadKeepsTheHeldExperimentsNameAndAHaltEndsTheSeries) {
    experiment("crysA", 1);
    experiment("crysB", 1);
    experiment("crysC", 1);
    on_series() = [] {
        // Setting IFATAL during the second series stops the run before crystal 3 starts. ROOT_NAME
        // is then the crystal that was halted.
        if (calls().size() == 2) FLOWCOM.IFATAL = 1;   // a halt during the second crystal
    };
    answer({{"ZREM", Q_NAME}, {"crysA", Q_NAME}, {"crysB", Q_NAME}, {"crysC", Q_NAME}, {"", Q_CALC}, {"", Q_CHI}},
           "names");
    const Lines out = answer({{"y", ""}}, "series");
    EXPECT_EQ(calls().size(), 2u);
    EXPECT_EQ(count(out, start_line(3, 3)), 0u);
    EXPECT_EQ(FILECOM.ROOT_NAME, "crysB");

    // A file that fails to load leaves the held experiment's name in place.
    FLOWCOM.IFATAL = 0;
    on_series() = nullptr;
    calls().clear();
    answer({{"ZREM", Q_NAME}, {"crysC", Q_NAME}, {"", Q_CALC}, {"", Q_CHI}}, "names");
    // The file is removed after its name was accepted. The load then fails, no series runs, and
    // the name and its length of 5 stay those of crysB.
    std::filesystem::remove(env.tmp().path() / "crysC.mat");
    const Lines failed = answer({{"y", ""}}, "gone");
    EXPECT_TRUE(contains(failed, " Error reading matfile #1It will not be measured"));
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(FILECOM.ROOT_NAME, "crysB");
    EXPECT_EQ(FILECOM.LEN_ROOT_NAME, 5);
}

}  // namespace
}  // namespace kelvor::test
