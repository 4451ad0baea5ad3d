// Each collection command (DC S, DC I, DC P, DC L) appending to a data file
// that it did not write itself: one whose last line has lost its line end,
// and one that a kill left empty between its creation and its header.
#include <gtest/gtest.h>

#include <filesystem>

#include "collection_fixture.h"
#include "kit/text_util.h"

namespace kelvor::test {
namespace {

class Appending : public Collection {
protected:
    Appending() {
        // A shell of six reflections; no standards.
        DCCOM.SHELL(2, 1) = 16.0f;
        // DC L takes the flagged entry of the reflection list.
        LISTCOM.NREFLN = 1;
        put_list_entry(1, 1, 1, 2, 0, 0, 0, 0, 0, 1);
    }
};

struct Command {
    const char* name;
    Lines dialogue;
};

const Command COMMANDS[] = {
    {"DC S", {"DC S", "y", ""}},
    {"DC I", {"DC I", "y", "1 1 2", ""}},
    {"DC P", {"DC P", "y", "0 10 10", "1 1 2", ""}},
    {"DC L", {"DC L", "y", "n"}},
};

// What follows the lines a file held: records only, each R line whole and
// followed by the count lines of its points.
void expect_whole_records(const Lines& lines, size_t from) {
    ASSERT_LT(from, lines.size()) << "no record appended";
    for (size_t i = from; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        ASSERT_TRUE(!l.empty() && (l[0] == 'R' || l[0] == 'S')) << "line " << i + 1 << ": " << l;
        if (l[0] == 'R') {
            EXPECT_EQ(l.size(), 98u) << "line " << i + 1 << ": " << l;
        }
    }
    for (const DataRecord& r : data_records(Lines(lines.begin() + static_cast<long>(from), lines.end())))
        EXPECT_EQ(static_cast<int>(r.counts.size()), r.points()) << r.r;
}

TEST_F(Appending, ALastLineWithoutItsLineEndKeepsItsLine) {
    // An earlier run's file, its last count line cut before its line end.
    const float a[4] = {17.9f, 8.95f, 30.0f, 40.0f};
    const Lines held = {"H", "T earlier run", "H", "H", "H", "U", "U", "U", "A  1.000000", "DATA",
                        r_line(1, {2, 1, 1}, 0.0f, a, 12, 0.02f, 20.0f, 0, 'N'),
                        "S      10      11      12      15      40     120     300     180      60      20",
                        "S      12      11"};
    std::string text;
    for (const std::string& l : held) text += l + "\n";
    text.pop_back();
    for (const Command& c : COMMANDS) {
        SCOPED_TRACE(c.name);
        data_name(std::string(c.name).substr(3) + "_cut.rfl");
        spit(data_path(), text);
        dialogue(c.dialogue);
        ASSERT_EQ(FLOWCOM.PENDING_CMD, 0);
        const Lines lines = data_file();
        ASSERT_GT(lines.size(), held.size());
        EXPECT_EQ(Lines(lines.begin(), lines.begin() + static_cast<long>(held.size())), held);
        expect_whole_records(lines, held.size());
        EXPECT_GT(records()[1].seq(), 1) << "numbered on from the file's record";
    }
}

TEST_F(Appending, AnEmptyFileGetsItsHeaderFirst) {
    for (const Command& c : COMMANDS) {
        SCOPED_TRACE(c.name);
        data_name(std::string(c.name).substr(3) + "_empty.rfl");
        spit(data_path(), "");
        dialogue(c.dialogue);
        ASSERT_EQ(FLOWCOM.PENDING_CMD, 0);
        const Lines lines = data_file();
        ASSERT_GT(lines.size(), 10u);
        EXPECT_EQ(lines[0], "H");
        EXPECT_EQ(lines[1], "T " + pad_right("Cubic test crystal", 60));
        EXPECT_EQ(lines[9], "DATA");
        expect_whole_records(lines, 10);
    }
    // Nothing left beside the data files.
    for (const auto& e : std::filesystem::directory_iterator(env.tmp().path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

}  // namespace
}  // namespace kelvor::test
