// Reading centred-reflection files and gathering the equivalent settings of
// a reflection.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "centering/LOAD.h"
#include "centering/Zref_Commands.h"
#include "support/test_env.h"

using namespace kelvor;

namespace {

using Lines = std::vector<std::string>;

// One record in the file's columns.
std::string record(int h, int k, int l, const float a[4], float intensity, int skip = -9999) {
    // The columns are h, k, l in three columns each, four angles in eight columns each and the
    // intensity in twelve columns, 53 columns in all.
    char buf[128];
    std::snprintf(buf, sizeof buf, "%3d%3d%3d%8.4f%8.4f%8.3f%8.3f%12.3f", h, k, l, a[0], a[1], a[2], a[3], intensity);
    std::string s = buf;
    // -9999 means the record gives no count of lines to skip, so its line ends after the
    // intensity; otherwise 23 blanks put the count in columns 77 to 79.
    if (skip != -9999) {
        std::snprintf(buf, sizeof buf, "%-23s%3d", "", skip);
        s += buf;
    }
    return s;
}

// Only h varies here, with k and l at 0, so record(0, a) writes the end record 0 0 0.
std::string record(int h, const float a[4], float intensity = 1.0f, int skip = -9999) {
    return record(h, 0, 0, a, intensity, skip);
}

// Each test gets a fresh IntRecords on the heap and an Env that collects what the reader writes to
// the console.
class IntReadTest : public ::testing::Test {
protected:
    struct Read {
        // Both start at -1, so a value READ_INTFILE never writes cannot pass for a 0 it was meant
        // to return.
        int32_t ierr = -1, n = -1;
        Lines console;
    };
    Read read(std::istream& in) {
        Read r;
        // READ_INTFILE fills *rec; whatever it prints while reading is returned as lines, for
        // comparison with the expected messages.
        r.console = env.lines_of([&] { READ_INTFILE(in, *rec, r.ierr, r.n); });
        return r;
    }
    Read read_text(const std::string& text) {
        std::istringstream in(text);
        return read(in);
    }
    Read read_fixture(const char* name) {
        // EXPECT rather than ASSERT: a missing fixture still gives an empty stream, and the later
        // checks fail with it.
        std::ifstream in(std::string(KELVOR_FIXTURES_DIR) + "/centering/" + name);
        EXPECT_TRUE(in.is_open()) << name;
        return read(in);
    }
    // INT_ANGLES is indexed from 1, by record and by angle 1 to 4.
    std::vector<float> angles(int i) const {
        return {rec->INT_ANGLES(i, 1), rec->INT_ANGLES(i, 2), rec->INT_ANGLES(i, 3), rec->INT_ANGLES(i, 4)};
    }

    test::Env env;
    std::unique_ptr<IntRecords> rec = std::make_unique<IntRecords>();
};

TEST_F(IntReadTest, FixtureRecordsWithImpliedDecimalsSkippedLinesAndEndRecord) {
    const Read r = read_fixture("centred.int");
    EXPECT_EQ(r.ierr, 0);
    EXPECT_EQ(r.n, 20);   // 8 + 8 + 4: the two lines after record 3 and the record after the end record are not records
    EXPECT_TRUE(r.console.empty());
    EXPECT_EQ(angles(1), (std::vector<float>{20.1f, 3.05f, 40.2f, 100.0f}));
    EXPECT_EQ(angles(3), (std::vector<float>{-19.9f, -2.95f, 220.2f, 100.0f}));
    // Written without decimal points: the same numbers.
    EXPECT_EQ(angles(5), (std::vector<float>{-19.9f, 3.05f, 40.2f, 100.0f}));
    EXPECT_FLOAT_EQ(rec->INT_CTS(5), 11.5f);
    EXPECT_EQ(rec->INT_HKL(11, 1), -2);
    EXPECT_EQ(rec->INT_HKL(20, 3), 4);
}

TEST_F(IntReadTest, FaultyLinesAreReportedWithTheirNumbersAndLeftOut) {
    const Read r = read_fixture("faulty.int");
    EXPECT_EQ(r.ierr, 0);
    EXPECT_EQ(r.n, 7);
    EXPECT_EQ(r.console, (Lines{" Line 6 of the INT file cannot be read: left out",
                                " Line 9 of the INT file cannot be read: left out",
                                " Line 10 of the INT file cannot be read: left out"}));
    EXPECT_FLOAT_EQ(rec->INT_CTS(5), 15.0f);
    EXPECT_FLOAT_EQ(rec->INT_CTS(6), 17.0f);   // setting 7 follows setting 5
}

TEST_F(IntReadTest, RecordEndsAndLinesToSkip) {
    const float a[4] = {20, 3, 40, 100};
    struct Case {
        const char* what;
        std::string text;
        int32_t n;
        Lines console;
    } cases[] = {
        {"a line that ends after the intensity has no lines to skip", record(1, a) + "\n" + record(2, a) + "\n", 2, {}},
        {"skipped lines may hold anything, also a record's columns",
         record(1, a, 1, 2) + "\n" + record(5, a) + "\nxx\n" + record(2, a) + "\n", 2, {}},
        {"a last record whose lines run past the end is not counted",
         record(1, a) + "\n" + record(2, a, 1, 3) + "\nonly one\n", 1, {}},
        {"the end record ends the reading, whatever the rest of its line holds",
         record(1, a) + "\n  0  0  0 end of the records\n" + record(2, a) + "\n", 1, {}},
        {"a blank line reads as the end record", record(1, a) + "\n\n" + record(2, a) + "\n", 1, {}},
        {"carriage returns of a file from Windows", record(1, a) + "\r\n" + record(2, a) + "\r\n", 2, {}},
        {"a faulty line with a readable count skips its lines too",
         record(1, a) + "\n  1  x  0" + std::string(67, ' ') + "  1\n" + record(3, a) + "\n" + record(2, a) + "\n", 2,
         {" Line 2 of the INT file cannot be read: left out"}},
        {"an intensity whose thousandfold is beyond an integer",
         record(1, a, 2147484.0f) + "\n" + record(2, a, -2147484.0f) + "\n" + record(3, a, 2147483.0f) + "\n", 1,
         {" Line 1 of the INT file cannot be read: left out", " Line 2 of the INT file cannot be read: left out"}},
    };
    // In the last case 2147484 x 1000 = 2147484000 exceeds the int32 maximum of 2147483647, in
    // either sign, while 2147483 x 1000 fits; so only the third record is kept and n is 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Read r = read_text(c.text);
        EXPECT_EQ(r.ierr, 0);
        EXPECT_EQ(r.n, c.n);
        EXPECT_EQ(r.console, c.console);
    }
}

TEST_F(IntReadTest, AtMostEightHundredRecords) {
    const float a[4] = {20, 3, 40, 100};
    std::string text;
    for (int i = 0; i < MAX_INT_RECORDS; ++i) text += record(1, a, static_cast<float>(i)) + "\n";

    Read r = read_text(text + record(0, a) + "\n" + record(1, a) + "\n");
    EXPECT_EQ(r.ierr, 0);
    EXPECT_EQ(r.n, MAX_INT_RECORDS);
    EXPECT_FLOAT_EQ(rec->INT_CTS(MAX_INT_RECORDS), 799.0f);

    // Without the end record, an 801st record follows the 800; the read returns ierr 2 and prints
    // the message followed by a blank line.
    r = read_text(text + record(1, a) + "\n");
    EXPECT_EQ(r.ierr, 2);
    EXPECT_EQ(r.console, (Lines{"More than    800 reflections in file: not allowed", " "}));
}

// --- gathering

class IntGroupTest : public ::testing::Test {
protected:
    // Record 1 is setting 1 at (20, 3, 40, 100); the others are given settings,
    // moved by DELTA.
    struct Extra {
        int setting;
        float delta[4];
    };
    // Record 1 holds the base setting with counts 2.5; each extra record n holds the base turned
    // to its setting, moved by delta, with counts n. If used_from is given, that one record is
    // marked used before gathering.
    IntGroup gather(const std::vector<Extra>& extra, int32_t used_from = 0) {
        const float s1[4] = {20, 3, 40, 100};
        for (int j = 1; j <= 4; ++j) rec->INT_ANGLES(1, j) = s1[j - 1];
        rec->INT_CTS(1) = 2.5f;
        int32_t n = 1;
        for (const Extra& e : extra) {
            float a[4] = {20, 3, 40, 100};
            // GET_ZREF rewrites a in place to the angles of the equivalent setting.
            GET_ZREF(a, e.setting);
            ++n;
            for (int j = 1; j <= 4; ++j) rec->INT_ANGLES(n, j) = a[j - 1] + e.delta[j - 1];
            rec->INT_CTS(n) = static_cast<float>(n);
        }
        // The fixture outlives the loop in MatchingToleranceAndWholeTurns, so the used marks must
        // be cleared before each gathering.
        used.fill(0);
        if (used_from > 0) used(used_from) = 1;
        IntGroup g;
        gather_int_group(*rec, n, 1, 1, used, g);
        return g;
    }

    std::unique_ptr<IntRecords> rec = std::make_unique<IntRecords>();
    Arr1<int32_t, MAX_INT_RECORDS> used;
};

TEST_F(IntGroupTest, MatchingToleranceAndWholeTurns) {
    struct Case {
        float delta[4];
        bool found;
    } cases[] = {
        {{0.9f, 0, 0, 0}, true},      {{1.1f, 0, 0, 0}, false},    {{0, -0.9f, 0, 0}, true},
        {{0, -1.1f, 0, 0}, false},    {{0, 0, 0.9f, 0}, true},     {{0, 0, 1.1f, 0}, false},
        {{0, 0, 360.5f, 0}, true},    {{0, 0, -360, 0}, true},     {{0, 0, 720, 0}, false},
        {{0, 0, 0, 0.05f}, true},     {{0, 0, 0, -0.15f}, false},  {{0, 0, 0, 360.05f}, true},
        {{0, 0, 0, -360}, true},      {{0, 0, 0, 720}, false},
    };
    // The table gives tolerances of 1 degree on the first three angles (0.9 is found, 1.1 is not)
    // and 0.1 on the fourth. The third and fourth angles also match one whole turn away (360.5 and
    // -360), but not two (720).
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.delta[0] << " " << c.delta[1] << " " << c.delta[2] << " " << c.delta[3]);
        // Whichever of settings 2 to 8 record 2 is given, only that setting is found, and record 2
        // is marked used.
        for (int s = 2; s <= 8; ++s) {
            const IntGroup g = gather({{s, {c.delta[0], c.delta[1], c.delta[2], c.delta[3]}}});
            int found = 0;
            for (int k = 2; k <= 8; ++k) found += g.ISET(k);
            EXPECT_EQ(g.ISET(s), c.found ? 1 : 0) << "setting " << s;
            EXPECT_EQ(found, c.found ? 1 : 0) << "setting " << s;
            EXPECT_EQ(used(2), c.found ? 1 : 0);
        }
    }
}

TEST_F(IntGroupTest, FirstFreeRecordInFileOrderIsTaken) {
    // Records 2 and 3 both fit setting 4; record 2 is taken, then record 3 is
    // free for a later group.
    IntGroup g = gather({{4, {0.2f, 0, 0, 0}}, {4, {-0.2f, 0, 0, 0}}, {7, {0, 0, 0, 0}}});
    // Settings 1, 4 and 7 are found: record 1, record 2 and record 4.
    EXPECT_EQ(g.ISET, (Arr1<int32_t, 8>{{1, 0, 0, 1, 0, 0, 1, 0}}));
    EXPECT_FLOAT_EQ(g.ANGLESET(4, 1), 20.2f);
    // INTENSITY is the thousandfold of the counts: 2.5 gives 2500, record 2's counts of 2 give
    // 2000, and record 4 (setting 7) gives 4000.
    EXPECT_EQ(g.INTENSITY(1), 2500);
    EXPECT_EQ(g.INTENSITY(4), 2000);
    EXPECT_EQ(g.INTENSITY(7), 4000);
    EXPECT_EQ(used(1), 0);   // setting 1 is not marked: later groups look only further on
    EXPECT_EQ(used(2), 1);
    EXPECT_EQ(used(3), 0);
    EXPECT_EQ(used(4), 1);

    // A used record is passed over.
    g = gather({{4, {0.2f, 0, 0, 0}}, {4, {-0.2f, 0, 0, 0}}}, 2);
    EXPECT_FLOAT_EQ(g.ANGLESET(4, 1), 19.8f);
    // Rows of settings not found stay 0.
    EXPECT_EQ(g.ANGLESET(2, 1), 0.0f);
}

TEST_F(IntGroupTest, ThousandfoldIntensityIsTruncatedTowardZero) {
    const float cts[] = {0.5f, -0.0019f, 12.345f};
    // Truncation toward zero: -0.0019 x 1000 = -1.9 gives -1, not the -2 that rounding down would
    // give.
    const int32_t want[] = {500, -1, 12345};
    for (int i = 0; i < 3; ++i) {
        rec->INT_CTS(1) = cts[i];
        for (int j = 1; j <= 4; ++j) rec->INT_ANGLES(1, j) = 10.0f * j;
        IntGroup g;
        used.fill(0);
        // With n = 1 only record 1 is gathered, so INTENSITY(1) depends on its counts alone.
        gather_int_group(*rec, 1, 1, 1, used, g);
        EXPECT_EQ(g.INTENSITY(1), want[i]) << cts[i];
    }
}

}  // namespace
