// CNTR, CENT and REF through the dispatcher, against the simulated crystal.
#include <gtest/gtest.h>

#include <cmath>

#include "centering/CENTER.h"
#include "centering_fixture.h"
#include "orientation/UBCALCS.h"
#include "orientation/Unitcell_lsq.h"
#include "platform/window.h"
#include "kit/fortran_format.h"

using namespace kelvor;
using kelvor::test::Lines;

namespace {

Lines starting_with(const Lines& lines, const std::string& prefix) {
    Lines out;
    for (const auto& l : lines)
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

constexpr const char* ADD_PROMPT = "Add to Reflection List<Y,N>,<Y>?";   // shown without its trailing blank

class Cntr : public test::CenteringBench {
protected:
    Cntr() {
        sim::CrystalConfig c = config();
        c.zero_tth = 0.06;
        c.zero_omega_abs = -0.03;
        c.zero_chi = 0.1;
        configure(c);
    }
    // At the reflection as the program would calculate it.
    sim::TrueSetting at(const sim::Vec3& hkl) {
        const sim::TrueSetting t = truth(hkl);
        place_near(t, t.ideal.tth - t.program.tth, t.ideal.omega - t.program.omega + 0.03,
                   t.ideal.chi - t.program.chi + 0.3);
        return t;
    }
};

}  // namespace

TEST_F(Cntr, TwoSidedReportsAsksAndAddsTheReflection) {
    const sim::TrueSetting t = at({1, 2, 3});
    const Lines out = type("CNTR");
    ASSERT_EQ(FLOWCOM.PENDING_CMD, pending::CNTR);
    EXPECT_EQ(win().prompt, ADD_PROMPT);
    EXPECT_FALSE(model.shutter_open());
    ASSERT_EQ(out.size(), 3u);

    // The angles with 2theta less the zero: the true 2theta.
    const Lines angles = starting_with(out, " Angles: ");
    ASSERT_EQ(angles.size(), 1u);
    float a[4], rate = 0;
    ASSERT_EQ(std::sscanf(angles[0].c_str(), " Angles: %f %f %f %f, Rate: %f", &a[0], &a[1], &a[2], &a[3], &rate), 5);
    EXPECT_NEAR(a[0], t.ideal.tth, 0.03);
    EXPECT_NEAR(a[2], t.program.chi, 0.05);
    EXPECT_NEAR(rate, 15000 + 5, 300);
    EXPECT_EQ(angles[0].size(), 9u + 36 + 7 + 10);
    float zero = 0, width = 0, eta = 0;
    ASSERT_EQ(std::sscanf(out[1].c_str(), "   Zero: %f, Width: %f Eta: %f", &zero, &width, &eta), 3);
    EXPECT_NEAR(zero, 0.06, 0.03);
    EXPECT_EQ(out[1], Line("   Zero: ").f(zero, 9, 3).a(", Width: ").f(width, 6, 3).a(" Eta: ").f(eta, 6, 3).str());
    EXPECT_EQ(out[2].substr(0, 20), " Calculated indices:");
    float h[3];
    ASSERT_EQ(std::sscanf(out[2].c_str(), " Calculated indices: %f %f %f", &h[0], &h[1], &h[3 - 1]), 3);
    EXPECT_NEAR(h[0], 1, 0.01);
    EXPECT_NEAR(h[1], 2, 0.01);
    EXPECT_NEAR(h[2], 3, 0.01);

    LISTCOM.NREFLN = 3;
    EXPECT_TRUE(type("y").empty());
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    ASSERT_EQ(LISTCOM.NREFLN, 4);
    EXPECT_EQ(LISTCOM.IREF(4), 2);
    EXPECT_EQ(LISTCOM.IUSE(4), 1);
    EXPECT_EQ(LISTCOM.LSTCOUNT(4), int32_t(rate));
    EXPECT_NEAR(LISTCOM.ANGLST(1, 4), a[0], 0.0005);
    EXPECT_NEAR(LISTCOM.IHLST(3, 4), 3, 0.01);
    EXPECT_TRUE(saved());
}

TEST_F(Cntr, OneSidedKeepsTheMeasuredTwoTheta) {
    const sim::TrueSetting t = at({3, 0, -1});
    const Lines out = type("CENT");
    ASSERT_EQ(FLOWCOM.PENDING_CMD, pending::CNTR);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1].substr(0, 27), std::string(20, ' ') + "Width: ");
    float a[4];
    ASSERT_EQ(std::sscanf(out[0].c_str(), " Angles: %f %f %f %f", &a[0], &a[1], &a[2], &a[3]), 4);
    EXPECT_NEAR(a[0], t.program.tth, 0.03);   // as read, zero and all
    type("");   // an empty answer adds it
    ASSERT_EQ(LISTCOM.NREFLN, 1);
    EXPECT_EQ(LISTCOM.IREF(1), 1);
}

TEST_F(Cntr, AnswersAndAFullList) {
    struct Case {
        const char* answer;
        int32_t listed;   // entries before
        int32_t added;
        Lines out;
    };
    const std::vector<Case> cases = {{"n", 0, 0, {}},
                                     {"N please", 0, 0, {}},
                                     {"x", 0, 1, {}},
                                     {"y", NLST, 0, {" Maximum Number of List Items, Not Added."}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        at({3, 0, -1});
        type("CENT");
        ASSERT_EQ(FLOWCOM.PENDING_CMD, pending::CNTR);
        LISTCOM.NREFLN = c.listed;
        EXPECT_EQ(type(c.answer), c.out);
        EXPECT_EQ(LISTCOM.NREFLN, c.listed + c.added);
        EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    }
}

TEST_F(Cntr, FailedCentringAsksNothing) {
    at({1, 2, 3});
    CENTCOM.CEN_MIN_RATE = 1e6f;
    const Lines out = type("CNTR");
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(out.front(), " Failure in Center: peak too weak on initial omega scan");
    EXPECT_EQ(out.back(), " Peak Not Centered.");
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    EXPECT_FALSE(model.shutter_open());

    // A closed slit stops it before anything is scanned.
    CENTCOM.CEN_MIN_RATE = 20.0f;
    model.place(5, 0.05);
    invalidate_position_cache();
    scans.clear();
    type("CNTR");
    EXPECT_TRUE(scans.empty());
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
}

// Pure background with a legal profile that lets every scan go on (a
// max/min ratio of 1.0): CENT finds no reflection and says so, in each of
// the starts tried, rather than reporting a centred one and offering to add
// it.  Measured: refused from all 8 starts here, 3 by the nine-point scans
// (no single maximum), 5 by the chi fit (no peak); before the fits asked for
// a peak, the starts that reached the fits were reported centred.
TEST_F(Cntr, CentOnPureBackgroundIsRefused) {
    sim::CrystalConfig c = config();
    c.reflections.clear();
    c.background = 41.0;
    configure(c);
    CENTCOM.CEN_MAXMIN_RATIO = 1.0f;
    const sim::TrueSetting t = truth({1, 2, 3});
    for (double d_omega : {0.0, 0.2, -0.3, 0.1, -0.1, 0.3, -0.2, 0.05}) {
        SCOPED_TRACE(d_omega);
        place_near(t, 0.0, d_omega, 0.2);
        const Lines out = type("CENT");
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.back(), " Peak Not Centered.");
        EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
        EXPECT_TRUE(starting_with(out, " Angles: ").empty());
        EXPECT_EQ(LISTCOM.NREFLN, 0);
        for (const auto& l : out) EXPECT_LE(l.size(), 80u) << l;
    }
}

// Two-sided with -2theta beyond the 2theta limit: the drive says what it met
// before the motor positions and the verdict.
TEST_F(Cntr, NegativeSideBeyondTheLimitSaysSo) {
    at({1, 2, 3});
    limits(1, -5, 120);
    const Lines out = type("CNTR");
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].rfind(" Drive of 2theta to", 0), 0u) << out[0];
    EXPECT_NE(out[0].find("refused: 2theta limits   -5.00  120.00"), std::string::npos) << out[0];
    EXPECT_EQ(out[1], " MOTOR POSITIONS AFTER FAILURE OF CENTER:");
    EXPECT_EQ(out[3], " Peak Not Centered.");
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
}

TEST_F(Cntr, ParabolaFitShowsNoEtaAndNoRatio) {
    doublet(0.5);
    CENTCOM.FIT_RATIO_REFINE = 1;
    CENTCOM.FIT_RATIO_MIN2TH = 5.0f;
    CENTCOM.FIT_PARABOLA = true;
    // A reflection far enough out for the doublet's ratio to be fitted at
    // -2theta (at 2theta 18 its components are too close).
    sim::CrystalConfig c = config();
    c.reflections.push_back({{8, 0, -3}, 20000.0});
    configure(c);
    at({8, 0, -3});
    Lines out = type("CNTR");
    ASSERT_EQ(out.size(), 3u);
    EXPECT_NE(out[1].find(" Eta:  0.000"), std::string::npos);
    type("n");
}

// A halt anywhere in CNTR: the command ends there with the shutter closed,
// no question open and the list as it was.
TEST_F(Cntr, HaltAtAnyStepEndsWithTheShutterClosed) {
    at({1, 2, 3});
    type("CNTR");
    ASSERT_EQ(FLOWCOM.PENDING_CMD, pending::CNTR);
    type("n");
    const size_t total = ops().size();
    ASSERT_GT(total, 200u);

    int halted = 0;
    for (size_t n = 1; n < total; n += total / 23) {
        SCOPED_TRACE(n);
        at({1, 2, 3});
        FLOWCOM.IFATAL = 0;
        ops();
        model.on_operation(int(n), [this] { win().push_event(platform::CB_HALT); });
        type("CNTR");
        // A halt that came after the last wait is still queued.
        while (!win().input_ended()) win().wait_event();
        if (FLOWCOM.IFATAL == 0) {
            if (FLOWCOM.PENDING_CMD == pending::CNTR) type("n");
            continue;
        }
        ++halted;
        EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
        EXPECT_EQ(LISTCOM.NREFLN, 0);
        EXPECT_FALSE(model.shutter_open());
        EXPECT_EQ(error_boxes().back(), "Diffractometer halted by user");
    }
    EXPECT_GT(halted, 15);
}

// --- REF

namespace {

class Ref : public test::CenteringBench {
protected:
    Ref() {
        using sim::operator*;
        sim::CrystalConfig c = config();
        c.zero_tth = 0.06;
        c.zero_omega_abs = -0.03;
        c.reflections.push_back({{2, 2, -2}, 12000.0});
        c.reflections.push_back({{-1, 3, 1}, 12000.0});
        configure(c);
        // The program's matrix is a little turned from the true one, so the
        // calculated starts are off.
        sim::store_program_matrix(sim::axis_rotation({1, 1, 0}, -0.3) * c.ub, UBCOM.UB);
        start_ub = UBCOM.UB;
        const std::vector<sim::Vec3> list = {{1, 2, 3}, {-2, 1, 4}, {3, 0, -1}, {1, 0, 0},
                                             {0, 4, 2}, {20, 20, 20}, {2, 2, -2}, {-1, 3, 1}};
        for (size_t i = 0; i < list.size(); ++i) {
            Arr1<float, 3> h, v;
            for (int k = 1; k <= 3; ++k) h(k) = float(list[i][size_t(k - 1)]);
            Arr1<float, 4> a;
            int32_t code = 0;
            CALPHI(h, v);
            CALCA(v, a, code);
            test::put_list_entry(int(i) + 1, h(1), h(2), h(3), a(1), a(2), a(3), a(4), 0, 1, 0);
        }
        LISTCOM.NREFLN = int32_t(list.size());
        LISTCOM.IUSE(5) = 0;   // (0 4 2) is left out
        for (int m = 1; m <= 4; ++m) PARKCOM.PARK_POS(m) = 0.0f;
        PARKCOM.PARK_POS(1) = 10.0f;
        at_park();
    }
    void at_park() {
        model.place(1, 10.0);
        model.place(2, 5.0);
        model.place(3, 0.0);
        model.place(4, 0.0);
        invalidate_position_cache();
    }
    static double distance(const Arr2<float, 3, 3>& a, const sim::Mat3& b) {
        double d = 0;
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j) d = std::max(d, std::fabs(double(a(i, j)) - b[size_t(i - 1)][size_t(j - 1)]));
        return d;
    }
    // REF with yes to the parameters, go on, and the choice of starts.
    Lines ref(const std::string& choice) {
        Lines all;
        for (const std::string& l : {std::string("REF"), std::string("y"), std::string(""), choice}) {
            const Lines out = type(l);
            all.insert(all.end(), out.begin(), out.end());
        }
        return all;
    }
    Arr2<float, 3, 3> start_ub;
};

}  // namespace

TEST_F(Ref, RecentresTheListAndTheMatrixComesCloser) {
    const Lines out = ref("");
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    // The questions' lines, then one block per entry in use.
    EXPECT_EQ(starting_with(out, " There are"), Lines{" There are  7 reflections with the USE flag set"});
    EXPECT_EQ(starting_with(out, "           Reflection No.  4"), Lines{"           Reflection No.  4: Not Found or too Weak."});
    EXPECT_EQ(starting_with(out, "           Reflection No.  6"),
              Lines{"           Reflection No.  6: hkl=  20.0 20.0 20.0 is not Accessible."});
    EXPECT_TRUE(starting_with(out, " Centering Reflection No.  5").empty());

    const auto& L = LISTCOM;
    for (int i : {1, 2, 3, 7, 8}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(L.IREF(i), 2);
        EXPECT_EQ(L.IUSE(i), 1);
        EXPECT_GT(L.LSTCOUNT(i), 5000);
        const sim::TrueSetting t = truth({L.IHLST(1, i), L.IHLST(2, i), L.IHLST(3, i)});
        EXPECT_NEAR(L.ANGLST(1, i), t.ideal.tth, 0.03);
        EXPECT_NEAR(L.ANGLST(3, i), t.program.chi, 0.05);
    }
    for (int i : {4, 6}) EXPECT_EQ((std::array{L.IREF(i), L.IUSE(i), L.LSTCOUNT(i)}), (std::array{0, 0, 0})) << i;
    EXPECT_EQ(L.IUSE(5), 0);
    EXPECT_EQ(LOGCOM.LOG_OMSCANS, 0);
    // Both final scans of each centred entry went to the centring-scan file.
    int records = 0;
    for (const auto& l : env.file_lines("test_cntr.rfl"))
        if (l.rfind("R", 0) == 0) ++records;
    EXPECT_EQ(records, 10);
    EXPECT_TRUE(saved());
    EXPECT_FALSE(model.shutter_open());
    EXPECT_NEAR(model.position(1), 10.0, 1e-9);   // parked

    const sim::Mat3 truth_ub = config().ub;
    const double before = distance(start_ub, truth_ub);
    LSQ(1);
    const double after = distance(UBCOM.UB, truth_ub);
    EXPECT_LT(after, before / 3) << before << " " << after;
}

TEST_F(Ref, ListAnglesAsStartsAndQuestionsThatEndIt) {
    // Starting from the list angles: entry 1's stored angles are the start,
    // not those its indices give.
    for (int i = 2; i <= LISTCOM.NREFLN; ++i) LISTCOM.IUSE(i) = 0;
    LISTCOM.ANGLST(2, 1) += 0.1f;
    const double omega_motor = LISTCOM.ANGLST(2, 1) + LISTCOM.ANGLST(1, 1) / 2;
    ops();
    ref("a");
    const Lines all_moves = only(ops(), "move all");
    ASSERT_FALSE(all_moves.empty());
    double m[4];
    ASSERT_EQ(std::sscanf(all_moves[0].c_str(), "move all %lf %lf %lf %lf", &m[0], &m[1], &m[2], &m[3]), 4);
    EXPECT_NEAR(m[1], omega_motor, 0.002);
    EXPECT_EQ(LISTCOM.IREF(1), 2);

    struct Case {
        std::vector<std::string> lines;
        Lines last;
    };
    const std::vector<Case> cases = {{{"REF", ""}, {" Use SETUP to change these parameters"}},
                                     {{"REF", "y", "n"}, {}}};
    for (const Case& c : cases) {
        Lines last;
        for (const auto& l : c.lines) last = type(l);
        EXPECT_EQ(last, c.last);
        EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    }
    for (int i = 1; i <= LISTCOM.NREFLN; ++i) LISTCOM.IUSE(i) = 0;
    type("REF");
    EXPECT_EQ(type("y"), Lines{"There are NO reflections with the USE flag set"});
    LISTCOM.NREFLN = 0;
    EXPECT_EQ(type("REF"), Lines{" Reflection List Empty, REFINE Aborted."});
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
}

// A halt in the middle of the list: the entries done keep their new state,
// the one being centred and those after it are unchanged.
TEST_F(Ref, HaltLeavesTheEntryBeingCentredUnchanged) {
    const LISTCOM_t before = LISTCOM;
    int halted_in_entry = 0;
    for (int n : {300, 900, 2000}) {
        SCOPED_TRACE(n);
        LISTCOM = before;
        at_park();
        FLOWCOM.IFATAL = 0;
        LOGCOM.LOG_OMSCANS = 0;
        ops();
        type("REF");
        type("y");
        type("");
        model.on_operation(n, [this] { win().push_event(platform::CB_HALT); });
        type("");
        while (!win().input_ended()) win().wait_event();
        ASSERT_EQ(FLOWCOM.IFATAL, 1);
        EXPECT_EQ(LOGCOM.LOG_OMSCANS, 0);
        EXPECT_FALSE(model.shutter_open());
        EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
        // The first entry that was not finished is as it was.
        int i = 1;
        while (i <= before.NREFLN && (LISTCOM.IREF(i) == 2 || LISTCOM.IUSE(i) != before.IUSE(i) || before.IUSE(i) == 0))
            ++i;
        ASSERT_LE(i, before.NREFLN);
        for (int k = 1; k <= 4; ++k) EXPECT_EQ(LISTCOM.ANGLST(k, i), before.ANGLST(k, i)) << i;
        for (int j = i; j <= before.NREFLN; ++j) EXPECT_EQ(LISTCOM.IUSE(j), before.IUSE(j)) << j;
        if (i > 1) ++halted_in_entry;
    }
    EXPECT_GE(halted_in_entry, 2);
}
