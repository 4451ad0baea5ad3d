// SRCH and CONE against the instrument model with the simulated crystal: the
// dialogues, the plan, the reflections found, and the way out after a halt
// or an error.
#include <cmath>
#include <cstdio>

#include "instrument/Drive_search.h"
#include "crystal_commands.h"
#include "orientation/UBCALCS.h"

using namespace kelvor;
using namespace kelvor::test;
using kelvor::sim::operator*;

namespace {

class Search : public CrystalCommands {
protected:
    Search() {
        MOTCOM.SPEED(4, 1) = 1200.0f;   // degrees per minute
        MOTCOM.SPEED(4, 3) = 600.0f;
        model.place(5, 1.0);
        model.place(6, 1.0);
    }

    // The reported maxima: 2theta, omega, chi, phi of each " Max of" line.
    struct Found {
        float cps, width, tth, om, chi, phi;
    };
    static std::vector<Found> maxima(const Lines& lines) {
        std::vector<Found> out;
        for (const auto& l : starting(lines, " Max of")) {
            Found f{};
            EXPECT_EQ(std::sscanf(l.c_str(), " Max of%f cps, width =%f at: %f%f%f%f", &f.cps, &f.width, &f.tth, &f.om,
                                  &f.chi, &f.phi),
                      6)
                << l;
            out.push_back(f);
        }
        return out;
    }
};

const char* const SRCH_DIALOGUE[] = {"SRCH", "4 4", "17 19", "10 30", "20 180 0.2", "0.1 10"};

}  // namespace

TEST_F(Search, FindsTheReflectionsInItsRange) {
    Lines out;
    for (const char* l : SRCH_DIALOGUE) append(out, type(l));
    EXPECT_EQ(win().prompt, "Proceed with Search (Y/N):");
    // Slit 6 of 4 mm at 200 mm: 2theta steps of 1.1; slit 5 of 4 mm at 17
    // degrees: chi steps of 3.9.
    EXPECT_EQ(out, (Lines{" ",
                          "                    Search parameters are:",
                          "        Slit 5 width =  4.0  Slit 6 width = 4.0",
                          "        2theta from    17.00 to    19.00 with a step size of  1.10",
                          "        chi from    10.00 to    30.00 with a step size of  3.90",
                          "        phi from    20.00 to   180.00",
                          "        with a step size of  0.20 deg and 0.1 secs/step",
                          " ",
                          "     Total search time is   21 minutes",
                          " "}));
    ops();
    const Lines found = type("Y");
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    EXPECT_EQ(fatal, 0);

    // Within the grid: (3 0 -1) at 2theta 17.85, chi 13.5, phi 27.9 and
    // (0 4 2) at 18.88, 13.3, 108.8.  Each is seen from the grid points near
    // it (one chi step and its width away), at its phi.
    const std::vector<Found> f = maxima(found);
    ASSERT_FALSE(f.empty());
    struct Expect {
        const char* what;
        float chi, phi;
        int seen = 0;
    };
    Expect expect[] = {{"3 0 -1", 13.51f, 27.93f}, {"0 4 2", 13.31f, 108.77f}};
    for (const Found& m : f) {
        EXPECT_TRUE(m.tth == 17.0f || std::fabs(m.tth - 18.1f) < 1e-3f) << m.tth;
        EXPECT_EQ(m.om, 0.0f);
        bool known = false;
        for (Expect& e : expect) {
            if (std::fabs(m.phi - e.phi) < 0.6f && std::fabs(m.chi - e.chi) < 5.0f) {
                ++e.seen;
                known = true;
            }
        }
        EXPECT_TRUE(known) << "a maximum where no reflection is: chi " << m.chi << " phi " << m.phi;
        EXPECT_GT(m.cps, 50.0f);
        EXPECT_GE(m.width, 0.2f);
    }
    for (const Expect& e : expect) EXPECT_GT(e.seen, 0) << e.what;

    // Slits first, then omega to 0; the shutter open for the scans, closed at
    // the end, and the circles at zero.
    const Lines o = ops();
    const long slit5 = index_of(o, "move 5 4.000"), slit6 = index_of(o, "move 6 4.000");
    const long open = index_of(o, "shutter open"), close = index_of(o, "shutter close");
    ASSERT_GE(slit5, 0);
    EXPECT_LT(slit5, slit6);
    EXPECT_LT(slit6, open);
    EXPECT_LT(open, close);
    EXPECT_NEAR(model.position(1), 0.0, 1e-9);
    EXPECT_NEAR(model.position(4), 0.0, 1e-9);
    EXPECT_FALSE(model.shutter_open());
}

TEST_F(Search, DialogueRefusesAndKeeps) {
    MOTCOM.LIMITS(5, 2) = 10.0f;
    MOTCOM.LIMITS(6, 2) = 8.0f;
    struct Step {
        const char* line;
        const char* prompt;   // nullptr: the command has ended
    };
    const Step steps[] = {
        {"SRCH", "Input detector apertures required(max are:10.0 and  8.0):"},
        {"1.5 5", "Aperture requested too small, try again:"},
        {"4 3", "Enter Initial and Final 2Theta:"},
        {"-20 30", "Invalid values, try again:"},
        {"5 30", "Invalid values, try again:"},
        {"20 x", "Error on input, try again:"},
        {"40 20", "Enter Initial and Final Chi:"},
        {"30 -30", "Enter Initial and Final Phi and stepsize:"},
        {"0 90 0.04", "Invalid values, try again:"},
        {"90 0 -0.1", "Input count time per step & significance level for peak search:"},
        {"0.05 -1", "Proceed with Search (Y/N):"},
        {"N", nullptr},
    };
    for (const Step& s : steps) {
        type(s.line);
        if (s.prompt) {
            EXPECT_EQ(FLOWCOM.PENDING_CMD, 41) << s.line;
            EXPECT_EQ(win().prompt, s.prompt) << s.line;
        } else {
            EXPECT_EQ(FLOWCOM.PENDING_CMD, 0) << s.line;
        }
    }
    const auto& S = SEARCH_PARMS;
    EXPECT_EQ(S.SEARCH_SLIT6, 4.0f);
    EXPECT_EQ(S.SEARCH_SLIT5, 3.0f);
    EXPECT_EQ(S.SEARCH_2TH(1), 20.0f);
    EXPECT_EQ(S.SEARCH_2TH(2), 40.0f);
    EXPECT_EQ(S.SEARCH_CHI(1), -30.0f);
    EXPECT_EQ(S.SEARCH_SCAN(1), 0.0f);
    EXPECT_EQ(S.SEARCH_SCAN(2), 90.0f);
    EXPECT_FLOAT_EQ(S.SEARCH_STEP, 0.1f);
    EXPECT_FLOAT_EQ(S.SEARCH_TIME, 0.1f);
    EXPECT_EQ(S.SEARCH_SIGNIF, 3.0f);
    // Nothing moved on N.
    for (const auto& op : ops()) EXPECT_NE(op.rfind("move", 0), 0u) << op;

    // A blank line ends at once, with the apertures one below their limits.
    type("SRCH");
    type("");
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    EXPECT_EQ(S.SEARCH_SLIT5, 9.0f);
    EXPECT_EQ(S.SEARCH_SLIT6, 7.0f);
}

TEST_F(Search, PlanLines) {
    auto& S = SEARCH_PARMS;
    S.SEARCH_SLIT5 = 4.0f;
    S.SEARCH_SLIT6 = 4.0f;
    S.SEARCH_CHI(1) = 0.0f;
    S.SEARCH_CHI(2) = 10.0f;
    S.SEARCH_SCAN(1) = 0.0f;
    S.SEARCH_SCAN(2) = 10.0f;
    S.SEARCH_STEP = 0.5f;
    S.SEARCH_TIME = 1.0f;
    struct Case {
        float first, last;
        std::string tth_line, chi_line;
    };
    const Case cases[] = {
        // One 2theta: the "at" line; slit 5 of 4 mm at 30 degrees: chi steps
        // of 2.3.
        {30.0f, 30.0f, "        2theta at    30.00",
         "        chi from     0.00 to    10.00 with a step size of  2.30"},
        // All in negative 2theta: the chi step of its mirror, from |sin|.
        {-31.0f, -20.0f, "        2theta from   -31.00 to   -20.00 with a step size of  1.10",
         "        chi from     0.00 to    10.00 with a step size of  2.20"},
    };
    for (const Case& c : cases) {
        S.SEARCH_2TH(1) = c.first;
        S.SEARCH_2TH(2) = c.last;
        const Lines out = env.lines_of([] { SEARCH(1); });
        ASSERT_GE(out.size(), 5u);
        EXPECT_EQ(out[3], c.tth_line);
        EXPECT_EQ(out[4], c.chi_line);
        EXPECT_TRUE(search_planned());
    }

    // A goniometer distance so long that the 2theta step rounds to 0.
    GONCOM.GONCON(2) = 1.0e6f;
    EXPECT_EQ(env.lines_of([] { SEARCH(1); }), Lines{" 2theta step rounds to 0: Search not possible"});
    EXPECT_FALSE(search_planned());
    SEARCH(2);
    EXPECT_TRUE(ops().empty());
}

// One grid point (2theta 20, chi 0), phi scanned from 0 by 0.2 for 1 s a
// point, with exact counts from a rate set point by point.
class SearchScan : public Search {
protected:
    SearchScan() {
        auto& S = SEARCH_PARMS;
        S.SEARCH_SLIT5 = S.SEARCH_SLIT6 = 4.0f;
        S.SEARCH_2TH(1) = S.SEARCH_2TH(2) = 20.0f;
        S.SEARCH_CHI(1) = S.SEARCH_CHI(2) = 0.0f;
        S.SEARCH_SCAN(1) = 0.0f;
        S.SEARCH_STEP = 0.2f;
        S.SEARCH_TIME = 1.0f;
        S.SEARCH_SIGNIF = 3.0f;
        model.set_noise_free(true);
    }
    Lines search(float last) {
        SEARCH_PARMS.SEARCH_SCAN(2) = last;
        SEARCH(1);
        ops();
        return env.lines_of([] { SEARCH(2); });
    }
};

TEST_F(SearchScan, MaximaAndTheirWidths) {
    model.set_rate([](const sim::CounterView& v) {
        const long k = std::lround(v.motors[3] / 0.2);
        if (k == 0) return 50.0;                // a peak at the first point
        if (k == 50) return 20.0;               // a spike in zeros
        if (k >= 75 && k <= 77) return 30.0;    // a flat top
        if (k == 90) return 5.0;                // below the threshold of 5.4
        return 0.0;
    });
    EXPECT_EQ(starting(search(20.0f), " Max of"),
              (Lines{" Max of    50 cps, width = 0.00 at:    20.00    0.00    0.00    0.00",
                     " Max of    20 cps, width = 0.20 at:    20.00    0.00    0.00   10.00",
                     " Max of    30 cps, width = 0.60 at:    20.00    0.00    0.00   15.00",
                     " Max of    30 cps, width = 0.60 at:    20.00    0.00    0.00   15.20",
                     " Max of    30 cps, width = 0.60 at:    20.00    0.00    0.00   15.40"}));
}

TEST_F(SearchScan, LongRangesAreScannedInParts) {
    struct Case {
        float last;
        size_t counts;   // points counted in all
    };
    // 9 points: passed over; 10: one scan; 250: two of 125; 400: three of 133.
    for (const Case c : {Case{1.8f, 0}, Case{2.0f, 10}, Case{40.0f, 200}, Case{50.0f, 250}, Case{80.0f, 399}}) {
        SCOPED_TRACE(c.last);
        search(c.last);
        EXPECT_EQ(starting(ops(), "count").size(), c.counts);
    }
}

TEST_F(Search, FixedCircleSaysNothingCanBeScanned) {
    for (const char* l : SRCH_DIALOGUE) type(l);
    POSCOM.FIXMOTOR(3) = true;
    ops();
    EXPECT_EQ(type("Y"), Lines{" Nothing can be scanned while a circle is fixed: Search aborted"});
    for (const auto& op : ops()) EXPECT_NE(op.rfind("move", 0), 0u) << op;
}

TEST_F(Search, HaltEndsTheSearchWhereItStands) {
    for (const char* l : SRCH_DIALOGUE) type(l);
    ops();
    model.on_operation("count", [this] { win().push_event(platform::CB_HALT); });
    type("Y");
    EXPECT_EQ(fatal, 1);
    EXPECT_EQ(error_boxes(), Lines{"Diffractometer halted by user"});
    const Lines o = ops();
    // Stopped with the shutter closed by the stop; no drive to zero after.
    const long stop = index_of(o, "stop");
    ASSERT_GE(stop, 0);
    EXPECT_EQ(o[static_cast<size_t>(stop) + 1], "shutter close");
    for (size_t i = static_cast<size_t>(stop); i < o.size(); ++i) EXPECT_NE(o[i].rfind("move", 0), 0u) << o[i];
    EXPECT_FALSE(model.shutter_open());
}

TEST_F(Search, ErrorOtherThanTheHaltClosesTheShutter) {
    for (const char* l : SRCH_DIALOGUE) type(l);
    ops();
    // Every read of phi fails once the first scan has begun.
    model.on_operation("count", [this] { model.fail_reads(4, 100); });
    type("Y");
    EXPECT_EQ(fatal, 1);
    EXPECT_EQ(error_boxes(), Lines{"5 read errors in rdmtr of motor  4"});
    const Lines o = ops();
    EXPECT_GE(index_of(o, "shutter close"), index_of(o, "shutter open"));
    EXPECT_FALSE(model.shutter_open());
}

namespace {

// The instrument stands on (3 0 -1); (0 4 2) lies on the cone of their angle.
class Cone : public CrystalCommands {
protected:
    Cone() {
        sim::CrystalConfig c = crystal.config();
        c.omega_fwhm = 1.0;   // a mosaic crystal: the sweep's 1-degree steps meet its peaks
        crystal.reconfigure(c);
        const sim::Angles at = crystal.true_settings(first, 0.0).front().program;
        model.place(1, at.tth);
        model.place(2, at.omega + at.tth / 2);
        model.place(3, at.chi);
        model.place(4, at.phi);
        model.place(5, 4.0);
        const sim::Vec3 g1 = c.ub * first, g2 = c.ub * second;
        cone = static_cast<float>(std::acos(sim::dot(g1, g2) / (sim::norm(g1) * sim::norm(g2))) * 180.0 / M_PI);
        tth = static_cast<float>(crystal.true_settings(second, 0.0).front().program.tth);
    }

    struct Seen {
        float tth, om, chi, phi;
        int cps;
    };
    static std::string l_of(const Seen& p) {
        char b[80];
        std::snprintf(b, sizeof b, "%.2f %.2f %.2f %.2f", p.tth, p.om, p.chi, p.phi);
        return b;
    }
    static std::vector<Seen> seen(const Lines& lines) {
        std::vector<Seen> out;
        for (const auto& l : starting(lines, " Angles: ")) {
            Seen s{};
            EXPECT_EQ(std::sscanf(l.c_str(), " Angles: %f%f%f%f counts/sec: %d", &s.tth, &s.om, &s.chi, &s.phi, &s.cps), 5)
                << l;
            out.push_back(s);
        }
        return out;
    }

    const sim::Vec3 first{3, 0, -1}, second{0, 4, 2};
    float cone = 0.0f, tth = 0.0f;
};

}  // namespace

TEST_F(Cone, FindsTheSecondReflectionOnTheCone) {
    EXPECT_EQ(type("CONE"), Lines{});
    EXPECT_EQ(win().prompt, "Cone Search - Is Diffractometer at a Reflection and the slits OPEN (Y/N):?");
    type("y");
    EXPECT_EQ(win().prompt, "Enter Cone Angle to Second Reflection and Its 2Theta:");
    char answer[64];
    std::snprintf(answer, sizeof answer, "%.3f %.3f", cone, tth);
    type(answer);
    EXPECT_EQ(win().prompt, "Input intensity threshold for search <8>:");
    ops();
    const Lines out = type("");
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    EXPECT_EQ(fatal, 0);
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(Lines(out.begin(), out.begin() + 4),
              (Lines{" ", " ", "               Starting cone search", "     Locations of Significant Intensity:"}));

    // Every setting reported diffracts (0 4 2) under the crystal's own matrix,
    // the strongest at its centre.
    const std::vector<Seen> s = seen(out);
    ASSERT_FALSE(s.empty());
    Seen best{};
    for (const Seen& p : s) {
        const sim::Vec3 h = crystal.indices_at(crystal.to_motors({p.tth, p.om, p.chi, p.phi}, 4.0));
        EXPECT_LT(std::fabs(h[0]) + std::fabs(h[1] - 4.0) + std::fabs(h[2] - 2.0), 0.6) << l_of(p);
        if (p.cps > best.cps) best = p;
    }
    const sim::Vec3 h = crystal.indices_at(crystal.to_motors({best.tth, best.om, best.chi, best.phi}, 4.0));
    EXPECT_NEAR(h[0], 0.0, 0.05);
    EXPECT_NEAR(h[1], 4.0, 0.05);
    EXPECT_NEAR(h[2], 2.0, 0.05);
    EXPECT_GT(best.cps, 1000);

    // The shutter opens at the first setting reached, one count of a second
    // seeds the background, then half a second at each setting; at the end the
    // shutter closes and the circles go to zero.
    const Lines o = ops();
    const long open = index_of(o, "shutter open");
    ASSERT_GE(open, 0);
    const long seed = index_of(o, "count 1.000");
    EXPECT_GT(seed, open);
    EXPECT_EQ(o[static_cast<size_t>(seed) + 1], "count 0.500");
    EXPECT_GT(starting(o, "count 0.500").size(), 100u);
    EXPECT_GT(index_of(o, "shutter close"), open);
    EXPECT_GE(index_of(o, "move all 0.000 0.000 0.000 0.000"), index_of(o, "shutter close"));
    EXPECT_FALSE(model.shutter_open());
}

TEST_F(Cone, DialogueRefusals) {
    EXPECT_EQ(type_all({"CONE", "N"}), Lines{"Position Diffractometer and Retry CONE"});
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    type_all({"CONE", "Y"});
    for (const char* bad : {"30 4", "-10 30", "30 120"}) {
        type(bad);
        EXPECT_EQ(win().prompt, "Invalid values, try again:") << bad;
    }
    type("30 x");
    EXPECT_EQ(win().prompt, "Error on input, try again:");
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 43);
}

TEST_F(Cone, ErrorOtherThanTheHaltClosesTheShutter) {
    type_all({"CONE", "Y", "60 20"});
    ops();
    model.on_operation("count 0.500", [this] { model.fail_reads(4, 100); });
    type("8");
    EXPECT_EQ(fatal, 1);
    const Lines o = ops();
    EXPECT_GT(index_of(o, "shutter close"), index_of(o, "shutter open"));
    EXPECT_FALSE(model.shutter_open());
}
