// A stop that went to a controller that no longer answers, against the
// simulators on both serial back ends: the shutter is called closed only
// when it was read back closed or, where it cannot be read, when the
// controller answered anything after the close; otherwise the close was
// "sent but not confirmed" and the status field says the shutter is
// unknown.  After a drive the controller fell silent in, the panel shows
// the circles it sent off as unknown.  After a halt no exchange is asked
// again: the STADI4's position request goes out once.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

#include "faults_fixture.h"
#include "sim/smc_sim.h"

using namespace kelvor;
using namespace kelvor::test;

namespace {

const std::string CLOSED = " The shutter is closed";

class SilentStops : public ::testing::TestWithParam<Rig> {
protected:
    SilentStops() : rig(GetParam()) {
        // A reply sent at once comes within two seconds also on a busy
        // machine; a lost one is given up after that.
        if (!rig.smc()) rig.reply_wait.emplace(2000);
    }

    // The lines after the first one that begins with PREFIX.
    static Lines after(const Lines& out, const std::string& prefix) {
        const auto at = std::find_if(out.begin(), out.end(),
                                     [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
        return at == out.end() ? Lines{} : Lines(at + 1, out.end());
    }
    std::string shutter_field() { return rig.win().field_texts[widget_id(1, 48)]; }

    FaultRig rig;
};

std::string name(const ::testing::TestParamInfo<Rig>& p) { return rig_name(p.param); }

}  // namespace

// P4, every reply lost from the first drive of a data collection on, the
// shutter open from before: the halt's close goes out, nothing reads it back.
class P4SilentStops : public SilentStops {};

TEST_P(P4SilentStops, ACloseNothingReadBackIsNotCalledClosed) {
    rig.start_instrument();
    // Near the first reflection: the halt's read waits for a short move
    // only (the P4 answers once its motors stand).
    for (const char* l : {"GOTO 14.69 0 0 -33", "OPSH"}) type_line_clearing_fatal(rig.win(), l, rig.fatal);
    ASSERT_EQ(rig.fatal, 0);
    rig.set_up_collection();
    ASSERT_TRUE(rig.sim->model().shutter_open());
    rig.sim->clear_record();
    rig.win().halt_when = [&] {
        if (!rig.sim->wait_received("D", 0)) return false;
        rig.sim->inject(sim::Fault::silence("", -1));
        return true;
    };
    const Lines out = rig.collect();
    const Lines report = after(out, " Data collection stopped");
    ASSERT_FALSE(report.empty()) << ::testing::PrintToString(out);
    EXPECT_EQ(report.front(), SENT_NOT_CONFIRMED);
    EXPECT_EQ(shutter_field(), "Shutter: unknown");
    // The close went out; the controller, silent, still obeyed it.
    EXPECT_TRUE(rig.sim->wait_received("W-1", 5000)) << ::testing::PrintToString(rig.sim->received());
    EXPECT_TRUE(eventually([&] { return !rig.sim->model().shutter_open(); }));
}

// P4 silent from the start of a long drive (chi 120 and phi 180 degrees: the
// query's reply is held for 30 s of travel and awaited for 60 s), the halt
// pressed while the program waits for it, in a GOTO and in the first drive
// of a data collection.  The halt's close goes out, its query waits 5 s at
// most, any later query of the command half a second, and the command ends
// some 5.5 s after the halt, saying that the motors, which the interface
// cannot stop, may still be moving.  Before, the halt's query waited for the
// held reply, a minute.
TEST_P(P4SilentStops, AHaltDoesNotWaitForTheMovesTheInterfaceCannotStop) {
    rig.start_instrument();
    type_line_clearing_fatal(rig.win(), "GOTO 14.69 0 30 40", rig.fatal);
    ASSERT_EQ(rig.fatal, 0);
    for (const bool collection : {false, true}) {
        SCOPED_TRACE(collection ? "DC S" : "GOTO");
        rig.sim->clear_faults();
        if (collection) {
            type_line_clearing_fatal(rig.win(), "GOTO 14.69 0 90 147", rig.fatal);
            rig.set_up_collection();
        }
        ASSERT_EQ(rig.fatal, 0);
        rig.sim->clear_record();
        rig.win().halt_when = [&] {
            if (!rig.sim->wait_received("D", 0)) return false;
            rig.sim->inject(sim::Fault::silence("", -1));
            return true;
        };
        const auto start = std::chrono::steady_clock::now();
        const Lines out = collection ? rig.collect() : type_line_clearing_fatal(rig.win(), "GOTO 14.69 0 -90 -140", rig.fatal);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rig.fatal = 0;
        EXPECT_LT(seconds, 15.0) << ::testing::PrintToString(out);
        const Lines boxes = error_box_texts(rig.win());
        EXPECT_NE(std::find(boxes.begin(), boxes.end(), "Diffractometer halted by user"), boxes.end())
            << ::testing::PrintToString(out);
        EXPECT_NE(std::find(out.begin(), out.end(), STOP_SENT_NOT_CONFIRMED), out.end())
            << ::testing::PrintToString(out);
        EXPECT_TRUE(rig.sim->wait_received("W-1", 5000)) << ::testing::PrintToString(rig.sim->received());
    }
    // The next command is undisturbed: a drive of 3 s in real time (18
    // degrees of chi without the speed-up) is waited for beyond the reply
    // wait, for its held reply, and ends where it was sent.
    rig.sim->clear_faults();
    type_line_clearing_fatal(rig.win(), "GOTO 14.69 0 0 -33", rig.fatal);
    ASSERT_EQ(rig.fatal, 0);
    rig.sim->set_speedup(1.0);
    const Lines out = type_line_clearing_fatal(rig.win(), "GOTO 14.69 0 18 -33", rig.fatal);
    EXPECT_EQ(rig.fatal, 0) << ::testing::PrintToString(out);
    EXPECT_EQ(std::count_if(out.begin(), out.end(), [](const std::string& l) { return l.find("READSTRING") != l.npos; }),
              0)
        << ::testing::PrintToString(out);
    EXPECT_NEAR(rig.sim->model().position(3), 18.0, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Families, P4SilentStops, ::testing::Values(Rig{"P4", TERMIOS}, Rig{"P4", ASIO}), name);

// SMC with a shutter that cannot be read back: the line hangs up on the
// halt's close itself, which is written and never carried out.
class SmcCloseLineHungUp : public SilentStops {};

TEST_P(SmcCloseLineHungUp, TheCloseIsNotCalledDone) {
    rig.make_shutter_unreadable({.speedup = 10.0, .seed = 3, .noise_free = true});
    rig.start_instrument();
    ASSERT_EQ(MOTCOM.SHUTTER_READABLE, 0);
    rig.set_up_collection();
    auto& smc = dynamic_cast<sim::SmcSim&>(*rig.sim);
    // The halt once the first scan counts behind the open shutter.
    rig.win().halt_when = [&] {
        if (!smc.program_running() || !rig.sim->model().shutter_open() || smc.stored_counts().empty()) return false;
        rig.sim->set_speedup(0.01);
        rig.sim->inject(sim::Fault::hang_up("IO0;"));
        return true;
    };
    const Lines out = rig.collect();
    EXPECT_EQ(rig.fatal, 1);
    const Lines report = after(out, " Data collection stopped");
    ASSERT_FALSE(report.empty()) << ::testing::PrintToString(out);
    EXPECT_EQ(report.front(), SENT_NOT_CONFIRMED) << ::testing::PrintToString(out);
    EXPECT_EQ(shutter_field(), "Shutter: unknown");
    // The close reached the controller, which hung up in place of closing.
    EXPECT_TRUE(rig.sim->wait_received("IO0;", 5000)) << ::testing::PrintToString(rig.sim->received());
    EXPECT_TRUE(eventually([&] {
        const std::vector<std::string> ops = rig.sim->model().log();
        return std::find(ops.begin(), ops.end(), "hang-up") != ops.end();
    }));
    EXPECT_TRUE(rig.sim->model().shutter_open());
}

INSTANTIATE_TEST_SUITE_P(Families, SmcCloseLineHungUp,
                         ::testing::Values(Rig{"SMC9000", TERMIOS}, Rig{"SMC9000", ASIO}, Rig{"SMC9300", TERMIOS},
                                           Rig{"SMC9300", ASIO}),
                         name);

// An SMC that stops answering once a drive is under way: the wait gives up,
// stops the controller and closes the shutter, neither confirmed; the panel
// no longer claims the positions read before the drive, nor a closed shutter.
class SmcSilentDrive : public SilentStops {};

TEST_P(SmcSilentDrive, ThePanelShowsWhatNothingConfirmedAsUnknown) {
    rig.start_instrument();
    for (const char* l : {"GOTO 20 10 30 40", "OPSH", "CLSH"}) type_line_clearing_fatal(rig.win(), l, rig.fatal);
    ASSERT_EQ(rig.fatal, 0);
    ASSERT_EQ(shutter_field(), "Shutter: closed");
    rig.sim->clear_record();
    // The drive all but stands still: no status can report it ended before
    // the silence strikes (a drive the controller said had ended leaves no
    // motor moving).
    rig.sim->set_speedup(0.01);
    rig.win().halt_when = [&] {
        if (rig.sim->wait_received("START:;", 0)) rig.sim->inject(sim::Fault::silence("?", -1));
        return false;
    };
    const Lines out = type_line_clearing_fatal(rig.win(), "GOTO 25 5 35 45", rig.fatal);
    EXPECT_EQ(rig.fatal, 1);
    const Lines report = after(out, " GOTO stopped");
    ASSERT_GE(report.size(), 2u) << ::testing::PrintToString(out);
    EXPECT_EQ(report[0], SENT_NOT_CONFIRMED);
    EXPECT_EQ(report[1], STOP_SENT_NOT_CONFIRMED);
    EXPECT_EQ(rig.win().field_texts[widget_id(1, 40)], "Position unknown:");
    for (int m = 1; m <= 4; ++m) EXPECT_EQ(rig.win().field_texts[widget_id(1, 40 + m)], "?") << m;
    EXPECT_EQ(shutter_field(), "Shutter: unknown");
}

INSTANTIATE_TEST_SUITE_P(Families, SmcSilentDrive,
                         ::testing::Values(Rig{"SMC9300", TERMIOS}, Rig{"SMC9000", ASIO}), name);

// STADI4: the halt while the interface holds the reply to a drive, every
// reply lost from then on.  The stop and the close go out, the positions
// are asked for once, and the command ends: no exchange is repeated after
// the halt (the position request went out six times, a reply wait apart).
class Stadi4SilentHalt : public SilentStops {};

TEST_P(Stadi4SilentHalt, NoExchangeIsRepeatedAfterTheHalt) {
    rig.start_instrument();
    type_line_clearing_fatal(rig.win(), "GOTO 20 10 30 40", rig.fatal);
    ASSERT_EQ(rig.fatal, 0);
    rig.sim->clear_record();
    rig.win().halt_when = [&] {
        if (!rig.sim->wait_received("DR", 0)) return false;
        rig.sim->inject(sim::Fault::silence("", -1));
        return true;
    };
    type_line_clearing_fatal(rig.win(), "GOTO 20 10 -60 -40", rig.fatal);
    EXPECT_EQ(rig.fatal, 1);
    const Lines got = rig.sim->received();
    const auto stop = std::find(got.begin(), got.end(), "SP");
    ASSERT_NE(stop, got.end()) << ::testing::PrintToString(got);
    EXPECT_NE(std::find(stop, got.end(), "OS000000"), got.end());
    EXPECT_LE(std::count(stop, got.end(), "PP"), 1) << ::testing::PrintToString(got);
    EXPECT_EQ(rig.win().field_texts[widget_id(1, 40)], "Position unknown:");
}

INSTANTIATE_TEST_SUITE_P(Families, Stadi4SilentHalt,
                         ::testing::Values(Rig{"STADI4", TERMIOS}, Rig{"STADI4", ASIO}), name);
