// DC S in real mode on the test bench with a simulated crystal: the whole
// run, its records, its standards, its end at the park position, and the
// ways it ends early.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "collection_fixture.h"
#include "orientation/UBCALCS.h"
#include "reflections/MATFILE.h"
#include "state/reset.h"
#include "support/files.h"

namespace kelvor::test {
namespace {

void found_at_once(int32_t& IERR) { IERR = 0; }

class ShellRun : public Collection {
protected:
    ShellRun() {
        stand_in_for_recentring(found_at_once);
        DCCOM.IHKSTD(1, 1) = 2;
        DCCOM.IUSE_STD(1) = 1;
        DCCOM.NSTD = 1;
        DCCOM.NSTDINT = 5;
        PARKCOM.PARK_POS(1) = 10.0f;
        PARKCOM.PARK_POS(2) = 1.0f;
        PARKCOM.PARK_POS(3) = 2.0f;
        PARKCOM.PARK_POS(4) = 3.0f;
    }
    Lines run(const std::string& start = "") { return dialogue({"DC S", "y", start}); }

    // Every record complete: its count lines hold exactly its points.
    void expect_complete(const std::vector<Record>& recs) {
        for (const Record& r : recs) {
            EXPECT_EQ(r.r.size(), 98u) << r.r;
            EXPECT_EQ(static_cast<int>(r.counts.size()), r.points()) << r.r;
            EXPECT_EQ(r.s.size(), static_cast<size_t>((r.points() + 9) / 10)) << r.r;
        }
    }

    // The halt icon pressed as the circles start their N-th move.
    void halt_at_move(int n) {
        moves_ = 0;
        arm_ = [this, n] {
            model.on_operation("move all", [this, n] {
                if (++moves_ == n)
                    win().push_event(platform::CB_HALT);
                else
                    arm_();
            });
        };
        arm_();
    }

    // The halt icon pressed as the circles start to move once the data file
    // holds N records.
    void halt_after_records(size_t n) {
        arm_ = [this, n] {
            model.on_operation("move all", [this, n] {
                if (records().size() == n)
                    win().push_event(platform::CB_HALT);
                else
                    arm_();
            });
        };
        arm_();
    }

    // The halt icon pressed as the circles start to move to the standard
    // (2 0 0) for its N-th measurement.
    void halt_at_standard(int n) {
        moves_ = 0;
        arm_ = [this, n] {
            model.on_operation("move all", [this, n] {
                const bool to_standard = ANGCOM.FH == Arr1<float, 3>{{2.0f, 0.0f, 0.0f}} && DCCOM.ICURSTD == 0;
                if (to_standard && ++moves_ == n)
                    win().push_event(platform::CB_HALT);
                else
                    arm_();
            });
        };
        arm_();
    }

    // The program started again on the same instrument: everything it kept
    // is put back to its start; the profile's settings come back as they
    // stood, the experiment is read again from its file, and the same data
    // file is chosen.
    void restart() {
        const int32_t type = CTRLCOM.INTERFACE_TYPE;
        const DriverTable* family = family_driver(type);   // the test family, its scans recorded
        std::ofstream(matfile_path()).close();
        WRITE_MATFILE();
        const CTRLCOM_t ctrl = CTRLCOM;
        const RUNCOM_t mode = RUNCOM;
        const SCANCOM_t scans = SCANCOM;
        MOTCOM_t motors = MOTCOM;
        motors.HARDLIMITS = motors.LIMITS;   // the bench's limits are the profile's
        const MNAMCOM_t names = MNAMCOM;
        const PARKCOM_t park = PARKCOM;
        const WAVECOM_t wave = WAVECOM;
        const auto parity = ANGCOM.PARITY;
        const FILECOM_t files = FILECOM;

        reset_program();

        CTRLCOM = ctrl;
        RUNCOM = mode;
        SCANCOM = scans;
        MOTCOM = motors;
        MNAMCOM = names;
        PARKCOM = park;
        WAVECOM = wave;
        ANGCOM.PARITY = parity;
        FILECOM = files;
        register_family(type, family);
        int32_t ierr = 1;
        READ_MATFILE(ierr);
        ASSERT_EQ(ierr, 0);
        stand_in_for_recentring(found_at_once);
    }

    // Two shells, split at 17 degrees 2theta; the reflections in the order
    // of the test run and how many of them lie in the first shell.
    std::vector<std::array<int, 3>> two_shells(size_t& in_first) {
        DCCOM.SHELL(2, 1) = 17.0f;
        DCCOM.ISHELL(2) = 1;
        DCCOM.SHELL(1, 2) = 17.0f;
        DCCOM.SHELL(2, 2) = 20.0f;
        RUNCOM.RUN_MODE = 0;
        std::vector<std::array<int, 3>> listed;
        in_first = 0;
        for (const std::string& l : dialogue({"DC T", "y", ""})) {
            if (l.size() != 45 || l[4] != ':') continue;
            listed.push_back({std::stoi(l.substr(5, 4)), std::stoi(l.substr(9, 4)), std::stoi(l.substr(13, 4))});
            if (std::stof(l.substr(17, 6)) < 17.0f) ++in_first;
        }
        RUNCOM.RUN_MODE = 1;
        return listed;
    }

    // The warning of a start typed outside the first shell when DONE of
    // LISTED were measured before: it names the reflection that comes next.
    static std::string resume_warning(const std::vector<std::array<int, 3>>& done,
                                      const std::vector<std::array<int, 3>>& listed) {
        char said[96];
        if (done.empty()) {
            std::snprintf(said, sizeof said, " Initial reflection not in shell  1 So starting at beginning of shell  1");
        } else {
            const std::array<int, 3>& next = listed.at(done.size());
            std::snprintf(said, sizeof said, " Initial reflection not in shell  1 So continuing at%4d%4d%4d psi    0.0",
                          next[0], next[1], next[2]);
        }
        return said;
    }

    // The reflections of the records 1 to LAST of RECS (the first is the
    // opening standard).
    static std::vector<std::array<int, 3>> shells_of(const std::vector<Record>& recs, size_t last) {
        std::vector<std::array<int, 3>> out;
        for (size_t i = 1; i <= last; ++i) out.push_back(recs[i].hkl());
        return out;
    }

    std::vector<std::array<int, 3>> measured() const {
        std::vector<std::array<int, 3>> m;
        for (const Record& r : records())
            if (r.standard() == 0) m.push_back(r.hkl());
        return m;
    }

private:
    int moves_ = 0;
    std::function<void()> arm_;
};

// The console line of the reflection with sequence number SEQ.
const std::string* line_of(const Lines& out, int seq) {
    char head[8];
    std::snprintf(head, sizeof head, "%4d:", seq);
    for (const std::string& l : out)
        if (l.size() == 76 && l.compare(0, 5, head) == 0) return &l;
    return nullptr;
}

TEST_F(ShellRun, RecordsStandardsAndPark) {
    const Lines out = run();
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    EXPECT_EQ(FLOWCOM.IFATAL, 0);
    EXPECT_EQ(out.back(), "                              ****END OF DATA****");

    const std::vector<Record> recs = records();
    ASSERT_GE(recs.size(), 12u);
    ASSERT_EQ(recs.size(), scan.scans().size());
    expect_complete(recs);

    // Standards first, then after every 5 records, and at the end of the shell.
    EXPECT_EQ(recs.front().standard(), 1);
    EXPECT_EQ(recs.back().standard(), 1);
    int since = 0;
    for (size_t i = 1; i + 1 < recs.size(); ++i) {
        if (recs[i].standard() == 1) {
            EXPECT_EQ(since, 5) << "standard at record " << i + 1;
            since = 0;
        } else {
            ++since;
        }
    }

    // Every record byte for byte: its numbers as the console line shows
    // them (the setting is on whole motor steps of 0.01 degree), its counts
    // those of its scan.
    for (size_t i = 0; i < recs.size(); ++i) {
        const Record& r = recs[i];
        EXPECT_EQ(r.seq(), static_cast<int>(i) + 1);
        const std::string* l = line_of(out, r.seq());
        ASSERT_NE(l, nullptr) << r.seq();
        // Omega, from the bisecting position, lies half a step off the grid
        // when 2theta is an odd number of steps: it comes from the record,
        // and must agree with the line's two decimals.
        const float omega = std::stof(r.r.substr(39, 10));
        EXPECT_NEAR(omega, std::stof(l->substr(23, 6)), 0.0051f);
        const float a[4] = {std::stof(l->substr(17, 6)), omega, std::stof(l->substr(29, 8)),
                            std::stof(l->substr(37, 8))};
        const RecordedScan& s = scan.scans()[i];
        const float step = (s.angles.back() - s.angles.front()) / static_cast<float>(s.angles.size() - 1);
        EXPECT_EQ(r.r, r_line(r.seq(), {std::stoi(l->substr(5, 4)), std::stoi(l->substr(9, 4)),
                                        std::stoi(l->substr(13, 4))},
                              0.0f, a, static_cast<int>(s.counts.size()), step, 100.0f * step / 1.0f / 0.1f,
                              r.standard(), 'N'));
        EXPECT_EQ(r.s, s_lines(s.counts));
    }

    // The run ends at the park position.
    EXPECT_EQ(ANGCOM.CANGL, (Arr1<float, 4>{{10.0f, 1.0f, 2.0f, 3.0f}}));
    EXPECT_NEAR(model.position(1), 10.0, 1e-6);
    EXPECT_NEAR(model.position(4), 3.0, 1e-6);

    // The ordinary reflections are those the test run lists, in its order.
    std::vector<std::array<int, 3>> measured;
    for (const Record& r : recs)
        if (r.standard() == 0) measured.push_back(r.hkl());
    cancel_pending_input();
    RUNCOM.RUN_MODE = 0;
    const Lines listing = dialogue({"DC T", "y", ""});
    std::vector<std::array<int, 3>> listed;
    for (const std::string& l : listing)
        if (l.size() == 45 && l[4] == ':')
            listed.push_back({std::stoi(l.substr(5, 4)), std::stoi(l.substr(9, 4)), std::stoi(l.substr(13, 4))});
    EXPECT_EQ(measured, listed);

}

TEST_F(ShellRun, PsiSettingsOfEveryReflection) {
    DCCOM.SCAN(12) = 1.0f;
    DCCOM.SCAN(2) = 4.0f;
    DCCOM.SCAN(9) = 10.0f;
    DCCOM.IUSE_STD(1) = 0;
    DCCOM.SHELL(2, 1) = 16.0f;
    run();
    const auto recs = records();
    ASSERT_GE(recs.size(), 4u);
    std::vector<std::string> psi;
    for (size_t i = 0; i < 4; ++i) psi.push_back(recs[i].r.substr(19, 10));
    EXPECT_EQ(psi, (std::vector<std::string>{"  -10.0000", "    0.0000", "   10.0000", "   20.0000"}));
    EXPECT_EQ(recs[0].hkl(), recs[3].hkl());

    // Fewer than one psi setting: no run.
    DCCOM.SCAN(2) = 0.0f;
    EXPECT_EQ(type("DC S"), (Lines{" Psi scans need at least one psi setting: no data collection"}));
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
}

TEST_F(ShellRun, AHaltLeavesCompleteRecords) {
    // The halt icon pressed while the circles move to the ninth setting.
    halt_at_move(9);
    const Lines out = run();
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    EXPECT_EQ(FLOWCOM.IFATAL, 1);
    EXPECT_EQ(std::count(out.begin(), out.end(), "                              ****END OF DATA****"), 0);
    const auto recs = records();
    EXPECT_GT(recs.size(), 2u);
    EXPECT_EQ(recs.size(), scan.scans().size()) << "every scan made is recorded";
    expect_complete(recs);
    EXPECT_NE(ANGCOM.CANGL(1), 10.0f) << "no park after a halt";
}

// A run started again on the data file of an interrupted one numbers its
// records on from the file's last, so no number is in the file twice.
TEST_F(ShellRun, ARunAppendedToAFileNumbersOn) {
    halt_at_move(9);
    run();
    ASSERT_EQ(FLOWCOM.IFATAL, 1);
    const size_t before = records().size();
    ASSERT_GE(before, 2u);
    FLOWCOM.IFATAL = 0;
    const Lines out = run();
    EXPECT_EQ(out.back(), "                              ****END OF DATA****");
    const auto recs = records();
    ASSERT_GT(recs.size(), before);
    for (size_t i = 0; i < recs.size(); ++i) EXPECT_EQ(recs[i].seq(), static_cast<int>(i) + 1) << i;
    EXPECT_NE(line_of(out, static_cast<int>(before) + 1), nullptr) << "the console shows the same numbers";

    // The test run lists from 1: it writes nothing to the file.
    RUNCOM.RUN_MODE = 0;
    const Lines listing = dialogue({"DC T", "y", ""});
    EXPECT_NE(std::find_if(listing.begin(), listing.end(),
                           [](const std::string& l) { return l.rfind("   1:", 0) == 0; }),
              listing.end());
}

// A stop in the standards (at the start, at their interval, at the end of
// the first of two shells): the report names the reflection that comes
// next, not the standard, and a run resumed from it, or from the standard's
// indices, goes on where the first one stopped: every reflection once.
TEST_F(ShellRun, AResumeAfterAStopInTheStandardsGoesOn) {
    size_t in_first = 0;
    const std::vector<std::array<int, 3>> listed = two_shells(in_first);
    ASSERT_GT(in_first, 5u);
    ASSERT_GT(listed.size(), in_first);
    // Standards at the start, after every 5 reflections, and at the end of a
    // shell when not measured just before.
    const int end_of_first = 1 + static_cast<int>(in_first / 5) + (in_first % 5 != 0 ? 1 : 0);

    int file = 0;
    for (int stop_at : {1, 2, end_of_first}) {
        for (bool typed_standard : {false, true}) {
            SCOPED_TRACE("stop in standards " + std::to_string(stop_at) + (typed_standard ? ", 2 0 0 typed" : ""));
            data_name("resume" + std::to_string(++file) + ".rfl");
            halt_at_standard(stop_at);
            const Lines out = run();
            ASSERT_EQ(FLOWCOM.IFATAL, 1);
            FLOWCOM.IFATAL = 0;

            // The next reflection is the one after the last written.
            const std::vector<std::array<int, 3>> done = measured();
            ASSERT_LT(done.size(), listed.size());
            const auto stop = std::find_if(out.begin(), out.end(), [](const std::string& l) {
                return l.rfind(" Data collection stopped", 0) == 0;
            });
            ASSERT_NE(stop, out.end());
            const std::array<int, 3>& next = listed[done.size()];
            char want[32];
            std::snprintf(want, sizeof want, " next:%4d%4d%4d", next[0], next[1], next[2]);
            EXPECT_NE(stop->find(want), std::string::npos) << *stop;

            const std::string answer = typed_standard ? "2 0 0" : std::to_string(next[0]) + " " +
                                                                      std::to_string(next[1]) + " " +
                                                                      std::to_string(next[2]);
            const Lines again = run(answer);
            EXPECT_EQ(again.back(), "                              ****END OF DATA****");
            if (typed_standard) {
                const std::string said = resume_warning(done, listed);
                EXPECT_NE(std::find(again.begin(), again.end(), said), again.end());
            }
            EXPECT_EQ(measured(), listed);
        }
    }
}

// After a restart the data file is all that is left of an interrupted run:
// the standard's indices typed as the first reflection go on after the
// file's last reflection, as within one run of the program, and every
// reflection is in the file once.
TEST_F(ShellRun, AResumeAfterARestartGoesOnAfterTheFilesLastReflection) {
    size_t in_first = 0;
    const std::vector<std::array<int, 3>> listed = two_shells(in_first);
    ASSERT_GT(in_first, 5u);
    const int end_of_first = 1 + static_cast<int>(in_first / 5) + (in_first % 5 != 0 ? 1 : 0);

    int file = 0;
    for (int stop_at : {1, 2, end_of_first}) {
        SCOPED_TRACE("stop in standards " + std::to_string(stop_at));
        data_name("restart" + std::to_string(++file) + ".rfl");
        halt_at_standard(stop_at);
        run();
        ASSERT_EQ(FLOWCOM.IFATAL, 1);
        const std::vector<std::array<int, 3>> done = measured();
        ASSERT_LT(done.size(), listed.size());

        restart();
        const Lines again = run("2 0 0");
        EXPECT_EQ(again.back(), "                              ****END OF DATA****");
        const std::string said = resume_warning(done, listed);
        EXPECT_NE(std::find(again.begin(), again.end(), said), again.end()) << said;
        EXPECT_EQ(measured(), listed);
    }
}

// After a restart the records of other collections appended to the data file
// after the last one of the shells (DC I of an earlier or a later reflection,
// DC L), and a last record cut in its counts, leave the resume where the
// shells stopped: every reflection of the shells is in the file once whole.
// Before, the resume went on after the other collection's reflection (all
// between measured twice, or skipped), and after the cut record (never
// measured again).
TEST_F(ShellRun, AResumeAfterARestartGoesOnAfterTheShellsLastWholeRecord) {
    size_t in_first = 0;
    const std::vector<std::array<int, 3>> listed = two_shells(in_first);
    ASSERT_GT(in_first, 5u);
    const auto indices = [](const std::array<int, 3>& h) {
        return std::to_string(h[0]) + " " + std::to_string(h[1]) + " " + std::to_string(h[2]);
    };
    struct Case {
        const char* what;
        std::function<void(size_t done)> append;
        bool cut = false;   // the last record left incomplete
    };
    const Case cases[] = {
        {"DC I of an earlier reflection", [&](size_t) { dialogue({"DC I", "y", indices(listed[0]), ""}); }},
        {"DC I of a later reflection", [&](size_t done) { dialogue({"DC I", "y", indices(listed[done + 3]), ""}); }},
        {"DC L of a later reflection",
         [&](size_t done) {
             const std::array<int, 3>& h = listed[done + 5];
             LISTCOM.NREFLN = 1;
             put_list_entry(1, static_cast<float>(h[0]), static_cast<float>(h[1]), static_cast<float>(h[2]), 0, 0,
                            0, 0, 0, 1);
             dialogue({"DC L", "y", "n"});
         }},
        {"the last count line cut to 2 counts",
         [&](size_t) {
             Lines lines = data_file();
             const auto last_r = std::find_if(lines.rbegin(), lines.rend(),
                                              [](const std::string& l) { return l[0] == 'R'; });
             const auto first_s = last_r.base();
             first_s->resize(17);
             lines.erase(first_s + 1, lines.end());
             std::string text;
             for (const std::string& l : lines) text += l + "\n";
             spit(data_path(), text);
         },
         true},
    };
    int file = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        data_name("others" + std::to_string(++file) + ".rfl");
        // Stopped as the circles move to the fourth reflection, after the
        // opening standard and three reflections.
        halt_after_records(4);
        run();
        ASSERT_EQ(FLOWCOM.IFATAL, 1);
        FLOWCOM.IFATAL = 0;
        const std::vector<Record> before = records();
        ASSERT_EQ(before.size(), 4u);
        ASSERT_EQ(before.back().standard(), 0);
        c.append(3);
        const size_t appended = records().size();

        restart();
        const Lines again = run("2 0 0");
        EXPECT_EQ(again.back(), "                              ****END OF DATA****");
        const std::vector<Record> recs = records();
        std::vector<std::array<int, 3>> shells;
        for (size_t i = 0; i < recs.size(); ++i) {
            const bool whole = static_cast<int>(recs[i].counts.size()) == recs[i].points();
            if ((i < before.size() || i >= appended) && whole && recs[i].standard() == 0) shells.push_back(recs[i].hkl());
        }
        EXPECT_EQ(shells, listed);

        const bool cut = c.cut;
        // The console names where the run goes on, the record it goes on
        // after and the record left incomplete.
        const size_t last = cut ? 2 : 3;
        const auto has = [&](const std::string& l) { return std::find(again.begin(), again.end(), l) != again.end(); };
        EXPECT_TRUE(has(resume_warning(shells_of(before, last), listed))) << ::testing::PrintToString(again);
        char after[96];
        std::snprintf(after, sizeof after, " Going on after record%6d (%4d%4d%4d psi    0.0) of the data file",
                      before[last].seq(), before[last].hkl()[0], before[last].hkl()[1], before[last].hkl()[2]);
        EXPECT_TRUE(has(after)) << after;
        char incomplete[96];
        std::snprintf(incomplete, sizeof incomplete, " Record%6d (%4d%4d%4d psi    0.0) is incomplete: it stays in the file",
                      before[3].seq(), before[3].hkl()[0], before[3].hkl()[1], before[3].hkl()[2]);
        EXPECT_EQ(has(incomplete), cut);
        EXPECT_EQ(has(" and is not counted as measured"), cut);
    }
}

// Without a data file nothing measured would be kept: before anything moves
// the operator is asked whether to go on without saving, No by default.
TEST_F(ShellRun, WithoutADataFileAskedFirst) {
    FILECOM.DATAFILE_OPEN = 0;
    model.clear_log();
    type("DC S");
    Lines out = type("y");
    EXPECT_EQ(out, (Lines{" No data file is chosen (SET DATF chooses one): the data would not be saved."}));
    EXPECT_EQ(win().prompt, "Collect without saving the data <Y/N><N>?");
    out = type("");
    EXPECT_EQ(out, (Lines{" No data collected: choose a data file with SET DATF"}));
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    EXPECT_TRUE(scan.scans().empty());
    EXPECT_TRUE(ops().empty()) << "nothing moved";

    dialogue({"DC S", "y"});
    type("y");
    EXPECT_EQ(win().prompt, "Input indices of first reflection:");
    out = type("");
    EXPECT_EQ(out.back(), "                              ****END OF DATA****");
    EXPECT_FALSE(scan.scans().empty());
    EXPECT_FALSE(std::filesystem::exists(data_path()));
}

TEST_F(ShellRun, AFileThatCannotBeWrittenEndsTheRun) {
    struct Case {
        const char* what;
        std::function<void()> spoil;
        std::string warning;
    };
    const Case cases[] = {
        {"full disk",
         [] {
             FILECOM.DATA_DIR = "/dev/";
             FILECOM.LEN_DATA_DIR = 5;
             data_name("full");
         },
         "ERROR WRITING DATA FILE: full"},
        {"not a file",
         [this] {
             FILECOM.DATA_DIR = env.dir();
             FILECOM.LEN_DATA_DIR = static_cast<int32_t>(FILECOM.DATA_DIR.size());
             data_name("run.rfl");
             std::filesystem::create_directory(data_path());
         },
         "UNABLE TO OPEN DATA FILE: run.rfl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.spoil();
        scan.clear();
        const Lines out = run();
        EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
        // The first scan, a standard's, cannot be stored: the run ends there.
        EXPECT_EQ(scan.scans().size(), 1u);
        EXPECT_EQ(Lines(out.end() - 2, out.end()), warning(c.warning));
        EXPECT_NE(ANGCOM.CANGL(1), 10.0f) << "no park";
    }
}

// A run of one psi setting a reflection, stopped, and resumed after a
// restart with three: the walk is no longer the one the run stopped in, so
// the run starts at the beginning and measures every setting of the new
// series that the data file lacks: the other settings within reach of the
// reflections measured before, none of their psi 0 again.
// Before, the run went on at the reflection it stopped after: the psi 10 of
// the reflections before it were never measured.
TEST_F(ShellRun, AResumeWithAnotherPsiSeriesMeasuresEverySettingTheFileLacks) {
    halt_after_records(4);
    run();
    ASSERT_EQ(FLOWCOM.IFATAL, 1);
    const std::vector<std::array<int, 3>> before = measured();
    ASSERT_EQ(before.size(), 3u);
    ASSERT_EQ(before.back(), (std::array<int, 3>{2, 2, 0}));
    restart();
    DCCOM.SCAN(12) = 1.0f;
    DCCOM.SCAN(2) = 3.0f;
    DCCOM.SCAN(9) = 10.0f;
    const Lines again = run("2 0 0");
    const auto has = [&](const std::string& l) { return std::find(again.begin(), again.end(), l) != again.end(); };
    EXPECT_TRUE(has(" Initial reflection not in shell  1 So starting at beginning of shell  1"))
        << ::testing::PrintToString(again);
    EXPECT_TRUE(has(" One of the shells, ranges, order, psi series, cell, wavelength or matrix"));
    EXPECT_TRUE(has(" changed since DC S stopped:"));
    EXPECT_TRUE(has(" the settings the data file holds whole are not measured again"));
    std::vector<std::pair<std::array<int, 3>, std::string>> settings;
    for (const Record& r : records())
        if (r.standard() == 0) settings.push_back({r.hkl(), r.r.substr(19, 10)});
    std::sort(settings.begin(), settings.end());
    EXPECT_EQ(std::adjacent_find(settings.begin(), settings.end()), settings.end()) << "a setting measured twice";
    size_t other_psi = 0;
    for (const std::array<int, 3>& h : before) {
        EXPECT_TRUE(std::binary_search(settings.begin(), settings.end(), std::make_pair(h, std::string("    0.0000"))));
        for (const char* psi : {"  -10.0000", "   10.0000"})
            other_psi += std::binary_search(settings.begin(), settings.end(), std::make_pair(h, std::string(psi)));
    }
    EXPECT_GT(other_psi, 0u) << "no new setting of the reflections measured before";
}

// A progress file that cannot be written is named once and the run goes on:
// the data are what counts, and a resume then reads the data file's records.
TEST_F(ShellRun, AProgressFileThatCannotBeWrittenIsNamedOnce) {
    std::filesystem::create_directory(data_path() + ".dcs");
    const Lines out = run();
    EXPECT_EQ(out.back(), "                              ****END OF DATA****");
    const Lines named = warning("UNABLE TO WRITE PROGRESS FILE: run.rfl.dcs");
    size_t times = 0;
    for (auto it = out.begin(); (it = std::search(it, out.end(), named.begin(), named.end())) != out.end(); ++it) ++times;
    EXPECT_EQ(times, 1u);
    expect_complete(records());
}

}  // namespace
}  // namespace kelvor::test
