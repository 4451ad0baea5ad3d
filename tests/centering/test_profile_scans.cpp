// PROF, SCAN and RMAP: their dialogues through the dispatcher, and the scans
// against the simulated crystal with their files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "centering/PROFILE_scans.h"
#include "centering_fixture.h"
#include "instrument/Drive_shutter.h"
#include "orientation/UBCALCS.h"
#include "kit/fortran_format.h"

using namespace kelvor;
using kelvor::test::Lines;

namespace {

// One typed line and the prompt expected after it; a null prompt means no command should be
// pending once the line is typed.
struct Step {
    std::string line;
    const char* prompt;   // nullptr: the dialogue has ended
};

// Adds two helpers to the centering bench: a driver that types a dialogue and checks each prompt,
// and a placement of the four circles.
class Scans : public test::CenteringBench {
protected:
    // Types the lines in turn and checks the prompt (or the end) after each.
    Lines dialogue(const std::vector<Step>& steps, int32_t code) {
        // Gathers the output of every step in order, so a caller can check the whole dialogue's
        // text, e.g. its last lines.
        Lines all;
        for (const Step& s : steps) {
            const Lines out = type(s.line);
            all.insert(all.end(), out.begin(), out.end());
            if (s.prompt) {
                // While a prompt is expected the dispatcher must still hold this command; each
                // message names the typed line, so a failing step can be found.
                EXPECT_EQ(FLOWCOM.PENDING_CMD, code) << "after '" << s.line << "'";
                EXPECT_EQ(win().prompt, s.prompt) << "after '" << s.line << "'";
            } else {
                // An ended dialogue leaves no pending command at all, whichever command started
                // it.
                EXPECT_EQ(FLOWCOM.PENDING_CMD, 0) << "after '" << s.line << "'";
            }
        }
        return all;
    }
    // Sets 2theta and the omega motor, zeroes chi and phi, and drops the cached position only
    // after all four moves, so the next read sees the whole new setting.
    void at(double tth, double omega_motor) {
        model.place(1, tth);
        model.place(2, omega_motor);
        model.place(3, 0);
        model.place(4, 0);
        invalidate_position_cache();
    }
};

constexpr const char* AXIS = "PROF: INPUT 1=TH/2TH, 2=OMEGA, 3=CHI, 4=PHI, 5=2THETA:";
// Offered instead of AXIS once motor 8 is enabled, as the test that sets IMOTOR(8) shows.
constexpr const char* AXIS_Z = "PROF: INPUT 1=TH/2TH, 2=OMEGA, 3=CHI, 4=PHI, 5=2THETA, 8=SAMPLE-Z:";
constexpr const char* POINTS = "ENTER NUMBER OF STEPS:";
constexpr const char* STEP_DEG = "ENTER STEP SIZE (DEGREES):";
constexpr const char* TIME = "ENTER COUNT TIME PER STEP:";
constexpr const char* INVALID = "Invalid Value, ReType:";

}  // namespace

TEST_F(Scans, ProfileDialogueLimits) {
    at(20, 10);
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // Each case ends on an answer that closes the dialogue. Axis 8 is refused while the height
    // motor is off, and 6, -1 and a non-number are refused too. Both 5 and 501 points pass while 4
    // and 502 do not. A step of 0.51 and a time of 99.5 are refused.
    const std::vector<Case> cases = {
        {"no height drive", {{"PROF", AXIS}, {"8", INVALID}, {"6", INVALID}, {"-1", INVALID}, {"x", INVALID}, {"0", nullptr}}},
        // A blank answer takes the kept number of points, none yet: that ends it.
        {"points", {{"PROF", AXIS}, {"2", POINTS}, {"4", INVALID}, {"502", INVALID}, {"", nullptr}}},
        {"step", {{"PROF", AXIS}, {"3", POINTS}, {"5", STEP_DEG}, {"0.51", INVALID}, {"0.00009", nullptr}}},
        {"time", {{"PROF", AXIS}, {"2", POINTS}, {"501", STEP_DEG}, {"0.5", TIME}, {"99.5", INVALID}, {"", nullptr}}},
        // The points and the step are kept for the next PROF.
        {"kept", {{"PROF", AXIS}, {"2", POINTS}, {"", STEP_DEG}, {"", TIME}, {"0.0005", nullptr}}},
    };
    // The cases share the fixture's kept values, so their order matters: the "kept" case relies on
    // the points and step that earlier cases stored.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogue(c.steps, pending::PROF);
    }
    // With motor 8 enabled, axis 8 is accepted and its step is asked in millimetres instead of
    // degrees.
    MOTCOM.IMOTOR(8) = 1;
    dialogue({{"PROF", AXIS_Z}, {"8", POINTS}, {"5", "ENTER STEP SIZE (MM):"}, {"0", nullptr}}, pending::PROF);

    // Too close to the direct beam no question is asked.
    at(0.5, 0.25);
    // At 2theta 0.5 PROF prints only the refusal, between blank lines, and leaves nothing pending.
    EXPECT_EQ(dialogue({{"PROF", nullptr}}, pending::PROF),
              (Lines{" ", "  PROFILING PROHIBITED CLOSE TO DIRECT BEAM", " "}));
}

TEST_F(Scans, ProfileIsWrittenToTheFileAndTheAxisGoesBack) {
    const sim::TrueSetting t = truth({3, 0, -1});
    place_near(t, 0, 0.1, 0);
    // The circles before the scan, to check that the scanned axis is driven back and the file's
    // angle line shows them.
    const auto start = circles();
    // Turns on the pkprof.dat log that the rest of the test reads.
    LOGCOM.LOG_PKPROF = 1;
    // Omega, 21 points of 0.05 degree, 0.2 per point: the scan spans 1 degree about the start.
    dialogue({{"PROF", AXIS}, {"2", POINTS}, {"21", STEP_DEG}, {"0.05", TIME}, {"0.2", nullptr}}, pending::PROF);
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_EQ(scans[0].npts, 21);
    EXPECT_EQ(circles(), start);
    EXPECT_FALSE(model.shutter_open());

    const Lines file = env.file_lines("pkprof.dat");
    // Four header lines, then one line per point.
    ASSERT_EQ(file.size(), 4u + 21u);
    EXPECT_EQ(file[0], "  PEAK PROFILE IN  OMEGA");
    Line angles("   At angles: ");
    // Each start angle goes in a field 12 wide with 4 decimals.
    for (float a : start) angles.f(a, 12, 4);
    EXPECT_EQ(file[1], angles.str());
    EXPECT_EQ(file[2], "   On 13/12/26  at 09:55");
    EXPECT_EQ(file[3], "");
    // The rates peak at the reflection's omega.
    std::vector<float> x(21), r(21);
    for (size_t i = 0; i < 21; ++i) {
        // Each data line is parsed and then rebuilt, so the layout is checked exactly: position 10
        // wide with 4 decimals, two blanks, then the rate 10 wide with 2 decimals.
        ASSERT_EQ(std::sscanf(file[i + 4].c_str(), "%f %f", &x[i], &r[i]), 2) << file[i + 4];
        EXPECT_EQ(file[i + 4], Line().f(x[i], 10, 4).x(2).f(r[i], 10, 2).str());
    }
    const float top = *std::max_element(r.begin(), r.end());
    double sum = 0, weighted = 0;
    for (size_t i = 0; i < 21; ++i)
        if (r[i] > top / 2) sum += r[i], weighted += r[i] * x[i];
    EXPECT_NEAR(weighted / sum, t.program.omega, 0.02);
}

TEST_F(Scans, ProfileFailures) {
    at(20, 10);
    int32_t ierr = 0;
    // 502 points is one over the limit: the message names 501, ierr is 1 and no scan reaches the
    // simulator.
    Lines out = env.lines_of([&] { PKPROF(502, 0.01f, 0.1f, 2, ierr); });
    EXPECT_EQ(out, Lines{"Too many steps in PKPROF, limit is 501"});
    EXPECT_EQ(ierr, 1);
    EXPECT_TRUE(scans.empty());

    // A scan whose end lies outside the limits: nothing is counted, the
    // shutter closes again.
    limits(2, 9.9f, 10.1f);
    out = env.lines_of([&] { PKPROF(21, 0.05f, 0.1f, 2, ierr); });
    EXPECT_NE(ierr, 0);
    EXPECT_EQ(out.back(), " Scan not done, end of scan out-of-bounds");
    EXPECT_FALSE(model.shutter_open());

    // A scan the controller refuses (too many points for it) is not said to
    // be out of bounds: the warning gives the reason, the last line says so.
    limits(2, -90, 90);
    {
        // The refusal lasts only while this object lives; the closing brace ends it, so the height
        // scan below is not refused.
        const sim::RefusedScans refused(CTRLCOM.INTERFACE_TYPE, "Max allowed with this controller is 251");
        out = env.lines_of([&] { PKPROF(300, 0.01f, 0.1f, 2, ierr); });
    }
    EXPECT_NE(ierr, 0);
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out[out.size() - 2], "Max allowed with this controller is 251");
    EXPECT_EQ(out.back(), " Scan not done: refused by the controller (the reason is in the warning above)");
    EXPECT_FALSE(model.shutter_open());

    // The sample height: its own name in the file, and only it goes back.
    limits(2, -90, 90);
    MOTCOM.IMOTOR(8) = 1;
    MOTCOM.STPDG(8) = 1000.0f;
    limits(8, -2, 2);
    // Motor 8 is set up as 1000 steps per millimetre and placed at 0.5 mm, inside limits of plus
    // or minus 2.
    model.setup_motor(8, {1000.0, 5.0});
    model.place(8, 0.5);
    invalidate_position_cache();
    LOGCOM.LOG_PKPROF = 1;
    // Discards the operations logged so far, so the check below sees only what PKPROF issued.
    ops();
    PKPROF(5, 0.1f, 0.1f, 8, ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(env.file_lines("pkprof.dat").at(0), "  PEAK PROFILE IN HEIGHT");
    EXPECT_NEAR(model.position(8), 0.5, 1e-9);
    // No "move all" was issued: only the height motor returns, as the 0.5 check above shows.
    EXPECT_TRUE(only(ops(), "move all").empty());
}

// --- reciprocal space

namespace {

class Reciprocal : public Scans {
protected:
    // A crystal whose rates depend on hkl, with peaks at 1 0 0, 2 0 0 and 2 1 0 of different
    // strengths.
    Reciprocal() {
        sim::CrystalConfig c = config();
        c.model = sim::RateModel::reciprocal;
        c.reflections = {{{1, 0, 0}, 5000.0}, {{2, 0, 0}, 8000.0}, {{2, 1, 0}, 3000.0}};
        c.hkl_sigma = 0.02;
        configure(c);
        at(10, 5);
    }
    // The data lines of a results file (h, k, l and counts).
    struct Point {
        float h, k, l, counts;
    };
    static std::vector<Point> points(const Lines& lines) {
        std::vector<Point> p;
        for (const auto& l : lines) {
            Point x{};
            // Only lines exactly 38 characters long that parse as four numbers count as data, so
            // headers, blank lines and summaries drop out.
            if (l.size() == 38 && std::sscanf(l.c_str(), "%f %f %f %f", &x.h, &x.k, &x.l, &x.counts) == 4) p.push_back(x);
        }
        return p;
    }
};

}  // namespace

TEST_F(Reciprocal, LineScanFindsThePeaksAtTheirIndices) {
    // The file name is typed with blanks around it; the file is found as line.txt, so they are
    // stripped.
    const Lines out = dialogue({{"SCAN", "INPUT STARTING HKL:"},
                                {"1 0 0", "   INPUT FINAL HKL:"},
                                {"2 0 0", "INPUT NUMBER OF STEPS:"},
                                {"5", TIME},
                                {"2", "Is this OK (Y/N)<N>?"},
                                {"y", "If you want results written to a file, input the filename:"},
                                {"  line.txt  ", nullptr}},
                               pending::SCAN);
    const Lines file = env.file_lines("line.txt");
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file[0], "        *********RECIPROCAL SPACE SCAN START********");
    EXPECT_EQ(file[1], "");
    EXPECT_EQ(file[2], "      H         K         L      Counts");
    EXPECT_EQ(file[3], "");
    const std::vector<Point> p = points(file);
    ASSERT_EQ(p.size(), 5u);
    // Five points from h 1 to 2 give steps of (2 - 1) / (5 - 1) = 0.25.
    const float h[5] = {1.0f, 1.25f, 1.5f, 1.75f, 2.0f};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(p[i].h, h[i]);
        // With 2 seconds per point, the ends expect (5000 + 5) * 2 = 10010 and (8000 + 5) * 2 =
        // 16010 counts. The points between expect 5 * 2 = 10, with a tolerance of five root counts
        // plus 3.
        const double expect = (i == 0 ? 5005.0 : i == 4 ? 8005.0 : 5.0) * 2.0;
        EXPECT_NEAR(p[i].counts, expect, 5 * std::sqrt(expect) + 3) << i;
    }
    EXPECT_EQ(file.back(), "  Scan completed,    5 data points collected");
    EXPECT_EQ(file[file.size() - 2], "");
    EXPECT_EQ(out.back(), " ");
    EXPECT_EQ(out[out.size() - 2], "  and written to data file");
    EXPECT_FALSE(model.shutter_open());
    // FH and CANGL hold the last point.
    EXPECT_FLOAT_EQ(ANGCOM.FH(1), 2.0f);
}

TEST_F(Reciprocal, LineScanSummaryAndEndings) {
    const Lines out = dialogue({{"SCAN", "INPUT STARTING HKL:"},
                                {"1 0 0", "   INPUT FINAL HKL:"},
                                {"2 0 0", "INPUT NUMBER OF STEPS:"},
                                {"11", TIME},
                                {"99", "Is this OK (Y/N)<N>?"},
                                {"", nullptr}},
                               pending::SCAN);
    // The summary is the last six lines. Eleven points from h 1 to 2 give steps of 0.10, and the
    // blank answer to "Is this OK" counts as N, so nothing is scanned.
    const Lines summary(out.end() - 6, out.end());
    EXPECT_EQ(summary, (Lines{"   The requested scan parameters are:", "             From   1.00  0.00  0.00",
                              "               to   2.00  0.00  0.00", "    with steps of   0.10  0.00  0.00",
                              "        11 points will be collected with  99.0 secs per point", " "}));
    EXPECT_TRUE(scans.empty());
    // The answers are kept: blank lines take them again.
    dialogue({{"SCAN", "INPUT STARTING HKL:"}, {"", "   INPUT FINAL HKL:"}, {"", "INPUT NUMBER OF STEPS:"},
              {"", TIME}, {"100", INVALID}, {"0.05", nullptr}},
             pending::SCAN);
    // A start of 0 0 0 ends the dialogue at once, as does a single step below.
    dialogue({{"SCAN", "INPUT STARTING HKL:"}, {"0 0 0", nullptr}}, pending::SCAN);
    dialogue({{"SCAN", "INPUT STARTING HKL:"}, {"1 0 0", "   INPUT FINAL HKL:"}, {"2 0 0", "INPUT NUMBER OF STEPS:"},
              {"1", nullptr}},
             pending::SCAN);
    // A file that cannot be opened is asked for again.
    dialogue({{"SCAN", "INPUT STARTING HKL:"},
              {"", "   INPUT FINAL HKL:"},
              {"", "INPUT NUMBER OF STEPS:"},
              {"3", TIME},
              {"0.5", "Is this OK (Y/N)<N>?"},
              {"Yes", "If you want results written to a file, input the filename:"},
              {"no/such/dir.txt", INVALID},
              {"", nullptr}},
             pending::SCAN);
    // The three points still reach the console, even though no file was written.
    EXPECT_EQ(points(win().console_texts()).size(), 3u);
}

TEST_F(Reciprocal, MapRunsHOutermostWithRoundedSteps) {
    // A single step of 0.5 serves all three indices: h and k take 3 values each, l stays 0, so 9
    // points.
    const Lines out = dialogue({{"RMAP", "INPUT STARTING HKL:"},
                                {"1 0 0", "   INPUT FINAL HKL:"},
                                {"2 1 0", "INPUT STEPS IN HKL (1, 2 or 3 values):"},
                                {"0.5", TIME},
                                {"1", "Is this OK (Y/N)<N>?"},
                                {"y", "If you want results written to a file, input the filename:"},
                                {"map.txt", nullptr}},
                               pending::RMAP);
    EXPECT_NE(std::find(out.begin(), out.end(), "         9 points will be collected with   1.0 secs per point"),
              out.end());
    const Lines file = env.file_lines("map.txt");
    EXPECT_EQ(file[0], "        *********RECIPROCAL SPACE MAPPING START********");
    const std::vector<Point> p = points(file);
    ASSERT_EQ(p.size(), 9u);
    // h is the outer loop: k runs 0, 0.5, 1 for each h. Points 0, 6 and 8 are 1 0 0, 2 0 0 and 2 1
    // 0, the three peaks.
    const float want[9][2] = {{1, 0}, {1, 0.5}, {1, 1}, {1.5, 0}, {1.5, 0.5}, {1.5, 1}, {2, 0}, {2, 0.5}, {2, 1}};
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_FLOAT_EQ(p[i].h, want[i][0]) << i;
        EXPECT_FLOAT_EQ(p[i].k, want[i][1]) << i;
        const bool peak = (i == 0 || i == 6 || i == 8);
        EXPECT_EQ(p[i].counts > 1000, peak) << i;
    }
    EXPECT_EQ(file.back(), "  Scan completed,    9 data points collected");

    // Small steps: the first is raised to 0.01, the others take the one before.
    dialogue({{"RMAP", "INPUT STARTING HKL:"}, {"1 0 0", "   INPUT FINAL HKL:"},
              {"2 1 0", "INPUT STEPS IN HKL (1, 2 or 3 values):"}, {"0.005 0 0.2", TIME}, {"0.05", nullptr}},
             pending::RMAP);
    // Blank answers reuse the stored steps 0.01 0.01 0.20, and answering n shows the summary
    // without scanning.
    const Lines again = dialogue({{"RMAP", "INPUT STARTING HKL:"}, {"", "   INPUT FINAL HKL:"},
                                  {"", "INPUT STEPS IN HKL (1, 2 or 3 values):"}, {"", TIME}, {"1", "Is this OK (Y/N)<N>?"},
                                  {"n", nullptr}},
                                 pending::RMAP);
    EXPECT_NE(std::find(again.begin(), again.end(), "    with steps of   0.01  0.01  0.20"), again.end());
}

TEST_F(Reciprocal, MapStepsAndCounts) {
    // Steps round to a multiple of 0.01, as 0.016 to 0.02 and 0.014 to 0.01. The sign follows end
    // minus start, and an equal start and end gives a positive step.
    EXPECT_FLOAT_EQ(map_step(0, 1, 0.016f), 0.02f);
    EXPECT_FLOAT_EQ(map_step(0, 1, 0.014f), 0.01f);
    EXPECT_FLOAT_EQ(map_step(1, 0, 0.25f), -0.25f);
    EXPECT_FLOAT_EQ(map_step(0, 0, -0.25f), 0.25f);
    // 1 / 0.25 + 1 = 5 points. For 1 / 0.3 = 3.33, the 3 whole steps give 4 points.
    EXPECT_EQ(map_points(1, 0, -0.25f), 5);
    EXPECT_EQ(map_points(0, 1, 0.3f), 4);
    // Far more points than an integer holds are still counted right.
    EXPECT_EQ(map_points(-20000, 20000, 0.01f), int64_t(4000001));

    // A downward map from 1 0 0 to 0 0 0 by 0.25: h = 1, 0.75, 0.5, 0.25, 0.
    const float start[3] = {1, 0, 0}, end[3] = {0, 0, 0};
    float steps[3] = {0.25f, 0.25f, 0.25f};
    const Lines out = env.lines_of([&] { MAPHKL(start, end, steps, 0.1f, nullptr); });
    // MAPHKL rewrites the caller's steps in place, giving the h step the sign of the direction.
    EXPECT_FLOAT_EQ(steps[0], -0.25f);
    // 0 0 0 has no setting.
    const std::vector<Point> p = points(out);
    // Of the five h values only four are counted, because 0 0 0 prints as out of bounds.
    ASSERT_EQ(p.size(), 4u);
    EXPECT_FLOAT_EQ(p[3].h, 0.25f);
    EXPECT_NE(std::find(out.begin(), out.end(), "     0.000     0.000     0.000  POSITION OUT-OF BOUNDS"), out.end());
    EXPECT_EQ(out[out.size() - 2], "  Scan completed,    4 data points collected");

    // Points within 3 degrees of the direct beam: the shutter stays shut
    // there and nothing is counted.
    Arr1<float, 3> h100{{1, 0, 0}}, v;
    Arr1<float, 4> a;
    int32_t code = 0;
    CALPHI(h100, v);
    CALCA(v, a, code);
    // Dividing by the first angle found for 1 0 0 puts these two h values near 2 and 1 on that
    // angle, both within the 3-degree zone.
    const float near_beam[3] = {2.0f / a(1), 0, 0}, nearer[3] = {1.0f / a(1), 0, 0};
    const Lines shut = env.lines_of([&] { SCANHKL(near_beam, nearer, 2, 0.1f, nullptr); });
    EXPECT_TRUE(points(shut).empty());
    EXPECT_EQ(std::count_if(shut.begin(), shut.end(),
                            [](const std::string& l) { return l.find("  NOT COUNTED: SHUTTER CLOSED") == 30; }),
              2);
    EXPECT_EQ(shut[shut.size() - 2], "  Scan completed,    0 data points collected");
}
