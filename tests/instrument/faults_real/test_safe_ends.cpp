// A controller that stops answering, against the SMC and P4 simulators on
// both serial back ends.  A scan whose replies are lost for good while the
// controller still obeys is stopped and its shutter closed all the same,
// and the console says both were sent and not confirmed; after a hang-up
// nothing is called closed that the close never reached, and the scan's
// moves, which no stop reached, may still go on.  EXIT with every
// reply lost says only what it confirmed and ends as a failed EXIT, also
// when the built program's input ends while it retries.
#include <algorithm>

#include "faults_fixture.h"
#include "kelvor_child.h"
#include "sim/smc_sim.h"

using namespace kelvor;
using namespace kelvor::test;

namespace {

bool has(const Lines& l, const std::string& s) { return std::find(l.begin(), l.end(), s) != l.end(); }

enum class Loss { replies_for_good, hang_up };

struct ScanRow {
    Rig rig;
    Loss loss;
};

class SilentScan : public ::testing::TestWithParam<ScanRow> {
protected:
    SilentScan() : rig(GetParam().rig) {}
    FaultRig rig;
};

std::string scan_row_name(const ::testing::TestParamInfo<ScanRow>& p) {
    return rig_name(p.param.rig) + (p.param.loss == Loss::hang_up ? "_hang_up" : "_replies_lost");
}

}  // namespace

TEST_P(SilentScan, StopAndCloseAreSentAndSaidUnconfirmed) {
    rig.start_instrument();
    rig.set_up_collection();
    auto& smc = dynamic_cast<sim::SmcSim&>(*rig.sim);
    // Slower than usual, so that the first scan is seen counting.
    rig.sim->set_speedup(100.0);
    bool struck = false;
    rig.win().halt_when = [&] {
        if (!struck && smc.program_running() && rig.sim->model().shutter_open() && !smc.stored_counts().empty()) {
            // From here the scan would run on for hours: only a stop ends it.
            rig.sim->set_speedup(0.01);
            if (GetParam().loss == Loss::hang_up)
                rig.sim->hang_up();
            else
                rig.sim->inject(sim::Fault::silence("?", -1));
            struck = true;
        }
        return false;
    };
    const Lines out = rig.collect();
    ASSERT_TRUE(struck);
    EXPECT_EQ(rig.fatal, 1);
    const auto stop = std::find_if(out.begin(), out.end(),
                                   [](const std::string& l) { return l.rfind(" Data collection stopped", 0) == 0; });
    ASSERT_NE(stop, out.end()) << ::testing::PrintToString(out);
    const Lines after(stop + 1, out.end());
    if (GetParam().loss == Loss::hang_up) {
        // Nothing reached the controller after the line went: the scan's
        // program runs on, its motors with it (before, nothing said so).
        EXPECT_EQ(after, (Lines{" The shutter could not be closed: it may be open",
                                " The line was lost during a move: the motors may still be moving"}));
        EXPECT_TRUE(rig.sim->model().shutter_open());
        EXPECT_TRUE(smc.program_running());
        return;
    }
    EXPECT_EQ(after, (Lines{SENT_NOT_CONFIRMED, STOP_SENT_NOT_CONFIRMED}));
    EXPECT_TRUE(eventually([&] { return !smc.program_running() && !rig.sim->model().shutter_open(); }))
        << "program running " << smc.program_running() << ", shutter open " << rig.sim->model().shutter_open();
    EXPECT_EQ(rig.sim->violations(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Families, SilentScan,
                         ::testing::Values(ScanRow{{"SMC9000", TERMIOS}, Loss::replies_for_good},
                                           ScanRow{{"SMC9000", ASIO}, Loss::replies_for_good},
                                           ScanRow{{"SMC9300", TERMIOS}, Loss::replies_for_good},
                                           ScanRow{{"SMC9300", ASIO}, Loss::replies_for_good},
                                           ScanRow{{"SMC9300", TERMIOS}, Loss::hang_up},
                                           ScanRow{{"SMC9300", ASIO}, Loss::hang_up}),
                         scan_row_name);

namespace {

struct ExitRow {
    Rig rig;
    bool opened;   // the shutter stands open when EXIT is typed
};

class SilentExit : public ::testing::TestWithParam<ExitRow> {
protected:
    SilentExit() : rig(GetParam().rig) {}
    FaultRig rig;
};

std::string exit_row_name(const ::testing::TestParamInfo<ExitRow>& p) {
    return rig_name(p.param.rig) + (p.param.opened ? "_open" : "_closed");
}

}  // namespace

TEST_P(SilentExit, SaysOnlyWhatWasConfirmed) {
    rig.win().file_choices.push_back({"crystal", rig.env.dir()});
    rig.win().yes_no_answers.push_back(platform::ANSWER_YES);
    rig.win().start_mode = 1;
    // Every reply is lost from the moment EXIT begins; the controller still
    // obeys what it is sent.
    rig.win().on_line = [&](const std::string& l) {
        if (l == "Parking the diffractometer") rig.sim->inject(sim::Fault::silence(rig.smc() ? "?" : "", -1));
    };
    // CPOS takes the error of a start that found the slits away from their
    // park position.
    rig.win().type_line("CPOS");
    rig.win().type_line("GOTO 20 10 30 40");
    if (GetParam().opened) rig.win().type_line("OPSH");
    rig.win().type_line("EXIT");
    EXPECT_EQ(kelvor_main(rig.opts), EXIT_INSTRUMENT_NOT_SAFE);

    const Lines c = rig.win().console_texts();
    const auto said = std::find(c.begin(), c.end(), SENT_NOT_CONFIRMED);
    ASSERT_NE(said, c.end()) << ::testing::PrintToString(c);
    ASSERT_NE(said + 1, c.end());
    EXPECT_EQ(*(said + 1), NOT_PARKED);
    // The SMC's wait gave up before the park's move went out and stopped the
    // controller; the end of the last move had been confirmed, so no motor
    // can be moving.  (The P4 cannot stop, and sent no move either.)
    EXPECT_FALSE(has(c, STOP_SENT_NOT_CONFIRMED));
    EXPECT_FALSE(has(c, " The diffractometer could not be parked; the shutter is closed"));
    for (const auto& b : rig.win().boxes) EXPECT_NE(b.text, " Normal program termination");
    EXPECT_EQ(rig.win().boxes.back().text, " Program ended without the diffractometer made safe");
    // The close reached the controller.
    EXPECT_TRUE(eventually([&] { return !rig.sim->model().shutter_open(); }));
}

INSTANTIATE_TEST_SUITE_P(Families, SilentExit,
                         ::testing::Values(ExitRow{{"SMC9000", TERMIOS}, true}, ExitRow{{"SMC9000", ASIO}, false},
                                           ExitRow{{"SMC9300", TERMIOS}, false}, ExitRow{{"SMC9300", ASIO}, true},
                                           ExitRow{{"P4", TERMIOS}, true}, ExitRow{{"P4", TERMIOS}, false},
                                           ExitRow{{"P4", ASIO}, true}, ExitRow{{"P4", ASIO}, false}),
                         exit_row_name);

namespace {

// The built program's EXIT with every reply lost, its input ended or a
// signal sent while it retries: a signal halts the retries, the end of
// input lets EXIT run its course; either way never a Yes to the quit
// question.
struct TerminalExitRow {
    Rig rig;
    Ending ending;
};

class SilentExitOnTheTerminal : public ::testing::TestWithParam<TerminalExitRow> {
protected:
    SilentExitOnTheTerminal() : rig(GetParam().rig) {}
    FaultRig rig;
};

}  // namespace

TEST_P(SilentExitOnTheTerminal, EndsAsAFailedExitWhateverEndsTheInput) {
    KelvorChild kelvor(rig.env.tmp().path().string());
    ASSERT_TRUE(kelvor.ready_with_the_shutter_open()) << kelvor.output;
    rig.sim->inject(sim::Fault::silence(rig.smc() ? "?" : "", -1));
    kelvor.type("EXIT\n");
    ASSERT_TRUE(kelvor.wait_for("Parking the diffractometer")) << kelvor.output;
    kelvor.request_end(GetParam().ending);
    EXPECT_EQ(kelvor.status(), EXIT_INSTRUMENT_NOT_SAFE) << kelvor.output;
    const std::string& o = kelvor.output;
    EXPECT_NE(o.find(SENT_NOT_CONFIRMED + "\n" + NOT_PARKED + "\n"), std::string::npos) << o;
    EXPECT_NE(o.find(" Program ended without the diffractometer made safe"), std::string::npos) << o;
    EXPECT_EQ(o.find("Normal program termination"), std::string::npos) << o;
    EXPECT_TRUE(eventually([&] { return !rig.sim->model().shutter_open(); }));
}

INSTANTIATE_TEST_SUITE_P(Endings, SilentExitOnTheTerminal,
                         ::testing::Values(TerminalExitRow{{"SMC9300", ASIO}, Ending::end_of_file},
                                           TerminalExitRow{{"SMC9300", ASIO}, Ending::hang_up_signal},
                                           TerminalExitRow{{"SMC9300", ASIO}, Ending::terminate_signal},
                                           TerminalExitRow{{"P4", TERMIOS}, Ending::end_of_file},
                                           TerminalExitRow{{"P4", ASIO}, Ending::hang_up_signal}),
                         [](const ::testing::TestParamInfo<TerminalExitRow>& p) {
                             return rig_name(p.param.rig) + "_" + ending_name(p.param.ending);
                         });
