// How the built program ends, against the simulators on both serial back
// ends.  The end of its input is no request to stop: a command piped in by
// a writer that goes away while it runs is carried out to its end, and the
// prompt then meets the end of input as ever (the quit question, answered
// Yes).  However the program ends (EXIT, the end of input with its quit
// question, SIGTERM, SIGHUP with none), while the last park failed or the last stop or
// shutter close was not confirmed it ends with status 2 and says that the
// diffractometer was not made safe; otherwise " Normal program termination"
// and status 0, also after a halt by Ctrl-C whose stop the controller
// confirmed.
#include <array>
#include <functional>

#include "faults_fixture.h"
#include "kelvor_child.h"

using namespace kelvor;
using namespace kelvor::test;

namespace {

const std::string QUIT_QUESTION = "DO YOU WISH TO QUIT KELVOR WITHOUT PARKING THE DIFFRACTOMETER?";
const std::string NORMAL_END = " Normal program termination";
const std::string UNSAFE_END = " Program ended without the diffractometer made safe";
const std::string HALTED = "Diffractometer halted by user";
// Console lines, whole.
const std::string NOT_PARKED_LINE = NOT_PARKED + "\n";
const std::string CLOSE_NOT_CONFIRMED = SENT_NOT_CONFIRMED + "\n";
const std::string STOP_NOT_CONFIRMED = STOP_SENT_NOT_CONFIRMED + "\n";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The simulator's motion all but stands still until the test lets it go on.
constexpr double STANDSTILL = 0.01;
constexpr double FULL_SPEED = 1000.0;

// The circles a long way from where the program starts them: chi and phi
// turn 100 and 80 degrees, 15 s at the P4's rate.
const char* const FAR_AWAY = "GOTO 20 10 -60 -40";

struct PipeRow {
    Rig rig;
    bool exit;   // the command cut off by the end of input: EXIT (the park), or else a GOTO
};

class EndOfInput : public ::testing::TestWithParam<PipeRow> {
protected:
    EndOfInput() : rig(GetParam().rig) {}
    FaultRig rig;
};

}  // namespace

TEST_P(EndOfInput, DuringADriveHaltsNothing) {
    const bool exit = GetParam().exit;
    // The circles stand parked at the start.
    std::array<double, 4> target{20, 10, -60, -40};
    if (exit)
        for (int m = 1; m <= 4; ++m) target[m - 1] = rig.sim_angle(m);
    KelvorChild kelvor(rig.env.tmp().path().string());
    ASSERT_TRUE(kelvor.ready()) << kelvor.output;
    // EXIT's park needs the circles away from their park positions.
    if (exit) {
        ASSERT_TRUE(kelvor.command(FAR_AWAY)) << kelvor.output;
    }
    rig.sim->set_speedup(STANDSTILL);
    rig.sim->clear_record();
    kelvor.type(exit ? "EXIT\n" : std::string(FAR_AWAY) + "\n");
    ASSERT_TRUE(rig.sim->wait_received(rig.drive_command(), 30000)) << kelvor.output;
    // The writer goes away in the middle of the drive.
    kelvor.end_input();
    if (rig.smc()) {
        // The SMC's motors are polled: three polls after the end of input
        // show that the wait has seen it and gone on.
        rig.sim->clear_record();
        ASSERT_TRUE(rig.sim->wait_received("?", 30000, 3)) << kelvor.output;
    }
    rig.sim->set_speedup(FULL_SPEED);
    const int status = kelvor.status();
    const std::string& o = kelvor.output;
    EXPECT_EQ(status, EXIT_NORMAL) << o;
    EXPECT_FALSE(has(o, HALTED)) << o;
    EXPECT_TRUE(has(o, NORMAL_END)) << o;
    // EXIT ends the program itself; after the GOTO the prompt meets the end
    // of input and the quit question is answered Yes, as ever.
    EXPECT_EQ(has(o, QUIT_QUESTION), !exit) << o;
    for (int m = 1; m <= 4; ++m) EXPECT_NEAR(rig.sim_angle(m), target[m - 1], 0.01) << "circle " << m;
}

INSTANTIATE_TEST_SUITE_P(Families, EndOfInput,
                         ::testing::Values(PipeRow{{"P4", TERMIOS}, false}, PipeRow{{"P4", ASIO}, true},
                                           PipeRow{{"SMC9300", ASIO}, false}, PipeRow{{"SMC9000", TERMIOS}, true},
                                           PipeRow{{"STADI4", ASIO}, false}),
                         [](const ::testing::TestParamInfo<PipeRow>& p) {
                             return rig_name(p.param.rig) + (p.param.exit ? "_EXIT" : "_GOTO");
                         });

namespace {

// What the program did last before it is brought to its end.
enum class Before {
    failed_park,           // PARK with chi fixed: the circles stay where they are
    park_failed_then_done, // that PARK, then chi freed and PARK again
    silent_halt,           // a drive halted at a controller that no longer answers
    confirmed_halt,        // Ctrl-C in a drive, the controller answering
};

std::string before_name(Before b) {
    switch (b) {
        case Before::failed_park: return "failed_park";
        case Before::park_failed_then_done: return "park_failed_then_done";
        case Before::silent_halt: return "silent_halt";
        case Before::confirmed_halt: return "confirmed_halt";
    }
    return "";
}

struct EndRow {
    Rig rig;
    Before before;
    Ending ending;
};

class EndAfter : public ::testing::TestWithParam<EndRow> {
protected:
    EndAfter() : rig(GetParam().rig) {}

    // A drive that the simulator holds still until STRIKE has been done.
    void drive_and(KelvorChild& kelvor, const std::string& line, const std::function<void()>& strike) {
        rig.sim->set_speedup(STANDSTILL);
        rig.sim->clear_record();
        kelvor.type(line + "\n");
        ASSERT_TRUE(rig.sim->wait_received(rig.drive_command(), 30000)) << kelvor.output;
        strike();
    }

    // Brings the program to the prompt after what GetParam().before does.
    void do_before(KelvorChild& kelvor) {
        ASSERT_TRUE(kelvor.ready()) << kelvor.output;
        switch (GetParam().before) {
            case Before::failed_park:
            case Before::park_failed_then_done:
                ASSERT_TRUE(kelvor.command("GOTO 20 10 30 40")) << kelvor.output;
                ASSERT_TRUE(kelvor.command("FIX 3 1")) << kelvor.output;
                ASSERT_TRUE(kelvor.command("PARK")) << kelvor.output;
                if (GetParam().before == Before::failed_park) return;
                ASSERT_TRUE(kelvor.command("FIX 3 0")) << kelvor.output;
                ASSERT_TRUE(kelvor.command("PARK")) << kelvor.output;
                return;
            case Before::silent_halt: {
                // The shutter open, so that the halt closes it.
                ASSERT_TRUE(kelvor.command("GOTO 20 10 30 40") && kelvor.command("OPSH")) << kelvor.output;
                const size_t from = kelvor.output.size();
                // The SMC's wait gives up on the silent controller and stops
                // it itself; the P4 is halted by Ctrl-C.
                drive_and(kelvor, "GOTO 20 10 31 40", [&] {
                    rig.sim->inject(sim::Fault::silence(rig.smc() ? "?" : "", -1));
                    if (!rig.smc()) kelvor.signal(SIGINT);
                });
                ASSERT_TRUE(kelvor.wait_for(CLOSE_NOT_CONFIRMED, from)) << kelvor.output;
                ASSERT_TRUE(kelvor.wait_for("KELVOR>", kelvor.output.find(CLOSE_NOT_CONFIRMED, from))) << kelvor.output;
                return;
            }
            case Before::confirmed_halt: {
                const size_t from = kelvor.output.size();
                drive_and(kelvor, FAR_AWAY, [&] {
                    kelvor.signal(SIGINT);
                    // Once the stop is out, the motors may run on (the P4's
                    // stop only closes the shutter) and the reads be answered.
                    ASSERT_TRUE(rig.sim->wait_received(rig.stop_commands().front(), 30000)) << kelvor.output;
                    rig.sim->set_speedup(FULL_SPEED);
                });
                ASSERT_TRUE(kelvor.wait_for(HALTED, from)) << kelvor.output;
                ASSERT_TRUE(kelvor.wait_for("KELVOR>", kelvor.output.find(HALTED, from))) << kelvor.output;
                return;
            }
        }
    }

    FaultRig rig;
};

}  // namespace

TEST_P(EndAfter, StatusAndLastWordsSayWhetherTheInstrumentWasLeftSafe) {
    const EndRow& row = GetParam();
    KelvorChild kelvor(rig.env.tmp().path().string());
    do_before(kelvor);
    if (HasFatalFailure()) return;
    const size_t from = kelvor.output.size();
    kelvor.request_end(row.ending);
    const int status = kelvor.status();
    const std::string o = kelvor.output.substr(from);
    const bool unsafe = row.before == Before::failed_park || row.before == Before::silent_halt;
    EXPECT_EQ(status, unsafe ? EXIT_INSTRUMENT_NOT_SAFE : EXIT_NORMAL) << kelvor.output;
    EXPECT_EQ(has(o, UNSAFE_END), unsafe) << o;
    EXPECT_EQ(has(o, NORMAL_END), !unsafe) << o;
    // The end of input puts the quit question, whatever it leads to; a
    // signal puts none, for nobody can answer it.
    EXPECT_EQ(has(o, QUIT_QUESTION), row.ending == Ending::end_of_file) << o;
    if (row.before == Before::failed_park) {
        // EXIT parks again, in vain, and knows the shutter it closed.
        EXPECT_TRUE(has(o, row.ending == Ending::exit_command
                               ? " The diffractometer could not be parked; the shutter is closed\n"
                               : NOT_PARKED_LINE))
            << o;
    }
    if (row.before == Before::silent_halt) {
        EXPECT_TRUE(has(o, CLOSE_NOT_CONFIRMED)) << o;
        // Nothing answered the stop: the motors may still be moving (the
        // SMC's stop went to the silent controller; the P4 cannot stop).
        EXPECT_TRUE(has(o, STOP_NOT_CONFIRMED)) << o;
    }
    if (row.before == Before::confirmed_halt) {
        EXPECT_TRUE(has(kelvor.output, HALTED));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Families, EndAfter,
    ::testing::Values(EndRow{{"P4", TERMIOS}, Before::failed_park, Ending::end_of_file},
                      EndRow{{"SMC9300", ASIO}, Before::failed_park, Ending::terminate_signal},
                      EndRow{{"STADI4", TERMIOS}, Before::failed_park, Ending::hang_up_signal},
                      EndRow{{"SMC9000", ASIO}, Before::failed_park, Ending::end_of_file},
                      EndRow{{"SMC9300", TERMIOS}, Before::failed_park, Ending::exit_command},
                      EndRow{{"P4", ASIO}, Before::silent_halt, Ending::terminate_signal},
                      EndRow{{"P4", TERMIOS}, Before::silent_halt, Ending::end_of_file},
                      EndRow{{"SMC9300", TERMIOS}, Before::silent_halt, Ending::hang_up_signal},
                      EndRow{{"SMC9000", ASIO}, Before::silent_halt, Ending::terminate_signal},
                      EndRow{{"P4", TERMIOS}, Before::park_failed_then_done, Ending::end_of_file},
                      EndRow{{"SMC9300", ASIO}, Before::park_failed_then_done, Ending::exit_command},
                      EndRow{{"SMC9300", ASIO}, Before::confirmed_halt, Ending::terminate_signal},
                      EndRow{{"P4", ASIO}, Before::confirmed_halt, Ending::hang_up_signal},
                      EndRow{{"STADI4", TERMIOS}, Before::confirmed_halt, Ending::end_of_file}),
    [](const ::testing::TestParamInfo<EndRow>& p) {
        return rig_name(p.param.rig) + "_" + before_name(p.param.before) + "_" + ending_name(p.param.ending);
    });
