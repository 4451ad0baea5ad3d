// LOAD and its option INT through the dispatcher: the option, the overwrite
// question, the file browser with its retry box, and the import of the
// fixtures into the list and the experiment file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "centering/LOAD.h"
#include "centering/Zref_Commands.h"
#include "commands/commands_fixture.h"
#include "orientation/UBCALCS.h"
#include "reflections/MATFILE.h"

namespace kelvor::test {
namespace {

const std::string FIXTURES = std::string(KELVOR_FIXTURES_DIR) + "/centering";
const std::string INT_FILTER = "*.int|Int File|*.*|All Files  ";   // and no name offered
const char* OVERWRITE_3 = " Do you want to overwrite the  3 reflections in the list  <Y/N>?";

class LoadIntTest : public CommandTest {
protected:
    LoadIntTest() {
        GONCOM.GONCON(1) = 180.0f;
        GONCOM.GONCON(2) = 200.0f;
    }
    void choose(const std::string& name, const std::string& dir = FIXTURES) {
        env.win().file_choices.push_back({name, dir});
    }
    void three_entries() {
        LISTCOM.NREFLN = 3;
        for (int i = 1; i <= 3; ++i) put_list_entry(i, 1, 1, i, 10, 0, 0, 0, 2, 1, 100);
    }
    // The NTH line that begins with the label (empty when there is none).
    static std::string labelled(const Lines& out, const std::string& label, int nth = 1) {
        for (const auto& l : out)
            if (l.rfind(label, 0) == 0 && --nth == 0) return l;
        return {};
    }
    // The values of a labelled result line ("     TRUE ANGLES: ...").
    static std::vector<float> values_after(const Lines& out, const std::string& label, int nth = 1) {
        const std::string l = labelled(out, label, nth);
        if (l.empty()) return {};
        std::istringstream in(l.substr(label.size()));
        std::vector<float> v;
        float x;
        while (in >> x) v.push_back(x);
        return v;
    }
    // An int file in the working directory: the given settings of the
    // reflection whose setting 1 is S1, with intensity 1 + setting/10 each.
    struct Rec {
        int h, setting;
        float d_phi = 0;
    };
    std::string int_file(const std::string& name, const std::vector<Rec>& recs, const float s1[4] = nullptr) {
        static const float dflt[4] = {20, 3, 40, 100};
        std::ofstream f(env.tmp().path() / name);
        for (const Rec& r : recs) {
            float a[4];
            for (int j = 0; j < 4; ++j) a[j] = (s1 ? s1 : dflt)[j] + (j == 0 ? 2.0f * r.h : 0.0f);
            GET_ZREF(a, r.setting);
            a[3] += r.d_phi;
            char buf[96];
            std::snprintf(buf, sizeof buf, "%3d  0  0%8.4f%8.4f%8.3f%8.3f%12.3f\n", r.h, a[0], a[1], a[2], a[3],
                          1.0f + 0.1f * r.setting);
            f << buf;
        }
        return name;
    }
    // The zero errors of an instrument that measured the settings below.
    static constexpr float ZERO_TTH = 0.05f, ZERO_OMEGA = 0.04f, ZERO_CHI = 0.05f;
    // Records of the given settings, in the order given, of the reflection H
    // at its calculated setting 1, as that instrument reads them.
    static void write_settings(std::ofstream& f, const int h[3], const std::vector<int>& settings) {
        float hv[3] = {float(h[0]), float(h[1]), float(h[2])}, v[3], s1[4];
        int32_t code = 0;
        CALPHI(hv, v);
        CALCA(v, s1, code);
        ASSERT_EQ(code, 0);
        for (int s : settings) {
            float a[4] = {s1[0], s1[1], s1[2], s1[3]};
            GET_ZREF(a, s);
            char buf[96];
            std::snprintf(buf, sizeof buf, "%3d%3d%3d%8.4f%8.4f%8.3f%8.3f%12.3f\n", h[0], h[1], h[2],
                          a[0] + ZERO_TTH, a[1] + ZERO_OMEGA, a[2] + ZERO_CHI, a[3], 1.0);
            f << buf;
        }
    }
    static Lines block(const Lines& out, const std::string& first, size_t n) {
        const auto it = std::find(out.begin(), out.end(), first);
        if (it == out.end() || static_cast<size_t>(out.end() - it) < n) return {};
        return Lines(it, it + static_cast<long>(n));
    }
};

TEST_F(LoadIntTest, OptionsAndUnknownOptions) {
    EXPECT_EQ(run({{"LOAD", nullptr}}, "no option"), (Lines{" ", " OPTIONS FOR THE LOAD COMMAND ARE:", " ", "INT"}));
    EXPECT_EQ(run({{"LOAD      INT", nullptr}}, "five blanks before the option"),
              (Lines{" ", " OPTIONS FOR THE LOAD COMMAND ARE:", " ", "INT"}));
    EXPECT_EQ(run({{"LOAD FILE", nullptr}}, "not INT"), (Lines{" OPTION NOT RECOGNISED"}));
    EXPECT_TRUE(env.win().boxes.empty());
    EXPECT_FALSE(saved());
}

TEST_F(LoadIntTest, BrowserStartsInTheWorkingDirectoryAndCancelKeepsTheList) {
    three_entries();
    // "int" in lower case, and anywhere in the argument.
    run({{"load print", OVERWRITE_3}, {"y", nullptr}}, "overwrite, then cancel");
    ASSERT_EQ(env.win().boxes.size(), 1u);
    EXPECT_EQ(env.win().boxes[0].kind, "browser");
    EXPECT_EQ(env.win().boxes[0].title, "KELVOR: Open Int File");
    EXPECT_EQ(env.win().boxes[0].text, INT_FILTER + env.dir());
    // Nothing was read, so the list the operator offered to replace stays.
    EXPECT_EQ(LISTCOM.NREFLN, 3);
    EXPECT_FALSE(saved());
}

TEST_F(LoadIntTest, FileThatCannotBeOpenedOffersToTryAgain) {
    choose("missing.int");
    env.win().yes_no_answers.push_back(platform::ANSWER_YES);
    choose("centred.int");
    const Lines out = run({{"LOAD INT", nullptr}}, "retry");
    std::vector<std::string> kinds;
    for (const auto& b : env.win().boxes) kinds.push_back(b.kind + ":" + b.text);
    EXPECT_EQ(kinds, (std::vector<std::string>{"browser:" + INT_FILTER + env.dir(),
                                               "yes_no:Error opening file: Do you want to try again?",
                                               "browser:" + INT_FILTER + env.dir()}));
    EXPECT_EQ(block(out, "SUCCESSFULLY OPENED INT FILE: centred.int", 4),
              (Lines{"SUCCESSFULLY OPENED INT FILE: centred.int", " ", " ", "   20 REFLECTIONS READ FROM INT FILE"}));
    EXPECT_EQ(LISTCOM.NREFLN, 3);

    // No: the command ends, nothing read.
    env.win().clear_record();
    choose("missing.int");
    run({{"LOAD INT", OVERWRITE_3}, {"n", nullptr}}, "retry declined");
    EXPECT_EQ(env.win().boxes.size(), 2u);
    EXPECT_EQ(LISTCOM.NREFLN, 3);
}

TEST_F(LoadIntTest, ImportGroupsTheSettingsAndGivesBackTheTrueAnglesAndZeroes) {
    choose("centred.int");
    const Lines out = run({{"LOAD INT", nullptr}}, "import");

    EXPECT_EQ(block(out, "      Results from Reflection: hkl=     1    2    3", 10),
              (Lines{"      Results from Reflection: hkl=     1    2    3",
                     "          2Theta    Omega      Chi      Phi    Intensity",
                     "         20.1000   3.0500  40.2000 100.0000     12500",
                     "        -19.9000   3.0500  40.2000 100.0000     11500",
                     "        -19.9000  -2.9500 220.2000 100.0000     13250",
                     "         20.1000  -2.9500 220.2000 100.0000     12000",
                     "         20.1000  -2.9500 140.2000 280.0000     12250",
                     "        -19.9000  -2.9500 140.2000 280.0000     12000",
                     "        -19.9000   3.0500 -39.8000 280.0000     13000",
                     "         20.1000   3.0500 -39.8000 280.0000     12750"}));
    EXPECT_EQ(block(out, "      Results from Reflection: hkl=     0    1    4", 10),
              (Lines{"      Results from Reflection: hkl=     0    1    4",
                     "          2Theta    Omega      Chi      Phi    Intensity",
                     "         25.1000   0.5500  60.2000-120.0000      5500",
                     "        -24.9000   0.5500  60.2000-120.0000      6000",
                     "        -24.9000  -0.4500 240.2000-120.0000      5250",
                     "         25.1000  -0.4500 240.2000-120.0000      5000",
                     "  Reflection not found", "  Reflection not found", "  Reflection not found",
                     "  Reflection not found"}));

    // Each reflection's true angles and the zero errors the file was made with.
    // Settings 1 to 4 cannot part the chi zero from the true chi: the third
    // reflection's line names it as not determined, where a 0 once stood.
    const float truth[3][4] = {{20, 3, 40, 100}, {15.5f, -1.2f, -30, 45}, {25, 0.5f, 60.2f, -120}};
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        const std::vector<float> t = values_after(out, "     TRUE ANGLES: ", r + 1);
        ASSERT_EQ(t.size(), 4u);
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(t[j], truth[r][j], 2e-4);
        const std::vector<float> z = values_after(out, "          ZEROES: ", r + 1);
        ASSERT_EQ(z.size(), r < 2 ? 3u : 2u);
        EXPECT_NEAR(z[0], 0.1, 2e-4);
        EXPECT_NEAR(z[1], 0.1, 2e-4);   // zero of omega + 2theta/2
        if (r < 2) EXPECT_NEAR(z[2], 0.2, 2e-4);
        else EXPECT_EQ(labelled(out, "          ZEROES: ", r + 1).substr(48), "  NOT DETERMINED: CHI");
        EXPECT_EQ(LISTCOM.ANGLST(4, r + 1), truth[r][3]);
        for (int j = 1; j <= 3; ++j) EXPECT_NEAR(LISTCOM.ANGLST(j, r + 1), truth[r][j - 1], 2e-4);
    }
    ASSERT_EQ(LISTCOM.NREFLN, 3);
    EXPECT_EQ(LISTCOM.IREF(1), 8);
    EXPECT_EQ(LISTCOM.IREF(2), 8);
    EXPECT_EQ(LISTCOM.IREF(3), 4);
    EXPECT_EQ(LISTCOM.LSTCOUNT(1), 12406);   // 99250 / 8
    EXPECT_EQ(LISTCOM.LSTCOUNT(3), 5437);    // 21750 / 4
    EXPECT_EQ(LISTCOM.IHLST(1, 2), 2.0f);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(LISTCOM.IUSE(i), 1);

    const Lines tail(out.end() - 14, out.end());
    EXPECT_EQ(Lines(tail.begin(), tail.begin() + 10),
              (Lines{" ", " ", " LOAD INT read in  20 individual reflections",
                     " And added  3 reflections to the reflection list", " ", " ",
                     "   AVERAGE ZEROES AND OFFSETS FROM  3 REFLECTIONS  WITH 4 OR 8 EQUIVALENTS",
                     "   WARNING - NOT ALL VALUES CORRECT DUE TO 4-REFLN CENTERING",
                     // the chi zero of the two reflections in eight settings only
                     "     Angles:     0.100    0.100    0.200", "     DeltaH:     0.000"}))
        << "last lines";
    EXPECT_EQ(values_after(tail, "       Xtal: "), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(Lines(tail.end() - 3, tail.end()), (Lines{" ", " ", " "}));
    EXPECT_TRUE(saved());
}

TEST_F(LoadIntTest, FaultyLinesAreLeftOutAndTheRestImported) {
    choose("faulty.int");
    const Lines out = run({{"LOAD INT", nullptr}}, "faulty");
    EXPECT_EQ(block(out, "SUCCESSFULLY OPENED INT FILE: faulty.int", 6),
              (Lines{"SUCCESSFULLY OPENED INT FILE: faulty.int", " ",
                     " Line 6 of the INT file cannot be read: left out",
                     " Line 9 of the INT file cannot be read: left out",
                     " Line 10 of the INT file cannot be read: left out", " "}));
    // Seven settings found: settings 1 to 4 are used.
    ASSERT_EQ(LISTCOM.NREFLN, 1);
    EXPECT_EQ(LISTCOM.IREF(1), 4);
    EXPECT_EQ(LISTCOM.LSTCOUNT(1), 12500);   // the mean of settings 1 to 4 only
    EXPECT_TRUE(saved());
}

TEST_F(LoadIntTest, GroupsThatFailAddNothing) {
    // A lone record; a group whose phi agree within 0.1 but not within 0.01.
    choose(int_file("fail.int", {{1, 1}, {2, 1}, {2, 2, 0.05f}, {2, 7}, {2, 8}}), env.dir());
    const Lines out = run({{"LOAD INT", nullptr}}, "failing groups");
    EXPECT_EQ(block(out, "      Results from Reflection: hkl=     1    0    0", 13),
              (Lines{"      Results from Reflection: hkl=     1    0    0",
                     "          2Theta    Omega      Chi      Phi    Intensity",
                     "         22.0000   3.0000  40.0000 100.0000      1100", "  Reflection not found",
                     "  Reflection not found", "  Reflection not found", "  Reflection not found",
                     "  Reflection not found", "  Reflection not found", "  Reflection not found", " ",
                     "  CALC_OFFSETS SAYS ANGLES AND OFFSETS CANNOT BE CALCULATED", " "}));
    EXPECT_TRUE(contains(out, "  CALC_OFFSETS SAYS VALUES OF PHI INCORRECT"));
    EXPECT_TRUE(contains(out, " And added  0 reflections to the reflection list"));
    EXPECT_EQ(LISTCOM.NREFLN, 0);
    EXPECT_TRUE(saved());

    // No records, or too many: nothing imported, nothing saved.
    stale();
    std::ofstream(env.tmp().path() / "none.int") << "  0  0  0\n";
    choose("none.int", env.dir());
    EXPECT_EQ(run({{"LOAD INT", nullptr}}, "no records").back(), "NO REFLECTIONS FOUND IN INT FILE");
    std::vector<Rec> many(MAX_INT_RECORDS + 1, Rec{1, 1});
    choose(int_file("many.int", many), env.dir());
    EXPECT_TRUE(contains(run({{"LOAD INT", nullptr}}, "801 records"),
                         "More than    800 reflections in file: not allowed"));
    EXPECT_EQ(LISTCOM.NREFLN, 0);
    EXPECT_FALSE(saved());
}

TEST_F(LoadIntTest, OverwriteAnswerAndFullList) {
    const std::vector<Rec> two = {{1, 1}, {1, 2}, {2, 1}, {2, 2}};
    three_entries();
    choose(int_file("two.int", two), env.dir());
    run({{"LOAD INT", OVERWRITE_3}, {"N", nullptr}}, "append");
    ASSERT_EQ(LISTCOM.NREFLN, 5);
    EXPECT_EQ(LISTCOM.IHLST(1, 4), 1.0f);
    EXPECT_EQ(LISTCOM.IREF(5), 2);
    EXPECT_EQ(LISTCOM.LSTCOUNT(5), 1150);   // (1100 + 1200) / 2

    choose("two.int", env.dir());
    run({{"LOAD INT", " Do you want to overwrite the  5 reflections in the list  <Y/N>?"}, {"yes", nullptr}},
        "replace");
    ASSERT_EQ(LISTCOM.NREFLN, 2);
    EXPECT_EQ(LISTCOM.IHLST(1, 1), 1.0f);

    LISTCOM.NREFLN = NLST - 1;
    stale();
    choose("two.int", env.dir());
    const Lines out =
        run({{"LOAD INT", " Do you want to overwrite the 99 reflections in the list  <Y/N>?"}, {"", nullptr}}, "full");
    EXPECT_EQ(LISTCOM.NREFLN, NLST);
    EXPECT_EQ(LISTCOM.IHLST(1, NLST), 1.0f);
    EXPECT_EQ(Lines(out.end() - 3, out.end()),
              (Lines{"  List now full - no further reflections can be added", " ", " "}));
    EXPECT_FALSE(contains(out, " LOAD INT read in   4 individual reflections"));
    EXPECT_TRUE(saved());
}

}  // namespace
}  // namespace kelvor::test

namespace kelvor::test {
namespace {

// Every group that gives a result adds an entry that indexes as its own
// indices: the pairs 3-4 and 7-8 (whose member at positive 2theta diffracts
// the opposite indices at setting 1) as setting 1, the pair 5-6 as setting 5
// with its own phi; the group 1-4-5-8 with the 2theta measured.
TEST_F(LoadIntTest, EveryGroupIsStoredAtASettingOfItsOwnIndices) {
    set_ub_rows({{0.1096f, -0.1013f, -0.0075f}, {-0.1255f, -0.0955f, 0.0342f}, {-0.0807f, -0.0128f, -0.1063f}});
    struct Group {
        int h[3];
        std::vector<int> settings;
    };
    const Group groups[] = {{{0, 2, 4}, {1, 2}},          {{1, 2, 3}, {1, 3, 4}},      {{-2, 1, 4}, {1, 5, 6}},
                            {{0, 2, -4}, {1, 7, 8}},      {{3, 0, -1}, {1, 2, 3, 4}},  {{1, -1, 2}, {1, 2, 7, 8}},
                            {{2, 1, 1}, {1, 4, 5, 8}},    {{0, 1, 3}, {1, 2, 3, 4, 5, 6, 7, 8}}};
    // An instrument with zero errors of 2theta, omega and chi reads them.
    std::ofstream f(env.tmp().path() / "groups.int");
    for (const Group& g : groups) write_settings(f, g.h, g.settings);
    f.close();
    choose("groups.int", env.dir());
    const Lines out = run({{"LOAD INT", nullptr}}, "groups");
    ASSERT_EQ(LISTCOM.NREFLN, 8);
    for (int e = 1; e <= 8; ++e) {
        const Group& g = groups[e - 1];
        SCOPED_TRACE(e);
        EXPECT_EQ(LISTCOM.IREF(e), int32_t(g.settings.size() == 3 ? 2 : g.settings.size()));
        float a[4] = {LISTCOM.ANGLST(1, e), LISTCOM.ANGLST(2, e), LISTCOM.ANGLST(3, e), LISTCOM.ANGLST(4, e)}, h[3];
        HCALC(a, h);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(h[k], float(g.h[k]), 0.01f) << "index " << k + 1;
    }
    // The 2theta of the group 1-4-5-8: as measured (the 2theta zero in it),
    // said once.
    float hv[3] = {2, 1, 1}, v[3], s1[4];
    int32_t code = 0;
    CALPHI(hv, v);
    CALCA(v, s1, code);
    EXPECT_NEAR(LISTCOM.ANGLST(1, 7), s1[0] + ZERO_TTH, 2e-3f);
    EXPECT_EQ(std::count(out.begin(), out.end(), TTH_WITH_ZERO_TEXT), 1);
}


// A group may begin anywhere in the file: at a setting of the opposite
// indices (2, 4, 6, 8) or at negative 2theta (2, 3, 6, 7).  Whichever
// settings it holds and in whichever order they come, the entry is setting 1
// of the record's indices: positive 2theta, indexing as them.
TEST_F(LoadIntTest, GroupsStartingAnywhereAreStoredAtSettingOneOfTheirIndices) {
    set_ub_rows({{0.1096f, -0.1013f, -0.0075f}, {-0.1255f, -0.0955f, 0.0342f}, {-0.0807f, -0.0128f, -0.1063f}});
    const std::vector<std::vector<int>> sets = {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {3, 4, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}};
    const int hkls[][3] = {{0, 2, 4},  {1, 2, 3}, {-2, 1, 4}, {0, 2, -4}, {3, 0, -1}, {1, -1, 2},
                           {2, 1, 1}, {0, 1, 3}, {1, 3, 2},  {-1, 2, 2}, {2, 0, 3},  {1, 1, -3}};
    struct Group {
        const int* h;
        std::vector<int> order;   // the settings, in file order
    };
    std::vector<Group> groups;
    for (const bool reversed : {false, true})
        for (auto order : sets) {
            if (reversed) std::reverse(order.begin(), order.end());
            groups.push_back({hkls[groups.size()], order});
        }
    std::ofstream f(env.tmp().path() / "starts.int");
    for (const Group& g : groups) write_settings(f, g.h, g.order);
    f.close();
    choose("starts.int", env.dir());
    run({{"LOAD INT", nullptr}}, "groups");
    ASSERT_EQ(LISTCOM.NREFLN, int32_t(groups.size()));
    for (int e = 1; e <= LISTCOM.NREFLN; ++e) {
        const Group& g = groups[size_t(e - 1)];
        std::string name;
        for (int s : g.order) name += std::to_string(s);
        SCOPED_TRACE("settings " + name);
        EXPECT_EQ(LISTCOM.IREF(e), g.order.size() == 8 ? 8 : 2);
        EXPECT_GT(LISTCOM.ANGLST(1, e), 0.0f);
        float a[4] = {LISTCOM.ANGLST(1, e), LISTCOM.ANGLST(2, e), LISTCOM.ANGLST(3, e), LISTCOM.ANGLST(4, e)}, h[3];
        HCALC(a, h);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(LISTCOM.IHLST(k + 1, e), float(g.h[k]));
            EXPECT_NEAR(h[k], float(g.h[k]), 0.01f) << "index " << k + 1;
        }
    }
}

// A mean thousandfold intensity beyond the file's count field of 7 digits is
// stored as the nearest value the field holds, with a line that says so, and
// the entry survives the experiment file being written and read again.
TEST_F(LoadIntTest, CountsBeyondTheFileFieldAreHeldAtItsEnds) {
    std::ofstream f(env.tmp().path() / "strong.int");
    f << "  1  0  0 20.0000  3.0000  40.000 100.000   12345.678\n"
         "  1  0  0-20.0000  3.0000  40.000 100.000   12000.000\n"
         "  2  0  0 30.0000  1.0000  10.000  50.000   -1500.000\n"
         "  2  0  0-30.0000  1.0000  10.000  50.000   -1500.000\n"
         "  3  0  0 40.0000  1.0000  10.000  50.000    9999.999\n"
         "  3  0  0-40.0000  1.0000  10.000  50.000    9999.999\n";
    f.close();
    choose("strong.int", env.dir());
    const Lines out = run({{"LOAD INT", nullptr}}, "strong");
    EXPECT_EQ(std::count(out.begin(), out.end(), " COUNT TOO LARGE FOR THE EXPERIMENT FILE - STORED AS 9999999"), 1);
    EXPECT_EQ(std::count(out.begin(), out.end(), " COUNT TOO LARGE FOR THE EXPERIMENT FILE - STORED AS -999999"), 1);
    EXPECT_TRUE(contains(out, " And added  3 reflections to the reflection list"));
    const LISTCOM_t imported = LISTCOM;
    ASSERT_EQ(imported.NREFLN, 3);
    EXPECT_EQ(imported.LSTCOUNT(1), 9999999);
    EXPECT_EQ(imported.LSTCOUNT(2), -999999);
    EXPECT_EQ(imported.LSTCOUNT(3), 9999999);   // fits as it is

    LISTCOM = LISTCOM_t{};
    int32_t code = -1;
    const Lines reread = env.lines_of([&] { READ_MATFILE(code); });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(reread.empty()) << reread.front();
    ASSERT_EQ(LISTCOM.NREFLN, 3);
    for (int e = 1; e <= 3; ++e) {
        SCOPED_TRACE(e);
        EXPECT_EQ(LISTCOM.IHLST(1, e), float(e));
        EXPECT_EQ(LISTCOM.LSTCOUNT(e), imported.LSTCOUNT(e));
        EXPECT_EQ(LISTCOM.IREF(e), 2);
        for (int j = 1; j <= 4; ++j) EXPECT_NEAR(LISTCOM.ANGLST(j, e), imported.ANGLST(j, e), 2e-4);
    }
}

}  // namespace
}  // namespace kelvor::test
