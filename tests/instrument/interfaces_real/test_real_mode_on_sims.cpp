// The whole program in real-diffractometer mode against the STADI4 and the
// P4 simulator, on both serial back ends: the start (wake, shutter, park
// check, initialisation), CPOS, drives, the shutter, a count, a peak search's
// scans, a halt during a drive, the reference search, and EXIT with the
// instrument parked.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "instrument/drivers/interface_on_sim.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "shell/KLVR_DISP.h"
#include "shell/MACRO.h"
#include "shell/PLATFORMGino.h"
#include "shell/SETUP.h"
#include "sim/p4_sim.h"
#include "sim/stadi4_sim.h"

using namespace kelvor;
using test::Lines;
namespace fs = std::filesystem;

namespace {

struct Setup {
    const char* family;   // "STADI4" or "P4"
    int back_end;         // 1 termios, 2 Asio
};

std::string setup_name(const ::testing::TestParamInfo<Setup>& p) {
    return std::string(p.param.family) + (p.param.back_end == 1 ? "_termios" : "_asio");
}

class RealModeOnSim : public ::testing::TestWithParam<Setup> {
protected:
    RealModeOnSim() {
        const fs::path file = env.tmp().path() / "DIFPROF.DAT";
        std::ofstream(file) << test::example_profile_text(GetParam().family, GetParam().back_end);
        prof = sim::read_sim_profile(file.string());
        // Slow enough that a halt comes while a drive runs: a tenth of the
        // interface's time.
        const sim::SimOptions o{.speedup = 10.0, .seed = 1, .noise_free = true};
        if (stadi4())
            sim = std::make_unique<sim::Stadi4Sim>(prof, o);
        else
            sim = std::make_unique<sim::P4Sim>(prof, o);
        com.emplace(prof.com_port, sim->slave_path());
        // Parked: every circle at 0, 2theta at its offset.
        sim->model().place(1, prof.offsets[1]);
        // 200 counts a second while the shutter is open.
        sim->model().set_rate([](const sim::CounterView& v) { return v.shutter_open ? 200.0 : 0.0; });
        opts.system_dir = env.tmp().path().string();
        win().file_choices.push_back({"crystal", env.dir()});
        win().yes_no_answers.push_back(platform::ANSWER_YES);
        win().start_mode = 1;
    }

    bool stadi4() const { return std::string(GetParam().family) == "STADI4"; }
    platform::FakeWindow& win() { return env.win(); }
    Lines errors() {
        Lines out;
        for (const auto& b : win().boxes)
            if (b.kind == "error") out.push_back(b.text);
        return out;
    }
    static long index_of(const Lines& l, const std::string& s, long from = 0) {
        const auto it = std::find(l.begin() + from, l.end(), s);
        return it == l.end() ? -1 : it - l.begin();
    }

    test::Env env;
    sim::SimClock clock;
    sim::SimProfile prof;
    std::unique_ptr<sim::ControllerSim> sim;
    std::optional<sim::ComPortOverride> com;
    ProgramOptions opts;
};

}  // namespace

TEST_P(RealModeOnSim, StartCommandsHaltAndExit) {
    // The target line of chi 60, the drive the halt interrupts.
    const std::string chi60 = stadi4() ? "CH005DC0" : "FC,  60.000";
    for (const char* line : {"CPOS", "GOTO 20 3 30 -40", "OPSH", "CLSH", "COUN", "SRCH", "4 4", "18 18", "30 30",
                             "-40 -33 0.5", "0.25 10", "Y", "MOT 3 60", "CPOS", "FREF", "Y", "EXIT"})
        win().type_line(line);
    // Pressed once the drive has started: the STADI4 answers the target
    // line, and a halt pressed before that answer came would be served there.
    const std::string start = stadi4() ? "DR" : "D";
    win().push_event_when(platform::CB_HALT, [&] {
        const Lines sent = sim->received();
        return std::find(std::find(sent.begin(), sent.end(), chi60), sent.end(), start) != sent.end();
    });
    if (stadi4()) static_cast<sim::Stadi4Sim&>(*sim).set_reference_offsets({4, 0, 0, -400});
    EXPECT_EQ(kelvor_main(opts), EXIT_NORMAL);

    const Lines c = win().console_texts();
    EXPECT_NE(index_of(c, "NORMAL MODE"), -1);
    EXPECT_EQ(index_of(c, "DIFFRACTOMETER NOT INITIALISED!!! BE CAREFUL!!!!"), -1);
    EXPECT_NE(index_of(c, "Parking the diffractometer"), -1);
    EXPECT_EQ(errors(), Lines{"Diffractometer halted by user"}) << [&] {
        std::string all;
        for (const std::string& l : c) all += l + "\n";
        return all;
    }();
    EXPECT_TRUE(win().boxes.back().text == " Normal program termination");
    const Lines v = sim->violations();
    EXPECT_TRUE(v.empty()) << v.front();

    const Lines log = sim->model().log();
    const Lines sent = sim->received();
    // Start: the shutter closed, the positions read, the initialisation.
    const long init = stadi4() ? index_of(sent, "P0") : index_of(sent, "ST,600.000000");
    ASSERT_GT(init, 0) << ::testing::PrintToString(sent);
    EXPECT_LT(index_of(log, "shutter close"), index_of(log, "read all"));
    // GOTO: the four circles in controller values (omega absolute).
    const std::string go = stadi4() ? "move all 20.012 13.000 30.000 -40.000" : "move all 20.000 13.000 30.000 -40.000";
    const long drive = index_of(log, go);
    EXPECT_GT(drive, 0) << ::testing::PrintToString(log);
    // OPSH, CLSH, then COUN opens the shutter, counts and closes it.
    const long open = index_of(log, "shutter open", drive);
    EXPECT_GT(open, drive);
    EXPECT_GT(index_of(log, "shutter close", open), open);
    const long count = index_of(log, "count 5.000", open);
    EXPECT_GT(count, open) << ::testing::PrintToString(log);
    // The search scans phi from -40 to -33 in 14 steps at chi 30 and 2theta
    // 18, counting at each.
    long counts = 0;
    for (const std::string& l : log) counts += l == "count 0.250";
    EXPECT_EQ(counts, 14) << ::testing::PrintToString(c);

    // The halt during the drive of chi to 60.
    const long target = index_of(sent, chi60);
    ASSERT_GT(target, 0);
    if (stadi4()) {
        // The interface is stopped where chi has come to.
        EXPECT_EQ(Lines(sent.begin() + target, sent.begin() + target + 4), (Lines{chi60, "DR", "SP", "OS000000"}));
    } else {
        // Nothing stops a P4 motor: the shutter is closed and chi arrives.
        EXPECT_NE(index_of(sent, "W-1", target), -1);
    }
    // FREF: the STADI4 searches its reference marks and the offsets it found
    // are shown; the P4 has no such search.
    if (stadi4()) {
        EXPECT_NE(index_of(c, " *****Angle offsets are:    0.0100    0.0000    0.0000   -1.0000"), -1);
        EXPECT_NE(index_of(c, " Found reference positions"), -1);
    } else {
        EXPECT_NE(index_of(c, " DID NOT find reference positions"), -1);
    }
    // EXIT: the shutter closed, the circles parked; the STADI4 is stopped last.
    EXPECT_FALSE(sim->model().shutter_open());
    EXPECT_NEAR(sim->model().position(1), stadi4() ? 0.0125 : 0.0, 1e-9);
    for (int m = 2; m <= 4; ++m) EXPECT_NEAR(sim->model().position(m), 0.0, 1e-9) << m;
    if (stadi4()) {
        // The halt's stop, then the finish's.
        EXPECT_TRUE(sim->wait_received("SP", 2000, 2));
        EXPECT_EQ(sim->received().back(), "SP");
    }
}

INSTANTIATE_TEST_SUITE_P(Interfaces, RealModeOnSim,
                         ::testing::Values(Setup{"STADI4", 1}, Setup{"STADI4", 2}, Setup{"P4", 1}, Setup{"P4", 2}),
                         setup_name);
