// The whole program in real-diffractometer mode, in this process, on the
// fake window and simulated time, with the test family in front of the
// instrument model: the start (wake, shutter, park check, initialisation),
// commands, and EXIT with the shutter closed and the instrument parked.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "shell/KLVR_DISP.h"
#include "shell/MACRO.h"
#include "shell/PLATFORMGino.h"
#include "shell/SETUP.h"
#include "sim/instrument_model.h"
#include "sim/sim_clock.h"
#include "sim/test_family.h"
#include "state/all.h"
#include "support/test_env.h"

using namespace kelvor;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

class RealMode : public ::testing::Test {
protected:
    RealMode() {
        fs::copy_file(fs::path(KELVOR_FIXTURES_DIR) / "profiles" / "test_family.DAT", env.tmp().path() / "DIFPROF.DAT");
        opts.system_dir = env.tmp().path().string();
        // The instrument stands parked (omega 0 from the bisecting position).
        model.place(1, 10.0);
        model.place(2, 5.0);
        model.place(5, 2.0);
        model.place(6, 2.0);
        win().file_choices.push_back({"crystal", env.dir()});
        win().yes_no_answers.push_back(platform::ANSWER_YES);
        win().start_mode = 1;
    }

    int run() { return kelvor_main(opts); }
    // Slit 5 parks above its limits of 0 to 10 mm, and stands parked, so
    // that the start finds it so; a park that moved it could not put it back.
    void park_slit_5_beyond_its_limits() {
        std::ofstream f(env.tmp().path() / "DIFPROF.DAT", std::ios::app);
        f << "PARK        10.0       0.0       0.0       0.0      12.0       2.0\n";
        model.place(5, 12.0);
    }
    platform::FakeWindow& win() { return env.win(); }
    static bool has(const Lines& l, const std::string& s) { return std::find(l.begin(), l.end(), s) != l.end(); }
    static long index_of(const Lines& l, const std::string& s) {
        const auto it = std::find(l.begin(), l.end(), s);
        return it == l.end() ? -1 : it - l.begin();
    }

    test::Env env;
    sim::SimClock clock;
    sim::InstrumentModel model{[this] { return clock.seconds(); }};
    sim::TestFamily family{model};
    ProgramOptions opts;
};

const std::string OK_LINE = "               MOTOR 1 Controller: 1     OK";

}  // namespace

TEST_F(RealMode, StartsAnswersCposAndParksAtExit) {
    win().type_line("CPOS");
    win().type_line("ZERO");
    win().type_line("EXIT");
    EXPECT_EQ(run(), EXIT_NORMAL);

    const Lines c = win().console_texts();
    EXPECT_TRUE(has(c, "NORMAL MODE"));
    EXPECT_TRUE(has(c, " Checking motor positions, please wait:"));
    for (int m = 1; m <= 6; ++m)
        EXPECT_TRUE(has(c, "               MOTOR " + std::to_string(m) + " Controller: " + std::to_string(m) + "     OK"))
            << m;
    EXPECT_FALSE(has(c, "DIFFRACTOMETER NOT INITIALISED!!! BE CAREFUL!!!!"));
    EXPECT_TRUE(has(c, "Parking the diffractometer"));
    EXPECT_TRUE(win().boxes.size() >= 1 && win().boxes.back().text == " Normal program termination");
    EXPECT_EQ(win().layout, platform::Layout::full);

    // Start: wake, the shutter closed, the park check from the positions the
    // wake read, the initialisation; then the commands; EXIT parks and
    // finishes.
    const Lines log = model.log();
    const long wake = index_of(log, "wake"), close = index_of(log, "shutter close"), init = index_of(log, "init");
    const long zero = index_of(log, "move all 0.000 0.000 0.000 0.000");
    const long park = index_of(log, "move all 10.000 5.000 0.000 0.000");
    ASSERT_GE(wake, 0);
    EXPECT_LT(wake, close);
    EXPECT_LT(close, init);
    EXPECT_LT(init, zero);
    EXPECT_LT(zero, park);
    EXPECT_EQ(log.back(), "finish");
    EXPECT_NEAR(model.position(1), 10.0, 1e-9);
    // CPOS read every motor again and showed them.
    EXPECT_NEAR(win().field_values[widget_id(1, 41)], 10.0, 1e-4);
    EXPECT_NEAR(win().field_values[widget_id(1, 46)], 2.0, 1e-4);
    EXPECT_EQ(win().field_texts[widget_id(1, 40)], "Waiting at:");
}

TEST_F(RealMode, InstrumentNotParkedAtStart) {
    // 2theta 2.5 steps (of the program's 100 per degree) off its park
    // position, omega 1.25 steps.
    sim::MotorSetup fine;
    fine.steps_per_unit = 200.0;
    model.setup_motor(1, fine);
    model.place(1, 10.025);
    win().type_line("EXIT");
    EXPECT_EQ(run(), EXIT_NORMAL);
    const Lines c = win().console_texts();
    const long warn = index_of(c, " *****WARNING: MOTOR 1 Controller: 1 at  10.025 Park position is:   10.000");
    ASSERT_GE(warn, 0);
    EXPECT_EQ(c[static_cast<size_t>(warn) + 1], "               MOTOR 2 Controller: 2     OK");
    EXPECT_EQ(c[static_cast<size_t>(warn) + 5], "               MOTOR 6 Controller: 6     OK");
    // The error stands in its box.
    EXPECT_EQ(c[static_cast<size_t>(warn) + 6], "Error from check_park");
    EXPECT_EQ(c[static_cast<size_t>(warn) + 7], "DIFFRACTOMETER NOT INITIALISED!!! BE CAREFUL!!!!");
    bool boxed = false;
    for (const auto& b : win().boxes)
        boxed |= b.kind == "error" &&
                 b.text == "     Check odometers. If necessary use LDMT to reinitialise motor positions";
    EXPECT_TRUE(boxed);
    EXPECT_EQ(index_of(model.log(), "init"), -1);
}

// The error of a failed start holds for the first command: an instrument
// command is then not run, and the console says why; the next one runs.
TEST_F(RealMode, FirstCommandAfterAFailedStartSaysWhyItWasNotCarriedOut) {
    model.place(1, 10.5);   // 2theta 50 steps off its park position
    win().type_line("GOTO 12 2 0 0");
    win().type_line("GOTO 12 2 0 0");
    win().type_line("EXIT");
    EXPECT_EQ(run(), EXIT_NORMAL);
    const Lines c = win().console_texts();
    const long failed = index_of(c, "DIFFRACTOMETER NOT INITIALISED!!! BE CAREFUL!!!!");
    const long refused = index_of(c, " GOTO was not carried out: an error of the start was still in force.");
    ASSERT_GE(failed, 0);
    EXPECT_GT(refused, failed);
    EXPECT_EQ(index_of(c, " It is cleared now: type the command again."), refused + 1);
    // Omega goes to the controller from the bisecting position: 2 + 12/2.
    const Lines log = model.log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "move all 12.000 8.000 0.000 0.000"), 1);
}

TEST_F(RealMode, MotorsAwayAfterAChangedOffsetAreToBeParkedNotLoaded) {
    // The last park was made with a 2theta offset of 0.5; the profile now
    // has none, so 2theta stands 0.5 off its park position, its counter sound.
    std::ofstream(env.tmp().path() / "offsets.sav") << "0.5 0 0 0 0 0 0 0 0 0\n";
    model.place(1, 10.5);
    win().type_line("EXIT");
    EXPECT_EQ(run(), EXIT_NORMAL);
    const Lines c = win().console_texts();
    EXPECT_TRUE(has(c, " *****WARNING: MOTOR 1 Controller: 1 at  10.500 Park position is:   10.000"));
    const Lines boxes = test::error_box_texts(win());
    EXPECT_EQ(boxes, Lines{"     The OFFSET line has changed since the last park: use PARK to drive to the park position"
                           " (LDMT would undo the new offsets)"});
    EXPECT_TRUE(has(c, "DIFFRACTOMETER NOT INITIALISED!!! BE CAREFUL!!!!"));
}

TEST_F(RealMode, AStartThatFindsTheMotorsParkedRemembersTheOffsets) {
    win().type_line("EXIT");
    EXPECT_EQ(run(), EXIT_NORMAL);
    std::ifstream f(env.tmp().path() / "offsets.sav");
    float v[10] = {};
    for (float& x : v) ASSERT_TRUE(f >> x);
    for (int m = 1; m <= 10; ++m) EXPECT_FLOAT_EQ(v[m - 1], PARKCOM.OFFSETS(m)) << m;
    // The start closed the shutter, and its field says so.
    EXPECT_EQ(win().field_texts[widget_id(1, 48)], "Shutter: closed");
}

TEST_F(RealMode, ExitClosesTheShutterBeforeParking) {
    win().type_line("OPSH");
    win().type_line("EXIT");
    EXPECT_EQ(run(), EXIT_NORMAL);
    const Lines log = model.log();
    const long open = index_of(log, "shutter open");
    ASSERT_GE(open, 0);
    Lines after(log.begin() + open, log.end());
    const long close = index_of(after, "shutter close"), finish = index_of(after, "finish");
    EXPECT_GT(close, 0);
    EXPECT_GT(finish, close);
    EXPECT_FALSE(model.shutter_open());
}

TEST_F(RealMode, ExitThatLeavesAMotorUnparkedEndsAsAFailedExit) {
    park_slit_5_beyond_its_limits();
    win().type_line("GOTO 20 0 0 0");
    win().type_line("MOT 5 1.5");
    win().type_line("EXIT");
    EXPECT_EQ(run(), EXIT_INSTRUMENT_NOT_SAFE);
    const Lines c = win().console_texts();
    const long named = index_of(c, " Motor 5 could not be parked");
    ASSERT_GE(named, 0) << ::testing::PrintToString(c);
    EXPECT_EQ(index_of(c, " The diffractometer could not be parked; the shutter is closed"), named + 1);
    for (const auto& b : win().boxes) EXPECT_NE(b.text, " Normal program termination");
    EXPECT_EQ(win().boxes.back().text, " Program ended without the diffractometer made safe");
    // Everything else is parked.
    EXPECT_NEAR(model.position(1), 10.0, 1e-6);
    EXPECT_NEAR(model.position(6), 2.0, 1e-6);
}

// The window closed after a PARK that left slit 5 where it stood: the quit
// question stays (No goes on, Yes ends), and the end says the diffractometer
// was not made safe.
TEST_F(RealMode, QuitAfterAFailedParkEndsUnsafe) {
    park_slit_5_beyond_its_limits();
    win().type_line("MOT 5 1.5");
    win().type_line("PARK");
    win().yes_no_answers.push_back(7);
    win().yes_no_answers.push_back(platform::ANSWER_YES);
    EXPECT_EQ(run(), EXIT_INSTRUMENT_NOT_SAFE);
    const Lines c = win().console_texts();
    const long named = index_of(c, " Motor 5 could not be parked");
    ASSERT_GE(named, 0) << ::testing::PrintToString(c);
    EXPECT_GT(index_of(c, " The diffractometer could not be parked"), named);
    const auto quits = std::count_if(win().boxes.begin(), win().boxes.end(), [](const auto& b) {
        return b.text == "DO YOU WISH TO QUIT KELVOR WITHOUT PARKING THE DIFFRACTOMETER?";
    });
    EXPECT_EQ(quits, 2);
    for (const auto& b : win().boxes) EXPECT_NE(b.text, " Normal program termination");
    EXPECT_EQ(win().boxes.back().text, " Program ended without the diffractometer made safe");
}

// The counter-case: after a park that succeeded, the quit is a normal end.
TEST_F(RealMode, QuitAfterAParkEndsNormally) {
    win().type_line("GOTO 20 0 0 0");
    win().type_line("PARK");
    EXPECT_EQ(run(), EXIT_NORMAL);
    EXPECT_EQ(win().boxes.back().text, " Normal program termination");
    EXPECT_NEAR(model.position(1), 10.0, 1e-6);
}

TEST_F(RealMode, CommandWordsReachTheInstrument) {
    for (const char* word : {"OPSH", "CLSH", "DRIV", "PARK", "HALT", "EXIT"}) win().type_line(word);
    EXPECT_EQ(run(), EXIT_NORMAL);
    Lines log = model.log();
    std::erase_if(log, [](const std::string& l) { return l.rfind("read", 0) == 0 || l == "shutter read"; });
    const long start = index_of(log, "init");
    ASSERT_GE(start, 0);
    // The commanded setting is still zero at start: DRIV goes there, PARK
    // back; at EXIT the instrument is parked already.
    EXPECT_EQ(Lines(log.begin() + start + 1, log.end()),
              (Lines{"shutter open", "shutter close", "move all 0.000 0.000 0.000 0.000",
                     "move all 10.000 5.000 0.000 0.000", "stop", "shutter close", "finish"}));
}
