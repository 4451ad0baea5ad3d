// DC T, the test run of shell-by-shell collection, in dummy mode: the
// reflections it lists for a cubic, a monoclinic (beta 120 degrees) and a
// triclinic cell are those of an enumeration with the textbook reciprocal
// metric and gemmi's absences, in the collection's order and numbering.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "datacol_test_util.h"
#include "datacollection/Datacol.h"
#include "dispatch_fixture.h"
#include "platform/dialogs.h"
#include "symmetry/SYMMETRY.h"

namespace kelvor::test {
namespace {

struct Listed {
    int seq;
    RefHkl hkl;
    double tth;
};

// The test lines among the console lines: "SSSS:HHHHKKKKLLLL2THETA...".
std::vector<Listed> listed(const Lines& lines) {
    std::vector<Listed> out;
    for (const std::string& l : lines) {
        if (l.size() != 45 || l[4] != ':') continue;
        out.push_back({std::stoi(l.substr(0, 4)),
                       {std::stoi(l.substr(5, 4)), std::stoi(l.substr(9, 4)), std::stoi(l.substr(13, 4)), 0.0},
                       std::stod(l.substr(17, 6))});
    }
    return out;
}

struct Crystal {
    const char* what;
    float a, b, c, alpha, beta, gamma;
    const char* spg;      // as typed; gemmi's name beside it
    const char* gemmi_name;
    float mode;           // SCAN(8)
    std::vector<std::array<float, 2>> shells;
    std::array<int, 3> order;
    std::array<int, 6> sel;
};

class TestRun : public DispatchTest {
protected:
    TestRun() {
        RUNCOM.RUN_MODE = 0;
        for (int m = 1; m <= 4; ++m) {
            MOTCOM.LIMITS(m, 1) = -360.0f;
            MOTCOM.LIMITS(m, 2) = 360.0f;
        }
    }

    void set_up(const Crystal& x) {
        set_crystal(x.a, x.b, x.c, x.alpha, x.beta, x.gamma, 0.71073f);
        DCCOM_t& D = DCCOM;
        D.ISHELL.fill(0);
        for (size_t i = 0; i < x.shells.size(); ++i) {
            const int n = static_cast<int>(i) + 1;
            D.ISHELL(n) = 1;
            D.SHELL(1, n) = x.shells[i][0];
            D.SHELL(2, n) = x.shells[i][1];
        }
        for (int i = 1; i <= 3; ++i) D.IORDER(i) = x.order[static_cast<size_t>(i - 1)];
        for (int i = 1; i <= 6; ++i) D.HKLR(i) = x.sel[static_cast<size_t>(i - 1)];
        D.SCAN(8) = x.mode;
        SYMCOM.SPG = x.spg;
        int32_t ierr = 0;
        SYMMETRY(ierr);
    }

    std::vector<RefHkl> reference(const Crystal& x) {
        const gemmi::UnitCell uc(x.a, x.b, x.c, x.alpha, x.beta, x.gamma);
        const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_name(x.gemmi_name);
        EXPECT_NE(sg, nullptr) << x.gemmi_name;
        const gemmi::GroupOps ops = sg->operations();
        std::array<std::array<int, 2>, 3> range;
        std::array<int, 3> dir;
        for (size_t j = 0; j < 3; ++j) {
            range[j] = {std::min(x.sel[2 * j], x.sel[2 * j + 1]), std::max(x.sel[2 * j], x.sel[2 * j + 1])};
            dir[j] = x.sel[2 * j + 1] - x.sel[2 * j] >= 0 ? 1 : -1;
        }
        std::vector<RefHkl> all;
        for (const auto& s : x.shells) {
            const auto part = reference_shell(uc, 0.71073, s[0], s[1], range, x.order, dir, &ops,
                                              static_cast<int>(std::lround(x.mode)));
            for (const RefHkl& r : part) {
                EXPECT_GT(std::min(std::fabs(r.tth - s[0]), std::fabs(r.tth - s[1])), 1e-3) << "too near a limit";
                all.push_back(r);
            }
        }
        return all;
    }
};

const Crystal kCrystals[] = {
    {"cubic, allowed reflections of I a -3 d", 12.1f, 12.1f, 12.1f, 90.0f, 90.0f, 90.0f, "i a -3 d", "I a -3 d",
     1.0f, {{0.0f, 35.0f}}, {1, 2, 3}, {-1, 1, -1, 1, -1, 1}},
    {"monoclinic beta 120, absent reflections of P 21/c, two shells", 10.0f, 8.0f, 10.0f, 90.0f, 120.0f, 90.0f,
     "p 1 21/c 1", "P 1 21/c 1", 2.0f, {{3.0f, 30.0f}, {30.0f, 50.0f}}, {1, 2, 3}, {-1, 1, -1, 1, -1, 1}},
    {"triclinic, all reflections, a quadrant with l descending", 7.1f, 9.3f, 11.7f, 72.5f, 101.3f, 115.8f, "p -1",
     "P -1", 0.0f, {{5.0f, 40.0f}}, {3, 1, 2}, {-1, 1, 0, 1, 1, -1}},
};

TEST_F(TestRun, ListsTheReflectionsOfAnEnumerationInOrder) {
    for (const Crystal& x : kCrystals) {
        SCOPED_TRACE(x.what);
        set_up(x);
        const std::vector<RefHkl> want = reference(x);
        ASSERT_FALSE(want.empty());
        type("DC T");
        EXPECT_EQ(env.win().prompt, "Continue with these parameters <Y/N>?");
        type("y");
        EXPECT_EQ(env.win().prompt, "Input indices of first reflection:");
        const Lines out = type("");
        EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
        const std::vector<Listed> got = listed(out);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].seq, static_cast<int>(i) + 1);
            EXPECT_EQ(got[i].hkl, want[i]) << "at " << i + 1;
            EXPECT_NEAR(got[i].tth, want[i].tth, 0.006) << "at " << i + 1;
            if (!(got[i].hkl == want[i])) break;
        }
        EXPECT_EQ(out.back(), "                              ****END OF DATA****");
    }
}

// Puts the crystal and the parameters back as they were.
struct TestRunState {
    UBCOM_t ub = UBCOM;
    WAVECOM_t wave = WAVECOM;
    DCCOM_t dc = DCCOM;
    ~TestRunState() {
        UBCOM = ub;
        WAVECOM = wave;
        DCCOM = dc;
    }
};

// A small cubic cell, one octant of one shell: a short list.
class SmallTestRun : public TestRun {
protected:
    SmallTestRun() {
        set_up({"", 5.0f, 5.0f, 5.0f, 90.0f, 90.0f, 90.0f, "p 1", "P 1", 0.0f, {{0.0f, 30.0f}}, {1, 2, 3},
                {0, 1, 0, 1, 0, 1}});
    }
    // The whole command with the start reflection typed; its console lines.
    Lines run(const std::string& start) {
        Lines all = type("DC T");
        for (const std::string& answer : {std::string("Y"), start}) {
            const Lines more = type(answer);
            all.insert(all.end(), more.begin(), more.end());
        }
        EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
        return all;
    }
    static bool has(const Lines& l, const std::string& s) { return std::find(l.begin(), l.end(), s) != l.end(); }
};

TEST_F(SmallTestRun, StartReflection) {
    const auto first = [&](const std::string& start) {
        const auto l = listed(run(start));
        return l.empty() ? RefHkl{} : l.front().hkl;
    };
    // h runs fastest: 0 0 0 is passed over.
    EXPECT_EQ(first(""), (RefHkl{1, 0, 0, 0}));
    EXPECT_EQ(first("0 0 0"), (RefHkl{1, 0, 0, 0}));
    EXPECT_EQ(first("2 1 1"), (RefHkl{2, 1, 1, 0}));
    EXPECT_EQ(first("2.7 1 1"), (RefHkl{2, 1, 1, 0})) << "indices truncated";

    Lines out = run("2 1 3");   // beyond the shell
    EXPECT_TRUE(has(out, " Initial reflection not in shell  1 So starting at beginning of shell  1"));
    EXPECT_EQ(listed(out).front().hkl, (RefHkl{1, 0, 0, 0}));
    out = run("1 1 -1");        // in the shell, but outside the octant chosen
    EXPECT_TRUE(has(out, " Initial reflection not in index ranges So starting at beginning of shell  1"));
    EXPECT_EQ(listed(out).front().hkl, (RefHkl{1, 0, 0, 0}));
    EXPECT_EQ(listed(out).size(), listed(run("")).size());
}

TEST_F(SmallTestRun, ShellsHeadersAndEnd) {
    DCCOM_t& D = DCCOM;
    // Shell 2 selected but with both limits 0 is passed over; shell 3 is a
    // second shell; shell 6 is never collected.
    D.SHELL(2, 1) = 40.0f;
    D.ISHELL(2) = 1;
    D.ISHELL(3) = 1;
    D.SHELL(1, 3) = 40.0f;
    D.SHELL(2, 3) = 42.0f;
    D.ISHELL(6) = 1;
    D.SHELL(1, 6) = 42.0f;
    D.SHELL(2, 6) = 90.0f;
    const Lines out = run("");
    const auto l = listed(out);
    const gemmi::UnitCell uc(5, 5, 5, 90, 90, 90);
    const auto want1 = reference_shell(uc, 0.71073, 0, 40, {{{0, 1}, {0, 1}, {0, 1}}}, {1, 2, 3}, {1, 1, 1});
    const auto want3 = reference_shell(uc, 0.71073, 40, 42, {{{0, 1}, {0, 1}, {0, 1}}}, {1, 2, 3}, {1, 1, 1});
    ASSERT_EQ(l.size(), want1.size() + want3.size());
    ASSERT_GT(l.size(), 61u);
    EXPECT_EQ(l.back().seq, static_cast<int>(l.size()));
    EXPECT_TRUE(has(out, "  SHELL NO  1 FROM  0.00 TO 40.00 TWO-THETA STARTED ON 13-DEC-26"));
    EXPECT_FALSE(has(out, "  SHELL NO  2 FROM  0.00 TO  0.00 TWO-THETA STARTED ON 13-DEC-26"));
    EXPECT_TRUE(has(out, "  SHELL NO  3 FROM 40.00 TO 42.00 TWO-THETA STARTED ON 13-DEC-26"));
    EXPECT_EQ(D.ICURSHELL, 6) << "past the last shell";
    // The column header stands before the first reflection of each shell
    // and again when more than 60 have passed since the last one.
    std::vector<int> header_before;
    for (size_t i = 0; i + 1 < out.size(); ++i)
        if (out[i] == " SEQ    H   K   L 2TH   OMEGA     CHI     PHI    PSI    INT   SIGI FLAG TIME") {
            const auto next = listed({out[i + 2]});
            header_before.push_back(next.empty() ? 0 : next.front().seq);
        }
    std::vector<int> want_headers = {1, 62};
    if (want1.size() >= 123) want_headers.push_back(123);
    want_headers.push_back(static_cast<int>(want1.size()) + 1);
    EXPECT_EQ(header_before, want_headers);
    EXPECT_EQ(out.back(), "                              ****END OF DATA****");
}

TEST_F(SmallTestRun, RefusalsAndWarnings) {
    // Nothing to collect in: only the one line after the answers.
    DCCOM.ISHELL.fill(0);
    Lines out = run("");
    EXPECT_EQ(out.back(), "No shells selected: no data to be collected!");
    EXPECT_TRUE(listed(out).empty());
    DCCOM.ISHELL(1) = 1;

    // No cell, no wavelength or no order of the indices: no run at all.
    struct Case {
        const char* what;
        std::function<void()> spoil;
        std::string line;
    };
    const Case cases[] = {
        {"no cell", [] { UBCOM.CELL(2) = 0.0f; }, " Cell edges and wavelength must be positive: no data collection"},
        {"no wavelength", [] { WAVECOM.WAVEL1 = 0.0f; },
         " Cell edges and wavelength must be positive: no data collection"},
        {"order with h twice", [] { DCCOM.IORDER(3) = 1; }, " Increment order of h,k,l is not valid: no data collection"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TestRunState keep;
        c.spoil();
        EXPECT_EQ(type("DC T"), (Lines{c.line}));
        EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    }

    // Absences to be tested without a space group: said before the question.
    SYMCOM = SYMCOM_t{};
    DCCOM.SCAN(8) = 1.0f;
    out = type("DC T");
    EXPECT_TRUE(has(out, "NO SPACE GROUP HAS BEEN INTERPRETED: SYSTEMATIC ABSENCES ARE NOT TESTED"));
    // Anything but Y ends without a word.
    EXPECT_TRUE(type("n").empty());
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    // Indices that cannot be read are asked for again.
    type("DC T");
    type("yes");
    EXPECT_TRUE(type("1 k 2").empty());
    EXPECT_EQ(env.win().prompt, "Error on input, try again:");
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 53);
    EXPECT_FALSE(listed(type("1 0 0")).empty());
}

TEST_F(SmallTestRun, ListsWithTheParametersTheDialogStored) {
    // h made to run over negative values too, the shell's upper limit lowered.
    env.win().fake_dialogs().script.push_back([](platform::DialogModel& f) {
        f.page(103)->click(1011);
        f.page(104)->set_text(1027, "25");
        f.activate(platform::DIALOG_OK);
    });
    type("SET DATA");
    ASSERT_EQ(DCCOM.HKLR(1), -1);
    const gemmi::UnitCell uc(5, 5, 5, 90, 90, 90);
    const auto want = reference_shell(uc, 0.71073, 0, 25, {{{-1, 1}, {0, 1}, {0, 1}}}, {1, 2, 3}, {1, 1, 1});
    const auto got = listed(run(""));
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].hkl, want[i]) << i;
}

}  // namespace
}  // namespace kelvor::test
