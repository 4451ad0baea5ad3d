// DC S resumed against the simulators of two controller families.  A run
// with three psi settings a reflection stopped after the first setting of a
// reflection and resumed, in the same run of the program or after the
// program was started again (all that a kill leaves behind is the data file
// and DC S's progress file), measures every setting once.  Before, the
// resume after a restart went on with the next reflection (the rest of the
// series lost) and the one in the same run measured the stopped reflection
// again whole (its first setting twice).
#include <algorithm>
#include <cmath>
#include <utility>
#include <filesystem>
#include <map>
#include <optional>

#include "datacollection/Datacol_common.h"
#include "datacollection/Datacol_resume.h"
#include "datacollection/Datacol_scan.h"
#include "instrument/faults_real/faults_fixture.h"
#include "state/reset.h"
#include "support/files.h"

namespace kelvor::test {
namespace {

// A reflection's indices and its psi as the record holds it.
using Setting = std::pair<std::array<int, 3>, std::string>;

class ResumeOnSim : public ::testing::TestWithParam<Rig> {
protected:
    ResumeOnSim() : rig(GetParam()) {}

    // The rig's collection into FILE, each reflection at psi -10, 0 and 10
    // (PSI 3) or at psi 0 alone (PSI 1).
    void set_up(const std::string& file, int psi = 3) {
        rig.set_up_collection();
        DCCOM.SCAN(12) = psi == 1 ? 0.0f : 1.0f;
        DCCOM.SCAN(2) = static_cast<float>(psi);
        DCCOM.SCAN(9) = 10.0f;
        set_data_file(rig.env.dir(), file);
    }

    // The program started again: everything it kept is gone but its folders,
    // the profile is read and the controller woken again, the collection set
    // up again.
    void restart(const std::string& file, int psi = 3) {
        CLOSE_COMMPORT();
        rig.reply_wait.reset();
        const FILECOM_t folders = FILECOM;
        reset_program();
        FILECOM = folders;
        if (!rig.smc()) rig.reply_wait.emplace(FaultRig::REPLY_WAIT_MS);
        rig.start_instrument();
        set_up(file, psi);
    }

    Lines dialogue(const std::vector<std::string>& lines) {
        Lines all;
        for (const std::string& l : lines) {
            const Lines out = type_line_clearing_fatal(rig.win(), l, rig.fatal);
            all.insert(all.end(), out.begin(), out.end());
        }
        return all;
    }
    Lines collect(const std::string& start) { return dialogue({"DC S", "y", start}); }

    std::vector<Setting> settings(const std::string& file) const {
        std::vector<Setting> out;
        for (const DataRecord& r : data_records(rig.env.file_lines(file))) {
            EXPECT_EQ(static_cast<int>(r.counts.size()), r.points()) << r.r;
            if (r.standard() == 0) out.push_back({r.hkl(), r.r.substr(19, 10)});
        }
        return out;
    }

    // The collection of FILE with one standard, (1 1 0), found where it is
    // calculated; AGAIN: after a restart.
    void with_standard(const std::string& file, bool again) {
        if (again) restart(file, 1);
        else set_up(file, 1);
        stand_in_for_recentring(found_at_once);
        DCCOM.IHKSTD(1, 1) = 1;
        DCCOM.IHKSTD(2, 1) = 1;
        DCCOM.IHKSTD(3, 1) = 0;
        DCCOM.IUSE_STD(1) = 1;
        DCCOM.NSTD = 1;
    }
    int standards(const std::string& file) const {
        int n = 0;
        for (const DataRecord& r : data_records(rig.env.file_lines(file))) n += r.standard() != 0;
        return n;
    }
    static void found_at_once(int32_t& IERR) { IERR = 0; }

    const std::string end_of_data = "                              ****END OF DATA****";
    static constexpr const char* WALK_CHANGED =
        " One of the shells, ranges, order, psi series, cell, wavelength or matrix";
    static constexpr const char* NOT_AGAIN = " the settings the data file holds whole are not measured again";

    FaultRig rig;
};

std::string hkl_text(const std::array<int, 3>& h) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%4d%4d%4d", h[0], h[1], h[2]);
    return buf;
}

TEST_P(ResumeOnSim, APsiSeriesStoppedAfterItsFirstSettingIsFinishedOnce) {
    rig.start_instrument();
    set_up("whole.rfl");
    const Lines whole_run = collect("");
    ASSERT_EQ(whole_run.back(), "                              ****END OF DATA****");
    const std::vector<Setting> whole = settings("whole.rfl");
    // The first setting of a reflection after the first one, with two more
    // settings of it to come.
    size_t k = 1;
    while (k + 2 < whole.size() && !(whole[k].first != whole[k - 1].first && whole[k + 2].first == whole[k].first))
        ++k;
    ASSERT_LT(k + 2, whole.size()) << "no reflection at three psi settings";
    const std::string said = " Initial reflection not in shell  1 So continuing at" + hkl_text(whole[k + 1].first) +
                             " psi    0.0";

    for (const bool started_again : {false, true}) {
        SCOPED_TRACE(started_again ? "program started again" : "same run of the program");
        const std::string file = started_again ? "restart.rfl" : "halt.rfl";
        set_up(file);
        // The halt as the circles move on from the first setting.
        rig.win().halt_when = [&] { return settings(file).size() == k + 1; };
        collect("");
        ASSERT_EQ(rig.fatal, 1);
        ASSERT_EQ(settings(file).size(), k + 1);
        ASSERT_EQ(settings(file).back().second, "  -10.0000");

        if (started_again) restart(file);
        const Lines again = collect("99 99 99");
        EXPECT_EQ(again.back(), "                              ****END OF DATA****");
        EXPECT_NE(std::find(again.begin(), again.end(), said), again.end()) << said;
        if (started_again) {
            // The data file names the record the run goes on after.
            const int seq = data_records(rig.env.file_lines(file)).at(k).seq();
            char after[96];
            std::snprintf(after, sizeof after, " Going on after record%6d (%s psi  -10.0) of the data file", seq,
                          hkl_text(whole[k].first).c_str());
            EXPECT_NE(std::find(again.begin(), again.end(), std::string(after)), again.end()) << after;
        }
        EXPECT_EQ(settings(file), whole);
    }
}

// The rig's walk: its reflections in the order DC S measures them.
using Walk = std::vector<std::array<int, 3>>;

std::string indices(const std::array<int, 3>& h) {
    return std::to_string(h[0]) + " " + std::to_string(h[1]) + " " + std::to_string(h[2]);
}

// What a kill leaves of DC S's progress file.
enum class Progress { kept, removed, garbled, names_another_record, one_behind };

// DC S stopped, records of other collections before or after its own, the
// program started again, and DC S typed 99 99 99: the run goes on right
// after its last setting where its progress file was kept, and never after
// it where the file was lost, garbled or names a record the data file does
// not hold (a progress one setting behind, as a kill between the record and
// the progress leaves it, measures that setting again).  Before, the resume
// went on after the other collections' records: after DC L of the walk's
// last reflection it ended at once with END OF DATA, after DC P of a later
// reflection, DC L of three later ones, or a DC I or DC L record at the
// file's head the settings between were never measured, and after DC L of
// earlier reflections or DC I of the walk's first two those after them were
// measured twice.
TEST_P(ResumeOnSim, AResumeGoesOnWhereDcSStoppedWhateverElseTheFileHolds) {
    rig.start_instrument();
    // Every setting of the walk as an uninterrupted run records it: at psi
    // -10, 0 and 10 where they can be reached (the first two reflections at
    // psi 0 alone), and with one psi setting at psi 0.
    std::map<int, std::vector<Setting>> whole;
    set_up("whole.rfl", 3);
    ASSERT_EQ(collect("").back(), "                              ****END OF DATA****");
    whole[3] = settings("whole.rfl");
    Walk walk;
    for (const Setting& st : whole[3])
        if (st.second == "    0.0000") {
            walk.push_back(st.first);
            whole[1].push_back(st);
        }
    ASSERT_EQ(walk.size(), 7u);
    ASSERT_EQ(whole[3].size(), 17u);

    const auto list_collection = [&](const Walk& hkls) {
        LISTCOM.NREFLN = static_cast<int32_t>(hkls.size());
        for (size_t i = 0; i < hkls.size(); ++i)
            put_list_entry(static_cast<int>(i) + 1, static_cast<float>(hkls[i][0]), static_cast<float>(hkls[i][1]),
                           static_cast<float>(hkls[i][2]), 0, 0, 0, 0, 0, 1);
        dialogue({"DC L", "y", "n"});
    };
    const auto single = [&](const Walk& hkls) {
        std::vector<std::string> lines{"DC I", "y"};
        for (const auto& h : hkls) lines.push_back(indices(h));
        lines.push_back("");
        dialogue(lines);
    };
    const auto psi_series = [&](const std::array<int, 3>& h) { dialogue({"DC P", "y", "-10 10 10", indices(h), ""}); };

    struct Case {
        const char* what;
        int psi;                                   // settings a reflection
        std::function<void()> head;                // another collection's records before DC S's
        size_t cut;                                // DC S's settings in the file at its stop
        std::function<void()> tail;                // another collection's records after them
        Progress progress = Progress::kept;
    };
    const std::function<void()> none;
    const Case cases[] = {
        {"DC L of the walk's last reflection", 3, none, 4, [&] { list_collection({walk.back()}); }},
        {"DC L of an earlier reflection", 3, none, 6, [&] { list_collection({walk[2]}); }},
        {"DC P of a later reflection", 3, none, 4, [&] { psi_series(walk[4]); }},
        {"DC L of three walk-consecutive reflections", 1, none, 5, [&] { list_collection({walk[0], walk[1], walk[2]}); }},
        {"two DC I of the walk's first two", 1, none, 5, [&] { single({walk[0], walk[1]}); }},
        {"DC I at the head, DC S cut before its second record", 1, [&] { single({walk[3]}); }, 1, none},
        {"DC L at the head, DC S cut before its second record, the progress file garbled", 1,
         [&] { list_collection({walk[3]}); }, 1, none, Progress::garbled},
        {"DC L of three later reflections, no progress file", 1, none, 3,
         [&] { list_collection({walk[4], walk[5], walk[6]}); }, Progress::removed},
        {"DC L of three later reflections, the progress naming a record not in the file", 1, none, 3,
         [&] { list_collection({walk[4], walk[5], walk[6]}); }, Progress::names_another_record},
        {"a kill between the record and the progress", 1, none, 4, none, Progress::one_behind},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = "others" + std::to_string(++n) + ".rfl";
        const std::filesystem::path progress = rig.env.tmp().path() / (file + ".dcs");
        set_up(file, c.psi);
        if (c.head) c.head();
        const size_t head = settings(file).size();
        // DC S numbers its records on from the file's last.
        const int last = head == 0 ? 0 : data_records(rig.env.file_lines(file)).back().seq();
        std::string behind;
        dialogue({"DC S", "y"});
        rig.win().halt_when = [&] {
            const size_t done = static_cast<size_t>(DCCOM.ISEQ - 1 - last);
            if (done + 1 == c.cut && behind.empty()) behind = slurp(progress);
            return done == c.cut;
        };
        dialogue({""});
        ASSERT_EQ(rig.fatal, 1);
        ASSERT_EQ(settings(file).size(), head + c.cut);
        if (c.tail) c.tail();
        const size_t tail = settings(file).size();
        switch (c.progress) {
            case Progress::kept: break;
            case Progress::removed: std::filesystem::remove(progress); break;
            case Progress::garbled: spit(progress, "DC S PROGRESS\nDATA FILE " + file + "\nSHELL  one\n"); break;
            case Progress::names_another_record: {
                std::string text = slurp(progress);
                const size_t at = text.find("RECORD");
                if (at == std::string::npos) {
                    ADD_FAILURE() << "no progress file";
                    continue;
                }
                text.replace(at, 13, "RECORD    999");
                spit(progress, text);
                break;
            }
            case Progress::one_behind: spit(progress, behind); break;
        }

        restart(file, c.psi);
        // The first case goes on to the end; the others are stopped after two
        // settings, which show where the run went on.
        const bool to_the_end = &c == &cases[0];
        dialogue({"DC S", "y"});
        const int before = data_records(rig.env.file_lines(file)).back().seq();
        if (!to_the_end) rig.win().halt_when = [&] { return DCCOM.ISEQ - 1 - before == 2; };
        const Lines again = dialogue({"99 99 99"});
        rig.win().halt_when = nullptr;
        if (to_the_end) {
            EXPECT_EQ(again.back(), "                              ****END OF DATA****");
        }

        std::vector<Setting> own;
        const std::vector<Setting> all = settings(file);
        for (size_t i = 0; i < all.size(); ++i)
            if ((i >= head && i < head + c.cut) || i >= tail) own.push_back(all[i]);
        const std::vector<Setting>& expected = whole[c.psi];
        EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + static_cast<long>(c.cut), own.begin()));
        if (own.size() <= c.cut) {
            ADD_FAILURE() << "nothing measured after the resume: " << ::testing::PrintToString(again);
            continue;
        }
        // Where the run went on: at the setting after its stop where the
        // progress file was kept, one before it after a kill between the
        // record and the progress, and never after it.
        const std::vector<Setting> resumed(own.begin() + static_cast<long>(c.cut), own.end());
        const size_t at = static_cast<size_t>(std::find(expected.begin(), expected.end(), resumed[0]) - expected.begin());
        EXPECT_TRUE(at + resumed.size() <= expected.size() &&
                    std::equal(resumed.begin(), resumed.end(), expected.begin() + static_cast<long>(at)))
            << ::testing::PrintToString(resumed);
        EXPECT_LE(at, c.cut);
        if (c.progress == Progress::kept) {
            EXPECT_EQ(at, c.cut);
        }
        if (c.progress == Progress::one_behind) {
            EXPECT_EQ(at, c.cut - 1);
        }
        if (to_the_end) {
            EXPECT_EQ(at + resumed.size(), expected.size());
        }

        const auto has = [&](const std::string& l) { return std::find(again.begin(), again.end(), l) != again.end(); };
        if (c.progress == Progress::kept) {
            EXPECT_TRUE(has(" Initial reflection not in shell  1 So continuing at" + hkl_text(expected[at].first) +
                            " psi" + expected[at].second.substr(0, 7)));
        }
        if (c.progress == Progress::garbled) {
            EXPECT_TRUE(has(" DC S's progress file cannot be read: the data file's records are read instead"));
        }
        if (c.progress == Progress::names_another_record) {
            EXPECT_NE(std::find_if(again.begin(), again.end(),
                                   [](const std::string& l) { return l.rfind(" DC S's progress names record   999 (", 0) == 0; }),
                      again.end());
        }
    }
}

// A resume after a finished run says that nothing is left, and neither
// measures nor ends as a finished run; a last record whose numbers cannot
// be read is named by its line.  Before, the first went on to the end of
// data and printed END OF DATA, the others named "Record 0 (0 0 0 psi 0.0)".
TEST_P(ResumeOnSim, AResumeSaysPlainlyWhatItCannotGoOnFrom) {
    rig.start_instrument();
    const auto has = [](const Lines& out, const std::string& l) { return std::find(out.begin(), out.end(), l) != out.end(); };
    const auto names_numbers = [](const Lines& out) {
        return std::any_of(out.begin(), out.end(), [](const std::string& l) { return l.rfind(" Record", 0) == 0; });
    };
    const std::string end_of_data = "                              ****END OF DATA****";
    const std::string not_in_shell = " Initial reflection not in shell  1";

    set_up("done.rfl", 1);
    ASSERT_EQ(collect("").back(), end_of_data);
    const std::vector<Setting> whole = settings("done.rfl");
    ASSERT_EQ(whole.size(), 7u);
    for (const bool started_again : {false, true}) {
        SCOPED_TRACE(started_again ? "program started again" : "same run of the program");
        if (started_again) restart("done.rfl", 1);
        const Lines again = collect("99 99 99");
        EXPECT_TRUE(has(again, not_in_shell + " So nothing left to measure after record 7")) << ::testing::PrintToString(again);
        EXPECT_FALSE(has(again, end_of_data));
        EXPECT_EQ(settings("done.rfl"), whole);
    }

    // The last R line cut within its first 14 bytes, its counts lost.
    set_up("cut.rfl", 1);
    dialogue({"DC S", "y"});
    rig.win().halt_when = [&] { return DCCOM.ISEQ == 4; };
    dialogue({""});
    ASSERT_EQ(rig.fatal, 1);
    Lines lines = rig.env.file_lines("cut.rfl");
    while (lines.back()[0] != 'R') lines.pop_back();
    lines.back().resize(14);
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    spit(rig.env.tmp().path() / "cut.rfl", text);
    restart("cut.rfl", 1);
    Lines again = collect("99 99 99");
    EXPECT_TRUE(has(again, " The last record's line is cut short: it stays in the file")) << ::testing::PrintToString(again);
    EXPECT_TRUE(has(again, " and is not counted as measured"));
    EXPECT_FALSE(names_numbers(again)) << ::testing::PrintToString(again);
    EXPECT_TRUE(has(again, not_in_shell + " So continuing at" + hkl_text(whole[2].first) + " psi    0.0"));
    EXPECT_EQ(again.back(), end_of_data);
    std::vector<Setting> measured;
    for (const DataRecord& r : data_records(rig.env.file_lines("cut.rfl")))
        if (r.r.size() == 98) measured.push_back({r.hkl(), r.r.substr(19, 10)});
    EXPECT_EQ(measured, whole);

    // A file of other text, one of its lines an R line of no numbers.
    spit(rig.env.tmp().path() / "garbage.rfl", "not a data file\nR" + std::string(97, '#') + "\n%%%\n");
    restart("garbage.rfl", 1);
    again = collect("99 99 99");
    EXPECT_TRUE(has(again, " The last record's line cannot be read: it stays in the file")) << ::testing::PrintToString(again);
    EXPECT_FALSE(names_numbers(again)) << ::testing::PrintToString(again);
    EXPECT_TRUE(has(again, not_in_shell + " So starting at beginning of shell  1"));
    EXPECT_TRUE(has(again, " The data file's records do not show where DC S stopped"));
    EXPECT_EQ(again.back(), end_of_data);
}

// The walk set otherwise between the stop and a restart: the order of the
// indices reversed, the l range widened to negative l, the psi series of
// one setting made three.  The resume measures every setting of the walk
// now set that the data file does not hold whole, and none it holds again.
// Before, the run went on after the old point in the new walk: the
// reflections the new walk puts before it were never measured.
TEST_P(ResumeOnSim, AWalkChangedSinceTheStopLeavesNoSettingOut) {
    rig.start_instrument();
    struct Case {
        const char* what;
        int psi_before, psi_after;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"order reversed", 3, 3,
         [] {
             Arr1<int32_t, 3>& o = DCCOM.IORDER;
             std::swap(o(1), o(3));
         }},
        {"l range widened", 3, 3, [] { DCCOM.HKLR(5) = -1; }},
        {"psi series of one setting made three", 1, 3, [] {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string whole_file = "whole" + std::to_string(++n) + ".rfl";
        const std::string file = "changed" + std::to_string(n) + ".rfl";
        set_up(whole_file, c.psi_after);
        c.change();
        ASSERT_EQ(collect("").back(), "                              ****END OF DATA****");
        std::vector<Setting> whole = settings(whole_file);

        set_up(file, c.psi_before);
        rig.win().halt_when = [&] { return settings(file).size() == 5; };
        collect("");
        ASSERT_EQ(rig.fatal, 1);
        restart(file, c.psi_after);
        c.change();
        const Lines again = collect("99 99 99");
        EXPECT_EQ(again.back(), "                              ****END OF DATA****");
        EXPECT_NE(std::find(again.begin(), again.end(), WALK_CHANGED), again.end())
            << ::testing::PrintToString(again);

        // Every setting of the new walk once; the old walk's others stay.
        std::vector<Setting> got = settings(file);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(std::adjacent_find(got.begin(), got.end()), got.end()) << "a setting measured twice";
        std::sort(whole.begin(), whole.end());
        EXPECT_TRUE(std::includes(got.begin(), got.end(), whole.begin(), whole.end()))
            << ::testing::PrintToString(got) << " lacks some of " << ::testing::PrintToString(whole);
    }
}

// Within one run of the program the data file is cut back by four records
// (as an operator removes bad ones), or moved away so that a new one is
// made: the resume goes on after the file's last whole record of the run,
// or from the beginning.  Before, it went on after the record the run had
// last written, which the file no longer held, and named it.
TEST_P(ResumeOnSim, AResumeInTheSameRunChecksTheDataFile) {
    rig.start_instrument();
    set_up("whole.rfl");
    ASSERT_EQ(collect("").back(), "                              ****END OF DATA****");
    const std::vector<Setting> whole = settings("whole.rfl");
    ASSERT_GT(whole.size(), 9u);

    for (const bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "moved away, made anew" : "cut back by four records");
        const std::string file = moved ? "moved.rfl" : "cut.rfl";
        const std::filesystem::path path = rig.env.tmp().path() / file;
        set_up(file);
        rig.win().halt_when = [&] { return settings(file).size() == 9; };
        collect("");
        ASSERT_EQ(rig.fatal, 1);
        const std::vector<DataRecord> records = data_records(rig.env.file_lines(file));
        ASSERT_EQ(records.size(), 9u);
        const int last_seq = records.back().seq();
        std::string kept_name;
        if (moved) {
            std::filesystem::rename(path, rig.env.tmp().path() / (file + ".old"));
            set_data_file(rig.env.dir(), file);
        } else {
            // The lines up to the fourth record from the end.
            Lines lines = rig.env.file_lines(file);
            int r_lines = 0;
            size_t keep = lines.size();
            while (r_lines < 4) {
                --keep;
                if (!lines[keep].empty() && lines[keep][0] == 'R') ++r_lines;
            }
            lines.resize(keep);
            std::string text;
            for (const std::string& l : lines) text += l + "\n";
            spit(path, text);
            char name[96];
            std::snprintf(name, sizeof name, " Going on after record%6d (%s psi%s) of the data file", records[4].seq(),
                          hkl_text(records[4].hkl()).c_str(), records[4].r.substr(19, 10).substr(0, 7).c_str());
            kept_name = name;
        }
        const Lines again = collect("99 99 99");
        EXPECT_EQ(again.back(), "                              ****END OF DATA****");
        char stopped[64];
        std::snprintf(stopped, sizeof stopped, " DC S stopped after record%6d (", last_seq);
        EXPECT_NE(std::find_if(again.begin(), again.end(),
                               [&](const std::string& l) { return l.rfind(stopped, 0) == 0; }),
                  again.end())
            << ::testing::PrintToString(again);
        if (moved) {
            EXPECT_NE(std::find(again.begin(), again.end(), " The data file's records do not show where DC S stopped"),
                      again.end());
        } else {
            EXPECT_NE(std::find(again.begin(), again.end(), kept_name), again.end()) << kept_name;
        }
        EXPECT_EQ(settings(file), whole);
    }
}

// The progress file cannot be replaced after a few settings (the names of
// its temporary files all taken), the run goes on and is stopped, and the
// program is started again: the resume reads the records, and measures
// nothing the file holds again.  Before, the stale progress file was taken
// and the settings after it were measured twice.
TEST_P(ResumeOnSim, AProgressFileThatCannotBeReplacedIsNotTrusted) {
    rig.start_instrument();
    set_up("whole.rfl");
    ASSERT_EQ(collect("").back(), "                              ****END OF DATA****");
    const std::vector<Setting> whole = settings("whole.rfl");

    const std::string file = "stale.rfl";
    const std::filesystem::path progress = rig.env.tmp().path() / (file + ".dcs");
    set_up(file);
    rig.win().halt_when = [&] {
        const size_t done = settings(file).size();
        if (done == 4)
            for (int k = 1; k <= 4; ++k) spit(progress.string() + ".tmp" + std::to_string(k), "");
        return done == 12;
    };
    const Lines first = collect("");
    ASSERT_EQ(rig.fatal, 1);
    ASSERT_EQ(settings(file).size(), 12u);
    const auto count = [&](const std::string& text) {
        return std::count_if(first.begin(), first.end(),
                             [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    EXPECT_EQ(count("UNABLE TO WRITE PROGRESS FILE: stale.rfl.dcs"), 1) << ::testing::PrintToString(first);
    EXPECT_EQ(count(" It is removed: a resume reads the data file's records"), 1);

    restart(file);
    const Lines again = collect("99 99 99");
    EXPECT_EQ(again.back(), "                              ****END OF DATA****");
    EXPECT_EQ(settings(file), whole);
}

// A kill between the run's last reflection and its closing standard: the
// resume measures the standard and ends the run as a whole run ends, END OF
// DATA once; a second resume then finds nothing left.  Before, it said that
// nothing was left: the standard was never measured, END OF DATA never
// written.
TEST_P(ResumeOnSim, AResumeAfterTheLastReflectionEndsTheRun) {
    rig.start_instrument();
    with_standard("whole.rfl", false);
    ASSERT_EQ(collect("").back(), end_of_data);
    const std::vector<Setting> whole = settings("whole.rfl");
    ASSERT_EQ(standards("whole.rfl"), 2);

    with_standard("cut.rfl", false);
    rig.win().halt_when = [&] { return settings("cut.rfl").size() == whole.size(); };
    collect("");
    ASSERT_EQ(rig.fatal, 1);
    ASSERT_EQ(standards("cut.rfl"), 1);
    const int last = data_records(rig.env.file_lines("cut.rfl")).back().seq();

    with_standard("cut.rfl", true);
    const Lines again = collect("99 99 99");
    EXPECT_NE(std::find(again.begin(), again.end(),
                        " Initial reflection not in shell  1 So ending the run after record " + std::to_string(last)),
              again.end())
        << ::testing::PrintToString(again);
    EXPECT_EQ(std::count(again.begin(), again.end(), end_of_data), 1);
    EXPECT_EQ(standards("cut.rfl"), 2);
    EXPECT_EQ(settings("cut.rfl"), whole);

    with_standard("cut.rfl", true);
    const Lines after_end = collect("99 99 99");
    EXPECT_EQ(std::count(after_end.begin(), after_end.end(), end_of_data), 0);
    EXPECT_EQ(standards("cut.rfl"), 2);
}

// What stops a run, and what it leaves for the resume.
enum class Stop {
    kill,          // a kill: the progress file one setting behind the data file
    exit,          // the halt, then EXIT: the program started again
    same_session,  // the halt, then DC S again in the same run of the program
};

// A walk changed between a stop and the resume (the order of the indices
// reversed) starts a fill-in, which passes over the settings the data file
// holds; that fill-in stopped in turn (before it measured anything, or
// after two settings; by a kill, by the halt and EXIT, or by the halt and
// DC S in the same run) and resumed goes on as a fill-in: every setting of
// the new walk once, none the file held measured again.  Before, the
// second resume went on after the fill-in's last setting without passing
// over anything (or, stopped before its first setting, from the beginning):
// the settings of the first run that the new walk puts later were measured
// again.  So it is where the kill took the fill-in's progress file with it,
// or left it garbled: the records show where the run goes on, and it passes
// over what the file holds, saying why.  Before, it went on after the end
// of the records' chain as an ordinary run and measured the settings of the
// first run after it again.
TEST_P(ResumeOnSim, AFillInStoppedGoesOnAsAFillIn) {
    rig.start_instrument();
    const auto reverse = [] {
        Arr1<int32_t, 3>& o = DCCOM.IORDER;
        std::swap(o(1), o(3));
    };
    set_up("whole.rfl");
    reverse();
    ASSERT_EQ(collect("").back(), end_of_data);
    std::vector<Setting> whole = settings("whole.rfl");
    std::sort(whole.begin(), whole.end());

    struct Case {
        const char* what;
        Stop stop;
        size_t measured;  // settings the fill-in measured before its stop
        Progress progress = Progress::kept;
    };
    const Case cases[] = {
        {"killed after two settings", Stop::kill, 2},
        {"killed after two settings, its progress file garbled", Stop::kill, 2, Progress::garbled},
        {"killed after two settings, its progress file gone", Stop::kill, 2, Progress::removed},
        {"halted after two settings, EXIT", Stop::exit, 2},
        {"halted after two settings, DC S again", Stop::same_session, 2},
        {"halted before its first setting, EXIT", Stop::exit, 0},
        {"halted before its first setting, DC S again", Stop::same_session, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = "fill" + std::to_string(++n) + ".rfl";
        const std::filesystem::path progress = rig.env.tmp().path() / (file + ".dcs");
        set_up(file);
        rig.win().halt_when = [&] { return settings(file).size() == 5; };
        collect("");
        ASSERT_EQ(rig.fatal, 1);
        restart(file);
        reverse();

        // The fill-in, stopped.
        dialogue({"DC S", "y"});
        const int before = data_records(rig.env.file_lines(file)).back().seq();
        std::string behind;
        bool driving = false;
        rig.win().halt_when = [&] {
            const int done = DCCOM.ISEQ - 1 - before;
            if (done + 1 == static_cast<int>(c.measured) && behind.empty()) behind = slurp(progress);
            if (c.measured == 0) return std::exchange(driving, true);   // at its first drive
            return done == static_cast<int>(c.measured);
        };
        const Lines fill_in = dialogue({"99 99 99"});
        rig.win().halt_when = nullptr;
        ASSERT_EQ(rig.fatal, 1);
        ASSERT_NE(std::find(fill_in.begin(), fill_in.end(), WALK_CHANGED), fill_in.end())
            << ::testing::PrintToString(fill_in);
        ASSERT_EQ(settings(file).size(), 5 + c.measured);
        if (c.stop == Stop::kill) {
            ASSERT_FALSE(behind.empty());
            spit(progress, behind);
        }
        if (c.progress == Progress::garbled) spit(progress, std::string(300, '\x9c'));
        if (c.progress == Progress::removed) std::filesystem::remove(progress);
        if (c.stop != Stop::same_session) {
            restart(file);
            reverse();
        }

        const Lines again = collect("99 99 99");
        EXPECT_EQ(again.back(), end_of_data) << ::testing::PrintToString(again);
        const auto has = [&](const std::string& l) { return std::find(again.begin(), again.end(), l) != again.end(); };
        if (c.progress == Progress::garbled) {
            EXPECT_TRUE(has(" DC S's progress file cannot be read: the data file's records are read instead"));
        }
        if (c.progress == Progress::removed) {
            EXPECT_TRUE(has(" DC S has no progress file for this data file: its records are read instead"))
                << ::testing::PrintToString(again);
        }
        if (c.progress != Progress::kept) {
            EXPECT_TRUE(has(NOT_AGAIN)) << ::testing::PrintToString(again);
        }
        std::vector<Setting> got = settings(file);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(std::adjacent_find(got.begin(), got.end()), got.end())
            << "a setting measured twice: " << ::testing::PrintToString(got);
        EXPECT_TRUE(std::includes(got.begin(), got.end(), whole.begin(), whole.end()))
            << ::testing::PrintToString(got) << " lacks some of " << ::testing::PrintToString(whole);
    }
}

// A finished run of three psi settings a reflection resumed with one: the
// fill-in finds every setting in the file, measures nothing and ends (END
// OF DATA); DC S again, in the same run of the program and after a restart,
// says that nothing is left.  Before, the fill-in left no setting finished,
// and the next DC S measured every setting again and wrote END OF DATA a
// second time.
TEST_P(ResumeOnSim, AFinishedRunResumedAsAFillInEndsOnce) {
    rig.start_instrument();
    set_up("done.rfl", 3);
    ASSERT_EQ(collect("").back(), end_of_data);
    const std::vector<Setting> whole = settings("done.rfl");
    int ends = 0;
    for (const bool started_again : {true, false, true}) {
        if (started_again) restart("done.rfl", 1);
        const Lines again = collect("99 99 99");
        ends += static_cast<int>(std::count(again.begin(), again.end(), end_of_data));
        EXPECT_EQ(settings("done.rfl"), whole) << ::testing::PrintToString(again);
    }
    EXPECT_EQ(ends, 1);
}

// Changes between a stop and the resume that move reflections into the
// shell (12 to 14 degrees 2theta) or out of it without moving an index
// range's end: the resume measures every setting of the new walk, as an
// uncut run of it does, and none twice.  The first run is stopped at a
// reflection that both walks hold (at the last of the 15 for the larger
// changes, at the 14th for the smaller).  Before, the walk counted as the
// same, and the reflections the change brought in before the point were
// lost.  A matrix only turned keeps the walk, and the run goes on after
// its point.
TEST_P(ResumeOnSim, AChangeThatMovesReflectionsAcrossAShellLimitCounts) {
    rig.start_instrument();
    const auto cell = [](float f) {
        return [f] {
            for (int i = 1; i <= 3; ++i) {
                UBCOM.CELL(i) = 10.0f * f;
                UBCOM.UB(i, i) = 0.1f / f;
            }
        };
    };
    const auto wavelength = [](float w) { return [w] { WAVECOM.WAVEL1 = w; }; };
    // Turned about the (1 1 1) direction of the crystal by 3 degrees.
    const auto turned = [] {
        const double t = 3.0 * M_PI / 180.0, c = std::cos(t), s = std::sin(t), u = 1.0 / std::sqrt(3.0);
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j) {
                const double cross = i == j ? 0.0 : ((j - i + 3) % 3 == 1 ? -1.0 : 1.0) * u;
                UBCOM.UB(i, j) = static_cast<float>(0.1 * ((i == j ? c : 0.0) + (1.0 - c) * u * u + s * cross));
            }
    };
    // A least-squares matrix: the axes a little off their lengths and
    // angles.
    const auto refined = [] {
        UBCOM.UB(1, 1) = 0.1006f;
        UBCOM.UB(2, 2) = 0.0992f;
        UBCOM.UB(3, 3) = 0.1003f;
        UBCOM.UB(1, 2) = 0.0004f;
        UBCOM.UB(2, 3) = -0.0003f;
    };
    struct Case {
        const char* what;
        std::function<void()> change;
        std::optional<bool> walk_changed;   // none: as the matrix falls
        size_t stop;                        // settings of the first run
    };
    const Case cases[] = {
        {"cell 10 % longer", cell(1.10f), true, 15},
        {"wavelength 0.65 A", wavelength(0.65f), true, 15},
        {"cell 3 % longer", cell(1.03f), true, 14},
        {"wavelength 0.69 A", wavelength(0.69f), true, 14},
        {"matrix turned 3 degrees", turned, false, 8},
        {"a refined matrix", refined, std::nullopt, 8},
    };
    // The collection into FILE with the matrix of the unchanged crystal.
    const auto shell = [&](const std::string& file) {
        set_up(file, 1);
        set_one_shell(12.0f, 14.0f);
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j) UBCOM.UB(i, j) = i == j ? 0.1f : 0.0f;
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string whole_file = "new" + std::to_string(++n) + ".rfl";
        const std::string file = "moved" + std::to_string(n) + ".rfl";
        shell(whole_file);
        c.change();
        ASSERT_EQ(collect("").back(), end_of_data);
        std::vector<Setting> whole = settings(whole_file);
        std::sort(whole.begin(), whole.end());

        shell(file);
        rig.win().halt_when = [&] { return settings(file).size() == c.stop; };
        collect("");
        ASSERT_EQ(rig.fatal, 1);
        ASSERT_EQ(settings(file).size(), c.stop);
        restart(file, 1);
        shell(file);
        c.change();
        const Lines again = collect("99 99 99");
        EXPECT_EQ(again.back(), end_of_data);
        if (c.walk_changed) {
            EXPECT_EQ(std::find(again.begin(), again.end(), WALK_CHANGED) != again.end(), *c.walk_changed)
                << ::testing::PrintToString(again);
        }
        std::vector<Setting> got = settings(file);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(std::adjacent_find(got.begin(), got.end()), got.end()) << "a setting measured twice";
        EXPECT_TRUE(std::includes(got.begin(), got.end(), whole.begin(), whole.end()))
            << ::testing::PrintToString(got) << " lacks some of " << ::testing::PrintToString(whole);
    }
}

// A kill during the park after the closing standard (its record written,
// the run not yet marked as ended): the resume ends the run without the
// standard, END OF DATA once; a second resume finds nothing left.  So it is
// where the interval of standards falls on the walk's last reflection, so
// that the interval's standard, measured at the same number, stands for
// the closing one, and after a fill-in that found every setting in the file
// (its opening standard stands for the closing one).  Before, the resume
// measured the standard a second time: the interval's standard was never
// noted as the closing one, and the fill-in started again from the
// beginning.
TEST_P(ResumeOnSim, AKillDuringTheParkMeasuresNoStandardAgain) {
    rig.start_instrument();
    struct Case {
        const char* what;
        int32_t interval;   // records between standards
        bool fill_in;       // the run killed: a fill-in, its order reversed, of a whole run
    };
    // The walk has 7 reflections: after the opening standard, the seventh
    // falls on an interval of 7.
    const Case cases[] = {{"the closing standard", 1000, false},
                          {"the interval's standard at the walk's end", 7, false},
                          {"a fill-in that found every setting in the file", 1000, true}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = "park" + std::to_string(++n) + ".rfl";
        const std::filesystem::path progress = rig.env.tmp().path() / (file + ".dcs");
        // Of the fill-in: three psi settings a reflection, some out of reach,
        // so that it finishes settings without a record.
        const auto set = [&](bool again, bool reversed) {
            with_standard(file, again);
            DCCOM.NSTDINT = c.interval;
            if (!c.fill_in) return;
            DCCOM.SCAN(12) = 1.0f;
            DCCOM.SCAN(2) = 3.0f;
            if (reversed) std::swap(DCCOM.IORDER(1), DCCOM.IORDER(3));
        };
        set(false, false);
        if (c.fill_in) {
            ASSERT_EQ(collect("").back(), end_of_data);
            set(true, true);
        }
        // The progress file as the last look during the run finds it before
        // the run is marked as ended: in the park, once the closing
        // standard's record is written (the fill-in's opening one).
        const int all_standards = c.fill_in ? 3 : 2;
        std::string in_park;
        rig.win().halt_when = [&] {
            if (standards(file) == all_standards) {
                const std::string now = slurp(progress);
                if (now.find("RUN ENDED YES") == std::string::npos) in_park = now;
            }
            return false;
        };
        ASSERT_EQ(collect(c.fill_in ? "99 99 99" : "").back(), end_of_data);
        rig.win().halt_when = nullptr;
        const std::vector<Setting> whole = settings(file);
        ASSERT_EQ(whole.size(), c.fill_in ? 17u : 7u);
        ASSERT_EQ(standards(file), all_standards);
        ASSERT_FALSE(in_park.empty());
        spit(progress, in_park);
        const int last = data_records(rig.env.file_lines(file)).back().seq();

        set(true, true);
        const Lines again = collect("99 99 99");
        EXPECT_EQ(std::count(again.begin(), again.end(), end_of_data), 1) << ::testing::PrintToString(again);
        EXPECT_EQ(standards(file), all_standards);
        EXPECT_EQ(data_records(rig.env.file_lines(file)).back().seq(), last);

        set(true, true);
        const Lines after_end = collect("99 99 99");
        EXPECT_EQ(std::count(after_end.begin(), after_end.end(), end_of_data), 0);
        EXPECT_EQ(standards(file), all_standards);
        EXPECT_EQ(settings(file), whole);
    }
}

// The progress file as earlier versions left it: eight lines, its print of
// the earlier kind (the shells' ranges, not their reflections).
void to_earlier_form(const std::filesystem::path& progress) {
    std::string text = slurp(progress);
    size_t at = 0;
    for (int line = 0; line < 8 && at != std::string::npos; ++line) at = text.find('\n', at) + 1;
    ASSERT_NE(at, 0u);
    text.resize(at);
    const size_t walk = text.find("WALK ");
    ASSERT_NE(walk, std::string::npos);
    char print[24];
    std::snprintf(print, sizeof print, "%016llx",
                  static_cast<unsigned long long>(earlier_walk_print(psi_settings_of_scan())));
    text.replace(walk + 5, 16, print);
    spit(progress, text);
}

// A run stopped or ended under the earlier form of the progress file,
// resumed by this version: a run that ended stays ended, an unchanged walk
// goes on after its point, and a walk changed since, in its order or in a
// cell that moves reflections across the shell's limit (which the earlier
// print does not see), starts again and passes over what the file holds.
// Every setting of the walk is in the file once.  Before, the earlier
// print never matched: an ended run measured its closing standard again
// and wrote END OF DATA a second time, an unchanged walk was said to have
// changed.
TEST_P(ResumeOnSim, AProgressFileOfTheEarlierFormIsTaken) {
    rig.start_instrument();
    const auto reverse = [] {
        Arr1<int32_t, 3>& o = DCCOM.IORDER;
        std::swap(o(1), o(3));
    };
    const auto longer_cell = [] {
        for (int i = 1; i <= 3; ++i) {
            UBCOM.CELL(i) = 10.3f;
            UBCOM.UB(i, i) = 0.1f / 1.03f;
        }
    };
    // The collection into FILE: with one standard, or in the shell of 12 to
    // 14 degrees that the longer cell changes.
    const auto plain = [&](const std::string& file, bool again) { with_standard(file, again); };
    const auto narrow = [&](const std::string& file, bool again) {
        with_standard(file, again);
        set_one_shell(12.0f, 14.0f);
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j) UBCOM.UB(i, j) = i == j ? 0.1f : 0.0f;
    };
    struct Case {
        const char* what;
        std::function<void(const std::string&, bool)> set;
        size_t stop;                    // settings at the stop; 0: the run ended
        std::function<void()> change;   // between the stop and the resume
        bool walk_changed;
    };
    const std::function<void()> none = [] {};
    const Case cases[] = {
        {"a run that ended", plain, 0, none, false},
        {"an unchanged walk stopped", plain, 4, none, false},
        {"the order reversed since the stop", plain, 4, reverse, true},
        {"a cell 3 % longer since the stop", narrow, 14, longer_cell, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string whole_file = "uncut" + std::to_string(++n) + ".rfl";
        const std::string file = "earlier" + std::to_string(n) + ".rfl";
        const std::filesystem::path progress = rig.env.tmp().path() / (file + ".dcs");
        c.set(whole_file, false);
        c.change();
        ASSERT_EQ(collect("").back(), end_of_data);
        std::vector<Setting> whole = settings(whole_file);

        c.set(file, false);
        if (c.stop != 0) rig.win().halt_when = [&] { return settings(file).size() == c.stop; };
        const Lines first = collect("");
        rig.win().halt_when = nullptr;
        ASSERT_EQ(first.back() == end_of_data, c.stop == 0);
        const int standards_before = standards(file);
        c.set(file, true);
        to_earlier_form(progress);
        c.change();
        const Lines again = collect("99 99 99");
        const bool changed = std::find(again.begin(), again.end(), WALK_CHANGED) != again.end();
        EXPECT_EQ(changed, c.walk_changed) << ::testing::PrintToString(again);
        if (c.stop == 0) {
            EXPECT_EQ(std::count(again.begin(), again.end(), end_of_data), 0) << ::testing::PrintToString(again);
            EXPECT_EQ(standards(file), standards_before);
            EXPECT_EQ(settings(file), whole);
            continue;
        }
        EXPECT_EQ(std::count(again.begin(), again.end(), end_of_data), 1) << ::testing::PrintToString(again);
        std::vector<Setting> got = settings(file);
        if (!c.walk_changed) {
            EXPECT_EQ(got, whole);
            continue;
        }
        std::sort(got.begin(), got.end());
        std::sort(whole.begin(), whole.end());
        EXPECT_EQ(std::adjacent_find(got.begin(), got.end()), got.end()) << "a setting measured twice";
        EXPECT_TRUE(std::includes(got.begin(), got.end(), whole.begin(), whole.end()))
            << ::testing::PrintToString(got) << " lacks some of " << ::testing::PrintToString(whole);
    }
}

INSTANTIATE_TEST_SUITE_P(Families, ResumeOnSim, ::testing::Values(Rig{"STADI4", TERMIOS}, Rig{"SMC9300", ASIO}),
                         [](const ::testing::TestParamInfo<Rig>& p) { return rig_name(p.param); });

}  // namespace
}  // namespace kelvor::test
