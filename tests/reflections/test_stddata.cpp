// The reflection data file and the centring-scan file, byte for byte against
// golden files written by gen/golden_rfl.f90 from the record layouts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "datacollection/datacol_test_util.h"
#include "reflections/StdData.h"
#include "state/all.h"
#include "support/test_env.h"

namespace kelvor::test {
namespace {

// Holds one record's arguments to WRITE_REF_STDDATA. The tests read scale and counts back after
// the write, because a record whose counts are too big for their field comes back with the counts
// divided and the scale multiplied by the same whole number.
struct Rec {
    int32_t seq;
    int32_t ih[3];
    float psi;
    float angl[4];
    int32_t n;
    float step, scale;
    int32_t std;
    char code;
    std::vector<int64_t> counts;
};

// Builds the seven records behind data_golden.rfl. The first has 12 points, so its counts fill a
// line of ten and a line of two, and the fourth has no points. The last three test the width of a
// count: 99999999 is the largest value the tests expect back unchanged.
std::vector<Rec> golden_records() {
    std::vector<int64_t> ramp(10), squares(25);
    for (int i = 0; i < 10; ++i) ramp[static_cast<size_t>(i)] = 1000 * (i + 1);
    // Seven times the square of 1 to 25 gives counts from 7 up to 4375 over 25 points, which makes
    // three count lines.
    for (int i = 0; i < 25; ++i) squares[static_cast<size_t>(i)] = 7LL * (i + 1) * (i + 1);
    return {
        {1, {1, -2, 3}, 0.0f, {20.1234f, 0.01234f, 45.5f, -120.25f}, 12, 0.02f, 2.0f, 0, 'N',
         {10, 11, 12, 15, 40, 120, 300, 180, 60, 20, 12, 11}},
        {2, {-11, 0, 7}, -10.0f, {-35.0f, -1.23456f, 180.0f, 359.9999f}, 10, 0.01f, 0.33333f, 3, 'S', ramp},
        {3, {0, 0, 12}, 12.5f, {99.9999f, 12.34567f, -90.0f, 0.0f}, 25, 0.05f, 100.0f, 0, 'R', squares},
        {4, {5, 5, -5}, 0.0f, {10.0f, 0.0f, 0.0f, 0.0f}, 0, 0.0f, 0.0f, 0, 'M', {}},
        {5, {1, 1, 1}, 0.0f, {30.0f, 0.0f, 10.0f, 20.0f}, 3, 0.02f, 1.0f, 0, 'W', {1, 99999999, 5}},
        {6, {1, 1, 1}, 0.0f, {30.0f, 0.0f, 10.0f, 20.0f}, 3, 0.02f, 1.5f, 0, 'S', {1, 100000000, 99999999}},
        {7, {1, 1, 1}, 0.0f, {30.0f, 0.0f, 10.0f, 20.0f}, 4, 0.02f, 0.5f, 1, 'M', {250000000, 3, 100, 12345678}},
    };
}

// Header inputs shared by the header tests; the golden file holds them as the header layout prints
// them, small and many-digit values alike.
const float GOLDEN_CELL[7] = {10.1234f, 8.5f, 12.25f, 90.0f, 105.5f, 90.0f, 1015.3456f};
const float GOLDEN_UB[9] = {0.0987654f, -0.0123457f, 0.0000001f, 0.0011f, 0.1176471f,
                            -0.0203f,   -0.0271f,    0.0005f,    0.0816327f};

// Returns the flag the macro sets: 0 when the write succeeds and 1 when it fails, in the tests
// below. It starts at -1 so that a path which never sets it matches neither. The record is passed
// by reference because the write may rescale its counts and scale.
int32_t write_record(stddata_file& f, Rec& r) {
    int32_t ierr = -1;
    WRITE_REF_STDDATA(f, ierr, r.seq, r.ih, r.psi, r.angl, r.n, r.step, r.scale, r.std, r.code, r.counts);
    return ierr;
}

// The header is made once with create_new, then each record is appended in its own open and close,
// and the bytes must equal the golden fixture.
TEST(DataFile, HeaderAndRecordsFollowTheLayout) {
    Env env;
    const std::string path = env.dir() + "golden.rfl";
    stddata_file f;
    ASSERT_TRUE(f.create_new(path));
    EXPECT_TRUE(WRITE_HEADER_STDDATA(f, GOLDEN_CELL, GOLDEN_UB, 1.0f, "Golden crystal, 105.5 deg monoclinic"));
    f.close();
    // create_new on a path that now exists must refuse, so a file already holding data is not
    // truncated.
    EXPECT_FALSE(f.create_new(path)) << "an existing file is never made anew";

    std::vector<Rec> recs = golden_records();
    for (Rec& r : recs) {
        // One open per record, as the collection appends.
        ASSERT_TRUE(f.open_append(path));
        EXPECT_EQ(write_record(f, r), 0);
        f.close();
    }
    EXPECT_EQ(slurp(path), slurp(datacol_fixture("data_golden.rfl")));

    // Counts too big for their field come back divided, the scale multiplied.
    EXPECT_EQ(recs[4].counts, (std::vector<int64_t>{1, 99999999, 5}));
    EXPECT_FLOAT_EQ(recs[4].scale, 1.0f);
    // Record 6: 100000000 is too big, so the counts are halved and 1.5 becomes 3.0; 1 halves to 0
    // and 99999999 to 50000000.
    EXPECT_EQ(recs[5].counts, (std::vector<int64_t>{0, 50000000, 50000000}));
    EXPECT_FLOAT_EQ(recs[5].scale, 3.0f);
    // Record 7: 250000000 halved is still 125000000, too big, so the divisor is 3; the count 3
    // becomes 1 and 0.5 becomes 1.5.
    EXPECT_EQ(recs[6].counts[1], 1);
    EXPECT_FLOAT_EQ(recs[6].scale, 1.5f);
}

// Appends the same record to a file whose two lines end in CR LF, then to one whose lines end in
// LF; the appended lines must take the ending the file already uses.
TEST(DataFile, AppendingKeepsTheFilesLineEnding) {
    Env env;
    Rec r = golden_records()[0];
    for (const std::string ending : {"\r\n", "\n"}) {
        const std::string path = env.dir() + "ending.rfl";
        // The same path is rewritten on each pass, so the second ending never sees the first.
        spit(path, "H" + ending + "T old" + ending);
        stddata_file f;
        ASSERT_TRUE(f.open_append(path));
        EXPECT_EQ(write_record(f, r), 0);
        f.close();
        // An R line with sequence, indices, psi, four angles, point count, step, scale, standard
        // and code, then the 12 counts, eight columns each behind an S, ten to a line.
        const std::string want = "H" + ending + "T old" + ending +
                                 "R     1   1  -2   3    0.0000   20.1234   0.01234   45.5000 -120.2500  12"
                                 "   0.02000   2.00000   0N" +
                                 ending + "S      10      11      12      15      40     120     300     180      60      20" +
                                 ending + "S      12      11" + ending;
        EXPECT_EQ(slurp(path), want) << (ending == "\n" ? "LF" : "CR LF");
    }
}

// The file as it was left, and the file after the check of its header and
// one record.
TEST(DataFile, AFileWithoutItsHeaderGetsItBeforeItsFirstRecord) {
    Env env;
    std::vector<std::string> golden;
    {
        // Splits the golden file into lines and gives each its LF back, so the cases can join
        // whole lines and switch them to CR LF.
        std::istringstream in(slurp(datacol_fixture("data_golden.rfl")));
        for (std::string l; std::getline(in, l);) golden.push_back(l + "\n");
    }
    const auto join = [&](size_t from, size_t to) {
        std::string t;
        for (size_t i = from; i < to; ++i) t += golden[i];
        return t;
    };
    const auto crlf = [](const std::string& t) {
        std::string out;
        for (char c : t) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return out;
    };
    const std::string header = join(0, 10), first = join(10, 13), second = join(13, 15);
    std::string other = header;
    // Swaps the 14 characters of the title for 14 others, so this header differs only in its
    // title; the case expects it kept and not replaced.
    other.replace(other.find("Golden crystal"), 14, "Another one   ");
    std::string cut = header + second;
    // Drops the final LF, leaving the last line without its end.
    cut.pop_back();
    struct Case {
        const char* what;
        bool exists;
        std::string held, want;
    };
    // Each case gives what the file holds before the open and what it must hold after one record.
    // A header goes in front when none is found, records already there stay before the new one,
    // and a missing line end is restored in the file's own style.
    const Case cases[] = {
        {"missing", false, "", header + first},
        {"empty", true, "", header + first},
        {"blanks and zero bytes of a lost write", true, std::string("\0\0\0\n  \n", 7), header + first},
        {"records without a header", true, second, header + second + first},
        {"records without a header, CR LF", true, crlf(second), crlf(header + second + first)},
        {"last line cut short", true, cut, header + second + first},
        {"last line cut short, CR LF", true, crlf(cut), crlf(header + second + first)},
        {"last line cut after its CR", true, crlf(header + second).substr(0, crlf(header + second).size() - 1),
         crlf(header + second + first)},
        {"another experiment's header", true, other + second, other + second + first},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = env.dir() + "case" + std::to_string(++n) + ".rfl";
        if (c.exists) spit(path, c.held);
        stddata_file f;
        // Whatever the file held, opening it for records must report stddata_ready::open.
        ASSERT_EQ(open_stddata_for_records(f, path, GOLDEN_CELL, GOLDEN_UB, "Golden crystal, 105.5 deg monoclinic"),
                  stddata_ready::open);
        Rec r = golden_records()[0];
        EXPECT_EQ(write_record(f, r), 0);
        f.close();
        EXPECT_EQ(slurp(path), c.want);
    }
    // After all cases, no name containing .tmp may remain in the temporary directory.
    for (const auto& e : std::filesystem::directory_iterator(env.tmp().path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST(DataFile, AWriteThatFailsLeavesNoPartOfTheRecord) {
    Env env;
    const std::string path = env.dir() + "small_disk.rfl";
    // Five bytes of earlier content that must come through unchanged.
    spit(path, "DATA\n");
    // A child process whose files may not grow past a few bytes more stands
    // in for a disk that fills up in the middle of a record.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // A 60-byte limit leaves 55 bytes after DATA and its LF. That is fewer than the R line of
        // this record alone, which is 98 characters and its line end.
        struct rlimit lim {60, 60};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        Rec r = golden_records()[0];
        stddata_file f;
        int32_t ierr = -1;
        if (f.open_append(path))
            WRITE_REF_STDDATA(f, ierr, r.seq, r.ih, r.psi, r.angl, r.n, r.step, r.scale, r.std, r.code, r.counts);
        ::_exit(ierr == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write is reported";
    // The file must still hold only its five bytes, with nothing of the record.
    EXPECT_EQ(slurp(path), "DATA\n");
}

// /dev/full accepts the open but fails every write with no space left, so record 3 and its 25
// counts must be reported with 1.
TEST(DataFile, AFullDeviceReportsTheFailure) {
    Rec r = golden_records()[2];
    stddata_file f;
    ASSERT_TRUE(f.open_append("/dev/full"));
    EXPECT_EQ(write_record(f, r), 1);
}

// The records of a data file read back, as a run started again after a stop
// reads them: each with its numbers, and whole only when its R line and all
// the count lines of its points are complete.  Files cut short (a kill, a
// power loss, a full disk) leave a last record that is not whole.
TEST(DataFile, RecordsReadBackAreWholeOnlyWithAllTheirCounts) {
    Env env;
    const std::vector<Rec> recs = golden_records();
    // Text of one record built without a file, so the cases can cut it at chosen bytes.
    const auto record = [](const Rec& r) {
        return stddata_record_text(r.seq, r.ih, r.psi, r.angl, r.n, r.step, r.scale, r.std, r.code, r.counts);
    };
    const std::string header = stddata_header_text(GOLDEN_CELL, GOLDEN_UB, 1.0f, "Golden crystal");
    // Record 1: 12 points, a line of 10 counts and one of 2.
    const std::string r1 = record(recs[0]);
    // The first 99 bytes of record 1 are its R line with the LF. The next 17 bytes are an S and
    // two counts of eight columns, which is the cut used below.
    const std::string r1_line = r1.substr(0, 99);
    const std::string two = header + r1 + record(recs[1]);
    std::string crlf;
    // Three records with every LF turned into CR LF.
    for (const char c : two + record(recs[2])) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    struct Case {
        const char* what;
        std::string text;   // none: no file
        std::vector<int> seqs;
        std::vector<bool> whole;
    };
    // Records cut in an R line, in a count line or inside a count are still read back but marked
    // not whole, and an R line cut before its number reads as sequence 0. A last line lacking only
    // its line end counts as whole. A cut record does not stop the records after it.
    const Case cases[] = {
        {"no file", "", {}, {}},
        {"an empty file", " ", {}, {}},
        {"a header alone", header, {}, {}},
        {"whole records, a standard among them", two + record(recs[2]) + record(recs[3]), {1, 2, 3, 4},
         {true, true, true, true}},
        {"lines ending in CR LF", crlf, {1, 2, 3}, {true, true, true}},
        {"an R line cut short", two + record(recs[2]).substr(0, 40) + "\n", {1, 2, 3}, {true, true, false}},
        {"an R line cut before its number", two + "R   \n", {1, 2, 0}, {true, true, false}},
        {"an R line without its counts", two + r1_line, {1, 2, 1}, {true, true, false}},
        {"the first count line cut to 2 of 12 counts", two + r1_line + r1.substr(99, 17) + "\n", {1, 2, 1},
         {true, true, false}},
        {"the last count line cut in a count", two + r1.substr(0, r1.size() - 5) + "\n", {1, 2, 1},
         {true, true, false}},
        {"the last count line cut after a count", two + r1.substr(0, r1.size() - 9) + "\n", {1, 2, 1},
         {true, true, false}},
        {"the last line whole without its line end", two + r1.substr(0, r1.size() - 1), {1, 2, 1},
         {true, true, true}},
        {"a cut record followed by whole ones", header + r1_line + r1.substr(99, 17) + "\n" + record(recs[1]),
         {1, 2}, {false, true}},
        {"a record of no points", header + record(recs[3]), {4}, {true}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = env.dir() + "read" + std::to_string(++n) + ".rfl";
        // A single space stands for an empty file, since an empty text means no file at all.
        if (!c.text.empty()) spit(path, c.text == " " ? "" : c.text);
        const std::vector<stddata_record_head> heads = read_record_heads(path);
        std::vector<int> seqs;
        std::vector<bool> whole;
        for (const stddata_record_head& h : heads) {
            seqs.push_back(h.seq);
            whole.push_back(h.whole);
        }
        EXPECT_EQ(seqs, c.seqs);
        EXPECT_EQ(whole, c.whole);
    }

    // The numbers a resume takes from a record: indices, psi and standard.
    spit(env.dir() + "numbers.rfl", two);
    const std::vector<stddata_record_head> heads = read_record_heads(env.dir() + "numbers.rfl");
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_EQ((std::array<int32_t, 3>{heads[1].hkl[0], heads[1].hkl[1], heads[1].hkl[2]}),
              (std::array<int32_t, 3>{-11, 0, 7}));
    EXPECT_EQ(heads[1].psi, -10.0f);
    EXPECT_EQ(heads[1].standard, 3);
    EXPECT_EQ(heads[0].standard, 0);
    EXPECT_EQ(heads[0].points, 12);
}

class CentringFile : public ::testing::Test {
protected:
    // Sets UB, cell, angle parity and wavelength for the centring-scan writer, and 15 counts
    // rising by 3 from 103 to 145.
    CentringFile() {
        for (int i = 1; i <= 3; ++i) {
            UBCOM.UB(i, i) = 0.1f;
            UBCOM.CELL(i) = 10.0f;
            UBCOM.CELL(i + 3) = 90.0f;
        }
        UBCOM.CELL(7) = 1000.0f;
        ANGCOM.PARITY.fill(1.0f);
        WAVECOM.WAVEL1 = 0.71073f;
        for (int i = 0; i < 15; ++i) counts[static_cast<size_t>(i)] = 100 + 3 * (i + 1);
    }
    Env env;
    std::vector<int32_t> counts = std::vector<int32_t>(15);
    // Four setting angles, of which only the first is non-zero.
    const float setting[4] = {8.1504f, 0.0f, 0.0f, 0.0f};
};

// Each call appends one record and advances DCCOM.ISEQ by one. The second call passes a zero count
// time. The header and both records must match cntr_golden.rfl, with nothing printed to the
// console.
TEST_F(CentringFile, RecordsAreNumberedFirstAndCarryNoFactor100) {
    DCCOM.ISEQ = 0;
    WRITE_OMEGASCAN_TOFILE(setting, 15, 0.01f, 0.5f, counts);
    EXPECT_EQ(DCCOM.ISEQ, 1);
    WRITE_OMEGASCAN_TOFILE(setting, 15, 0.01f, 0.0f, counts);   // no count time: scale 0
    EXPECT_EQ(DCCOM.ISEQ, 2);
    EXPECT_EQ(slurp(env.tmp().path() / "test_cntr.rfl"), slurp(datacol_fixture("cntr_golden.rfl")));
    EXPECT_TRUE(env.win().console.empty());
}

TEST_F(CentringFile, AnEmptyFileGetsTheHeaderFirst) {
    // An existing but empty file is handled like a missing one, and the output matches the same
    // fixture as the test above.
    spit(env.tmp().path() / "test_cntr.rfl", "");
    DCCOM.ISEQ = 0;
    WRITE_OMEGASCAN_TOFILE(setting, 15, 0.01f, 0.5f, counts);
    WRITE_OMEGASCAN_TOFILE(setting, 15, 0.01f, 0.0f, counts);
    EXPECT_EQ(slurp(env.tmp().path() / "test_cntr.rfl"), slurp(datacol_fixture("cntr_golden.rfl")));
}

TEST_F(CentringFile, ALongRootNameCutsTheTitle) {
    // The file name is the root name plus _cntr.rfl, and the second line of the file is the title
    // built from that root.
    const std::string root = "abcdefghijklmnopqrstuvwxyz01234567";   // 34 characters
    FILECOM.ROOT_NAME = root;
    FILECOM.LEN_ROOT_NAME = 34;
    WRITE_OMEGASCAN_TOFILE(setting, 15, 0.01f, 0.5f, counts);
    const auto lines = env.file_lines(root + "_cntr.rfl");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "T REFLECTIONS CENTERED WITH " + root);
}

TEST_F(CentringFile, AFileThatCannotBeWrittenIsReportedOnceAndTheCentringGoesOn) {
    const auto blocker = env.tmp().path() / "test_cntr.rfl";
    // A directory under the file's name makes every open fail.
    std::filesystem::create_directory(blocker);   // a name that cannot be opened as a file
    DCCOM.ISEQ = 5;
    // Two failing calls print one warning of two lines, leave ISEQ at 5 and set no fatal flag, so
    // the centring can go on.
    const auto lines = env.lines_of([&] {
        WRITE_OMEGASCAN_TOFILE(setting, 15, 0.01f, 0.5f, counts);
        WRITE_OMEGASCAN_TOFILE(setting, 15, 0.01f, 0.5f, counts);
    });
    EXPECT_EQ(lines, (std::vector<std::string>{" **********WARNING**********",
                                               "UNABLE TO WRITE CENTRING SCAN FILE: test_cntr.rfl"}));
    EXPECT_EQ(DCCOM.ISEQ, 5);
    EXPECT_EQ(FLOWCOM.IFATAL, 0);

    // Once it works again, a later failure is reported again.
    std::filesystem::remove(blocker);
    // With the directory gone the write works, and ISEQ moves on to 6.
    WRITE_OMEGASCAN_TOFILE(setting, 15, 0.01f, 0.5f, counts);
    EXPECT_EQ(DCCOM.ISEQ, 6);
    // Removes the file just written and blocks the name again; the warning comes back as two
    // lines.
    std::filesystem::remove(blocker);
    std::filesystem::create_directory(blocker);
    EXPECT_EQ(env.lines_of([&] { WRITE_OMEGASCAN_TOFILE(setting, 15, 0.01f, 0.5f, counts); }).size(), 2u);
}

}  // namespace
}  // namespace kelvor::test
