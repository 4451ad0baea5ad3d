// STEP, PHOT, CALP, FREF and DEMO against the instrument model: the motions
// and dwells they make, their console lines, and the halt.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "instrument/Drive_step.h"
#include "crystal_commands.h"

using namespace kelvor;
using namespace kelvor::test;

namespace {

// The targets of the moves of motor M in the record, in order.
std::vector<double> targets(const Lines& ops, int m) {
    std::vector<double> out;
    // The prefix keeps its trailing space, so the motor number must be followed by a space: "move
    // 3 " does not match "move 30 ..." or "move all ...". atof then reads the number after the
    // prefix, e.g. "move 3 10.250" gives 10.25.
    const std::string prefix = "move " + std::to_string(m) + " ";
    // rfind(prefix, 0) == 0 is a starts-with test, and matches keep the order of the record.
    for (const auto& o : ops)
        if (o.rfind(prefix, 0) == 0) out.push_back(std::atof(o.c_str() + prefix.size()));
    return out;
}

// The four circles read in one request, so that nothing waits between a
// drive's last read and the dwell after it.
class Step : public CrystalCommands {
protected:
    Step() : CrystalCommands(sim::TEST_FAMILY_ALL_CIRCLES) {
        // With 2theta at 20 and the omega motor at 10 the console reports omega 0 (10 − 20/2),
        // which is why the lines below read "20.000   0.000".
        model.place(1, 20.0);
        model.place(2, 10.0);
    }
};

}  // namespace

// Chi from 10 to 11 by 0.25 visits five positions with one minute at each, so the ten console
// lines are the initial line, two blanks, five arrivals one minute apart, the completion and a
// blank.
TEST_F(Step, VisitsEveryPositionAndDwells) {
    const Lines head = type("STEP");
    EXPECT_EQ(head, (Lines{" ", "THIS STEP SCAN WILL BE PERFORMED AT THE CURRENT DIFFRACTOMETER POSITION,",
                           "EXCEPT FOR THE SCANNED MOTOR",
                           "PLEASE CHECK THIS IS WHAT YOU WANT. IF NOT, ENTER 0 TO THE NEXT QUESTION", " "}));
    EXPECT_EQ(win().prompt, "STEP: INPUT 1=TH/2TH, 2=OMEGA, 3=CHI, 4=PHI:");
    type("3");
    EXPECT_EQ(win().prompt, "ENTER START, END AND STEP SIZE:");
    type("10 11 0.25");
    EXPECT_EQ(win().prompt, "ENTER COUNT TIME PER STEP (MINUTES):");
    // Empties the record so the later ops() holds only what the scan itself did.
    ops();
    const int64_t t0 = clock.now_ms();
    const Lines out = type("1");
    // PENDING_CMD at 0 means the dialogue has ended rather than waiting for another answer.
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    EXPECT_EQ(fatal, 0);

    const Lines o = ops();
    EXPECT_EQ(targets(o, 3), (std::vector<double>{10.0, 10.25, 10.5, 10.75, 11.0}));
    // A dwell ends at the first tick once more than a whole minute has passed.
    EXPECT_GE(clock.now_ms() - t0, 5 * 61000);
    // The upper bound allows at most about two seconds beyond a minute for each of the five
    // dwells.
    EXPECT_LT(clock.now_ms() - t0, 5 * 63000);
    ASSERT_EQ(out.size(), 10u);
    EXPECT_EQ(out[0], "  Initial positions before start of scan:   20.000   0.000   0.000   0.000");
    EXPECT_EQ(out[1], " ");
    EXPECT_EQ(out[2], " ");
    EXPECT_EQ(out[3], "   Arrived at angles   20.000   0.000  10.000   0.000 at  13-DEC-26:09:55");
    EXPECT_EQ(out[7], "   Arrived at angles   20.000   0.000  11.000   0.000 at  13-DEC-26:09:59");
    EXPECT_EQ(out[8], "   STEP COMPLETED at  13-DEC-26:10:00");
    EXPECT_EQ(out[9], " ");
}

TEST_F(Step, PositionsCountedFromTheStart) {
    struct Case {
        float start, end, step;
        std::vector<double> visited;
    };
    const Case cases[] = {
        {10.0f, 11.0f, 0.3f, {10.0, 10.3, 10.6, 10.9}},
        {10.0f, 11.0f, 0.1f, {10.0, 10.1, 10.2, 10.3, 10.4, 10.5, 10.6, 10.7, 10.8, 10.9, 11.0}},
        {11.0f, 10.0f, -0.5f, {11.0, 10.5, 10.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        // Each case starts from chi 0 with the flag cleared, so the case before it does not change
        // where this one begins.
        model.place(3, 0.0);
        POSCOM.IFLAG(3) = 0;
        // Empties the record so targets() sees only this case's moves.
        ops();
        // Under a minute: each dwell ends at the first tick after a second.
        const int64_t t0 = clock.now_ms();
        STEPSCAN(3, c.start, c.end, c.step, 0.5f);
        const std::vector<double> v = targets(ops(), 3);
        ASSERT_EQ(v.size(), c.visited.size());
        for (size_t i = 0; i < v.size(); ++i) EXPECT_NEAR(v[i], c.visited[i], 1e-9) << i;
        // A count of 0.5 minutes is under a minute, so each position should cost well under three
        // seconds of clock.
        EXPECT_LT(clock.now_ms() - t0, static_cast<int64_t>(v.size()) * 3000);
    }
    // A step of 0 or away from the end: refused before anything moves.
    for (const float step : {0.0f, -0.1f}) {
        // lines_of captures the console output of the call. A zero step, or a step pointing away
        // from the end, gives this single line and no operation at all.
        EXPECT_EQ(env.lines_of([step] { STEPSCAN(3, 10.0f, 11.0f, step, 1.0f); }),
                  Lines{" *****Step size of 0 or of the wrong sign. STEP procedure aborted"});
        EXPECT_TRUE(ops().empty());
    }
}

// Each typed line is checked against the prompt that should follow it, or against the command
// having ended. A null prompt means no prompt is pending.
TEST_F(Step, DialogueChoices) {
    struct Case {
        const char* line;
        const char* prompt;   // nullptr: ended
    };
    // 2theta alone (5) is not offered, nor 8 without a sample-height drive.
    const Case cases[] = {
        {"STEP", "STEP: INPUT 1=TH/2TH, 2=OMEGA, 3=CHI, 4=PHI:"},
        {"5", "Invalid Value, ReType:"},
        {"8", "Invalid Value, ReType:"},
        {"1.5", "Invalid Value, ReType:"},
        {"4", "ENTER START, END AND STEP SIZE:"},
        {"10 20 -1", "Inconsistent Values, ReType:"},
        {"20 10 -1", "ENTER COUNT TIME PER STEP (MINUTES):"},
        {"0.0005", nullptr},
        {"STEP", "STEP: INPUT 1=TH/2TH, 2=OMEGA, 3=CHI, 4=PHI:"},
        {"2", "ENTER START, END AND STEP SIZE:"},
        {"10 20", nullptr},   // no step: ends
        {"STEP", "STEP: INPUT 1=TH/2TH, 2=OMEGA, 3=CHI, 4=PHI:"},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        type(c.line);
        // A pending command and an expected prompt must go together, and the typed line labels any
        // failure.
        EXPECT_EQ(FLOWCOM.PENDING_CMD == 0, c.prompt == nullptr) << c.line;
        if (c.prompt) {
            EXPECT_EQ(win().prompt, c.prompt) << c.line;
        }
    }
    // None of the dialogues above left a move of phi in the record.
    EXPECT_TRUE(targets(ops(), 4).empty());
    // Enabling motor 8 adds SAMPLE-Z to the menu, and choice 8 is then accepted.
    MOTCOM.IMOTOR(8) = 1;
    type("STEP");
    EXPECT_EQ(win().prompt, "STEP: INPUT 1=TH/2TH, 2=OMEGA, 3=CHI, 4=PHI, 8=SAMPLE-Z:");
    type("8");
    EXPECT_EQ(win().prompt, "ENTER START, END AND STEP SIZE:");
}

// The nested hooks raise the halt at the first full read after the drive to 11, so it lands during
// the dwell there. The drive to 12 never comes, a stop is issued, and no timer callback is left
// set.
TEST_F(Step, HaltDuringADwell) {
    type_all({"STEP", "3", "10 12 1"});
    // The operator halts once the instrument has arrived at 11.
    model.on_operation("move 3 11.000",
                       [this] { model.on_operation("read all", [this] { win().push_event(platform::CB_HALT); }); });
    ops();
    const Lines out = type("1");
    EXPECT_EQ(fatal, 1);
    EXPECT_EQ(error_boxes(), Lines{"Diffractometer halted by user"});
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), "   Arrived at angles   20.000   0.000  11.000   0.000 at  13-DEC-26:09:56");
    const Lines o = ops();
    EXPECT_EQ(targets(o, 3), (std::vector<double>{10.0, 11.0}));
    EXPECT_GE(index_of(o, "stop"), 0);
    EXPECT_EQ(win().timer_callback, 0);
}

namespace {

// Phi of 400 steps a degree, turning freely; the photo position at 2theta 0.
class Photo : public CrystalCommands {
protected:
    // Every photo position is 0 except chi at 90, and the shutter starts closed, so opening it is
    // an operation the test can see in the record.
    Photo() {
        MOTCOM.STPDG(4) = 400.0f;
        model.setup_motor(4, {400.0, 90.0});
        for (int k = 1; k <= 4; ++k) PARKCOM.PHOTO_POS(k) = 0.0f;
        PARKCOM.PHOTO_POS(3) = 90.0f;
        model.place(1, 20.0);
        model.place(2, 10.0);
        model.command_shutter(false);
    }
};

}  // namespace

TEST_F(Photo, SwingsUntilTheExposureHasPassedAtATurningPoint) {
    // PHOT first drives to the photo position and then asks for the cassette, so chi is already at
    // 90 when the prompt appears.
    EXPECT_EQ(type("PHOT"), Lines{"Rotation Photo Utility - Driving to photo position"});
    EXPECT_EQ(win().prompt, "Mount Film Cassette, Type <CR> when ready, X to exit:");
    EXPECT_NEAR(model.position(3), 90.0, 1e-9);
    type("");
    EXPECT_EQ(win().prompt, "Input exposure time (minutes):");
    ops();
    const Lines out = type("1");
    EXPECT_EQ(win().prompt, "Dismount Film Cassette, Type <CR> when finished:");
    EXPECT_EQ(fatal, 0);
    EXPECT_EQ(out, (Lines{" ", " ", "   Started photo scan at  13-DEC-26:09:55",
                          "   Completed photo scan at  13-DEC-26:09:56", " "}));

    // Phi to its low turning point, the shutter open (at 2theta 0), then
    // 0, high, 0, low, ... until a minute has passed at a turning point; the
    // shutter closed and the photo position again.
    const Lines o = ops();
    // Both indices are searched in the whole record, and only phi moves made before the close are
    // checked against the swing pattern.
    const long open = index_of(o, "shutter open"), close = index_of(o, "shutter close");
    ASSERT_GE(open, 0);
    ASSERT_GT(close, open);
    const std::vector<double> phi = targets(Lines(o.begin(), o.begin() + close), 4);
    ASSERT_GE(phi.size(), 5u);
    // At 400 steps a degree the turning point is one step short of 180: 180 − 0.0025 = 179.9975.
    const double turn = 180.0 - 1.0 / 400.0;
    EXPECT_NEAR(phi[0], -turn, 6e-4);   // the record shows 3 decimals
    for (size_t i = 1; i < phi.size(); ++i) {
        // Odd entries return to 0. The even entries alternate high and low: index 2 is +turn,
        // index 4 is −turn, and index 6 is +turn again.
        const double expected = i % 2 == 1 ? 0.0 : (i % 4 == 2 ? turn : -turn);
        EXPECT_NEAR(phi[i], expected, 6e-4) << i;
    }
    // An odd count puts the last move before the close at an even index, which is a turning point.
    EXPECT_EQ(phi.size() % 2, 1u);   // the last at a turning point
    // After the close, phi makes a single drive, back to 0.
    EXPECT_EQ(targets(Lines(o.begin() + close, o.end()), 4), std::vector<double>{0.0});
    EXPECT_NEAR(model.position(4), 0.0, 1e-9);
    EXPECT_FALSE(model.shutter_open());

    type("");
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
}

TEST_F(Photo, NoExposureAwayFromThePhotoPosition) {
    PARKCOM.PHOTO_POS(1) = 150.0f;   // beyond the 2theta limit of 100
    ops();
    EXPECT_EQ(type("PHOT"), (Lines{"Rotation Photo Utility - Driving to photo position",
                                   " *****Angles out of bounds:   150.000    0.000   90.000    0.000"}));
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    for (const auto& op : ops()) {
        EXPECT_NE(op, "shutter open");
        // rfind("move", 0) != 0 means the operation does not start with "move".
        EXPECT_NE(op.rfind("move", 0), 0u) << op;
    }

    // X at the mount question: no photograph, the shutter closed at the photo
    // position.
    PARKCOM.PHOTO_POS(1) = 0.0f;
    // Answering x at the mount question ends PHOT without opening the shutter, yet 2theta is still
    // left at the photo position.
    type_all({"PHOT", "x"});
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    for (const auto& op : ops()) EXPECT_NE(op, "shutter open");
    EXPECT_NEAR(model.position(1), 0.0, 1e-9);
}

// With phi restricted, the swing turns one step (1/400 = 0.0025 degrees) inside each controller
// limit. The low turn is at −19.9975 and the high turn at 99.9975, both in controller units.
TEST_F(Photo, RestrictedPhiTurnsInsideItsLimitsLessTheOffset) {
    DEVCOM.PHI_RESTRICTED = 1;
    limits(4, -20, 100);            // controller degrees
    PARKCOM.OFFSETS(4) = 10.0f;     // so -30 to 90 in the program's
    model.place(4, 10.0);
    RUN_PHOTO(1);
    const std::vector<double> phi = targets(ops(), 4);
    ASSERT_GE(phi.size(), 3u);
    // phi[0] is the low turn, and phi[2] is the high turn after the return to 0.
    EXPECT_NEAR(phi[0], -20.0 + 0.0025, 6e-4);   // controller units
    EXPECT_NEAR(phi[2], 100.0 - 0.0025, 6e-4);
}

TEST_F(Photo, FirstDriveThatFailsEndsThePhotograph) {
    // With phi fixed, the very first drive, to −179.9975, fails. The shutter never opens and
    // almost no clock time passes.
    POSCOM.FIXMOTOR(4) = true;
    ops();
    const Lines out = env.lines_of([] { RUN_PHOTO(1); });
    EXPECT_EQ(out.back(), " *****Phi cannot be driven to -179.9975. Photo scan aborted");
    for (const auto& op : ops()) EXPECT_NE(op, "shutter open");
    EXPECT_LT(clock.now_ms(), 1000);
}

// This test builds its own Env without a fixture. Each line is typed, its event is awaited and
// then dispatched with KLVR_DISP, and only the console lines added by that line are compared.
TEST(PhotoSpacing, FilmGeometry) {
    struct Case {
        const char* line;
        Lines out;
        bool pending;
    };
    test::Env env;
    PARKCOM.FILMD = 100.0f;
    RUNCOM.RUN_MODE = 0;
    // "-1 5" is refused without output and CALP stays pending. "0.5 0.5" ends it silently, and
    // "CALP 20 20" answers and ends in one line.
    const Case cases[] = {
        {"CALP", {}, true},
        {"0 20", {"  For Film distance= 100mm: 2theta =  5.7 chi =  90", " "}, true},
        {"20 20", {"  For Film distance= 100mm: 2theta =  8.0 chi =  45", " "}, true},
        {"-1 5", {}, true},
        {"0.5 0.5", {}, false},
        {"CALP 20 20", {"  For Film distance= 100mm: 2theta =  8.0 chi =  45", " "}, false},
    };
    for (const Case& c : cases) {
        const size_t before = env.win().console.size();
        env.win().type_line(c.line);
        env.win().wait_event();
        int32_t exitflag = -1;
        KLVR_DISP(exitflag);
        const Lines all = env.win().console_texts();
        EXPECT_EQ(Lines(all.begin() + static_cast<long>(before), all.end()), c.out) << c.line;
        // PENDING_CMD 47 is the value that marks CALP as still waiting for spacings.
        EXPECT_EQ(FLOWCOM.PENDING_CMD == 47, c.pending) << c.line;
        if (c.pending) {
            EXPECT_EQ(env.win().prompt, "CALP: Enter horiz and vert spacing of spots>");
        }
    }
    // A film distance of 10 is refused with a four-line message, and no spacing question follows.
    PARKCOM.FILMD = 10.0f;
    env.win().type_line("CALP");
    env.win().wait_event();
    int32_t exitflag = -1;
    KLVR_DISP(exitflag);
    const Lines all = env.win().console_texts();
    EXPECT_EQ(Lines(all.end() - 4, all.end()), (Lines{" ", "*****Filmdistance of    10.0mm not valid",
                                                      "     Reset the value in difractometer profile file", " "}));
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
}

namespace {

class Reference : public CrystalCommands {};

}  // namespace

// FREF asks before it moves anything. An empty answer aborts with a message, "n" ends silently,
// and "yes" starts the search.
TEST_F(Reference, AsksFirstAndSaysWhatItFound) {
    const char* const prompt = "If diffractometer is at safe position, enter \"Y\":";
    EXPECT_EQ(type("FREF"), (Lines{" ", " "}));
    EXPECT_EQ(win().prompt, prompt);
    EXPECT_EQ(type(""), Lines{" Searching for reference positions aborted"});
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    type("FREF");
    EXPECT_EQ(type("n"), Lines{});
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    // This controller has no reference marks: nothing found; the positions
    // are read again.
    type("FREF");
    ops();
    EXPECT_EQ(type("yes"), (Lines{" Searching for reference positions, please wait:",
                                  " DID NOT find reference positions"}));
    // After a search that finds nothing, the record shows that motor 1 was read again.
    EXPECT_GE(index_of(ops(), "read 1"), 0);
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
}

namespace {

// Fast motors: a demonstration drives eighty settings a pass.
class Demo : public CrystalCommands {
protected:
    Demo() {
        for (int m = 1; m <= 4; ++m) model.setup_motor(m, {100.0, 500.0});
        model.place(1, 20.0);
        model.place(2, 10.0);
    }
};

// The menu DEMO prints before it asks for a choice, shared by the tests below.
const Lines DEMO_MENU{" ", "     DEMONSTRATIONS AVAILABLE:", "     1: ZREF SIMULATION",
                      "     2: AREA DETECTOR DC SIMULATION", " "};

}  // namespace

// Choice 1 with the shutter and without continuous operation runs one pass. That pass is ten
// cycles of eight settings, which gives 80 drives, each with the shutter opened and closed.
TEST_F(Demo, OnePassThroughTheEightSettingsOfTenCycles) {
    EXPECT_EQ(type("DEMO"), DEMO_MENU);
    EXPECT_EQ(win().prompt, "      INPUT CHOICE:");
    type("1");
    EXPECT_EQ(win().prompt, "     SHUTTER OPERATION? <y/n>:");
    type("y");
    EXPECT_EQ(win().prompt, "     CONTINUOUS OPERATION? <y/n>:");
    ops();
    const int64_t t0 = clock.now_ms();
    const Lines out = type("n");
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    EXPECT_EQ(fatal, 0);
    EXPECT_EQ(Lines(out.begin(), out.begin() + 3),
              (Lines{" ", "     ******STARTING DEMONSTRATION TYPE 1",
                     "  Starting cycle  1 at    5.010  10.124 -11.124   0.000"}));
    EXPECT_EQ(starting(out, "  Starting cycle").size(), 10u);
    EXPECT_EQ(starting(out, "  Starting cycle").back(), "  Starting cycle 10 at   50.103  10.124 -11.124   0.000");

    // Eighty settings, the shutter opened and closed at each with five
    // seconds between.
    const Lines o = ops();
    const Lines moves = starting(o, "move all");
    EXPECT_EQ(moves.size(), 80u);
    // Setting 2 of cycle 1: 2theta negated (the omega motor at omega +
    // 2theta/2).
    EXPECT_EQ(moves[1], "move all -5.010 7.620 -11.120 0.000");
    EXPECT_EQ(starting(o, "shutter open").size(), 80u);
    EXPECT_EQ(starting(o, "shutter close").size(), 80u);
    // Five seconds at each of the 80 settings gives at least 400000 ms.
    EXPECT_GE(clock.now_ms() - t0, 80 * 5000);
    EXPECT_FALSE(model.shutter_open());
}

// The shutter was answered n here, so the record must show no shutter opening. The halt comes at
// drive 85, within the second pass of 80.
TEST_F(Demo, ContinuousStopsOnTheHalt) {
    type_all({"DEMO", "1", "n"});
    // The halt during a drive of the second pass.
    int moves = 0;
    std::function<void()> count_moves;
    // The hook counts each "move all" by registering itself again for the next one. On the 85th it
    // pushes the halt instead.
    count_moves = [&] {
        if (++moves == 85)
            win().push_event(platform::CB_HALT);
        else
            model.on_operation("move all", count_moves);
    };
    model.on_operation("move all", count_moves);
    const Lines out = type("y");
    EXPECT_EQ(fatal, 1);
    EXPECT_EQ(error_boxes(), Lines{"Diffractometer halted by user"});
    EXPECT_TRUE(has(out, "                    LOOP NUMBER     1"));
    EXPECT_TRUE(has(out, "                    LOOP NUMBER     2"));
    EXPECT_FALSE(has(out, "                    LOOP NUMBER     3"));
    EXPECT_EQ(moves, 85);
    EXPECT_TRUE(starting(ops(), "shutter open").empty());
}

TEST_F(Demo, ContinuousEndsWhenAPassMovesNothing) {
    // With phi fixed, no setting can be reached, so the first pass reports the problem and the
    // continuous run ends.
    POSCOM.FIXMOTOR(4) = true;
    type_all({"DEMO", "1", "n"});
    const Lines out = type("y");
    EXPECT_EQ(fatal, 0);
    EXPECT_EQ(out.back(), " *****A whole pass moved nothing. Demonstration ended");
    EXPECT_TRUE(has(out, " *****PROBLEM IN DEMO AT ANGLES:    5.010  10.124 -11.124   0.000"));
    EXPECT_TRUE(starting(ops(), "move").empty());
}

TEST_F(Demo, OtherChoices) {
    // Choice 3 is not on the menu and ends DEMO at once.
    type_all({"DEMO", "3"});
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    // The area-detector demonstration shows its header and first loop only.
    type_all({"DEMO", "2", ""});
    EXPECT_EQ(type("Y"), (Lines{" ", "     ******STARTING DEMONSTRATION TYPE 2", "                    LOOP NUMBER     1",
                                " "}));
    EXPECT_TRUE(starting(ops(), "move").empty());
}
