// The reflection list file of list-based collection.
#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "datacollection/Datacol_listfile.h"

namespace kelvor::test {
namespace {

// One outcome of read_list_reflection, together with the three indices fh holds right after that
// call.
struct Read {
    list_file_read what;
    std::array<float, 3> hkl;
};

// Calls read_list_reflection until the first result other than reflection and keeps every result,
// the last one included, so an empty text still gives one end_of_file entry.
std::vector<Read> read_all(const std::string& text) {
    std::istringstream in(text);
    Arr1<float, 3> fh;
    // 91, 92 and 93 are distinct so each case can see which index a line left unchanged: "7,,9"
    // reads back as 7 92 9.
    fh(1) = 91.0f;   // what was read last: kept where a line gives no value
    fh(2) = 92.0f;
    fh(3) = 93.0f;
    std::vector<Read> out;
    for (;;) {
        const list_file_read r = read_list_reflection(in, fh);
        out.push_back({r, {fh(1), fh(2), fh(3)}});
        // Both end_of_file and error end the list, and fh is recorded as that last call left it.
        if (r != list_file_read::reflection) return out;
    }
}

TEST(ListFile, ThreeValuesPerReflectionEachFromANewLine) {
    using R = list_file_read;
    struct Case {
        const char* what;
        std::string text;
        std::vector<Read> want;
    };
    const Case cases[] = {
        {"empty file", "", {{R::end_of_file, {91, 92, 93}}}},
        {"plain lines, CR LF", "2 0 0\r\n2.005,0,0\n",
         {{R::reflection, {2, 0, 0}}, {R::reflection, {2.005f, 0, 0}}, {R::end_of_file, {2.005f, 0, 0}}}},
        {"l on the next line", "1 2\n3\n4 5 6\n",
         {{R::reflection, {1, 2, 3}}, {R::reflection, {4, 5, 6}}, {R::end_of_file, {4, 5, 6}}}},
        {"blank lines passed over, extra values ignored", "\n\n4 5 6 7\n   \n8 9 10\n",
         {{R::reflection, {4, 5, 6}}, {R::reflection, {8, 9, 10}}, {R::end_of_file, {8, 9, 10}}}},
        {"empty value and slash keep the last indices", "7,,9\n5 /\n",
         {{R::reflection, {7, 92, 9}}, {R::reflection, {5, 92, 9}}, {R::end_of_file, {5, 92, 9}}}},
        {"not a number", "1 2 3\n1 x 3\n", {{R::reflection, {1, 2, 3}}, {R::error, {1, 2, 3}}}},
        {"file ends inside a reflection", "1 2\n", {{R::end_of_file, {1, 2, 93}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto got = read_all(c.text);
        // Sizes are checked first so the loop below never indexes past the shorter vector.
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].what, c.want[i].what) << i;
            EXPECT_EQ(got[i].hkl, c.want[i].hkl) << i;
        }
    }
}

}  // namespace
}  // namespace kelvor::test
