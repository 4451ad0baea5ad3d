// A request to end the built program (SIGTERM, SIGHUP) while it waits on a
// controller that has fallen silent in the middle of a drive, on every
// controller family: the wait is halted at once, as by the halt icon (the
// stop and the shutter's close go out), and the program ends within seconds
// saying what it could not confirm and that it did not park (no park was
// tried, so none failed), status 2, never a question and never "Normal
// program termination".  The same
// families with the old behaviour waited for the drive's whole reply wait
// and its retries (minutes on the P4).  (The end of the input is no such
// request: test_ends_after_failures.cpp.)
#include <algorithm>
#include <chrono>

#include "faults_fixture.h"
#include "kelvor_child.h"

using namespace kelvor;
using namespace kelvor::test;

namespace {

struct EndRow {
    Rig rig;
    Ending ending;
};

class RequestToEnd : public ::testing::TestWithParam<EndRow> {
protected:
    RequestToEnd() : rig(GetParam().rig) {}
    FaultRig rig;
};


}  // namespace

TEST_P(RequestToEnd, DuringADriveToASilentControllerHaltsAndEndsUnsafeWithoutAPark) {
    KelvorChild kelvor(rig.env.tmp().path().string());
    ASSERT_TRUE(kelvor.ready_with_the_shutter_open()) << kelvor.output;
    const std::string drive = rig.drive_command();
    const std::vector<std::string> stop = rig.stop_commands();
    rig.sim->clear_record();
    // Chi and phi a long way: 15 s at the P4's rate.
    kelvor.type("GOTO 20 10 -60 -40\n");
    ASSERT_TRUE(rig.sim->wait_received(drive, 30000)) << kelvor.output;
    rig.sim->inject(sim::Fault::silence("", -1));
    kelvor.request_end(GetParam().ending);
    // Seconds at most (a reply wait or two), against minutes before.
    const int status = kelvor.status(std::chrono::seconds(60));
    const std::string& o = kelvor.output;
    ASSERT_EQ(status, EXIT_INSTRUMENT_NOT_SAFE) << o;
    // The logs name the signal that halted the work (before: "halted by user").
    const std::string halted = "Diffractometer halted by " + ending_name(GetParam().ending) + ": the program ends";
    EXPECT_NE(o.find(halted), std::string::npos) << o;
    EXPECT_EQ(o.find("halted by user"), std::string::npos) << o;
    const std::vector<std::string> log = rig.env.install_log();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                            [&](const std::string& l) { return l.find(halted) != std::string::npos; }))
        << ::testing::PrintToString(log);
    EXPECT_NE(o.find(" The shutter close was sent but not confirmed: it may be open\n"
                     " The diffractometer was not parked\n"),
              std::string::npos)
        << o;
    EXPECT_EQ(o.find("could not be parked"), std::string::npos) << o;
    EXPECT_NE(o.find(" Program ended without the diffractometer made safe"), std::string::npos) << o;
    EXPECT_EQ(o.find("DO YOU WISH TO QUIT"), std::string::npos) << o;
    EXPECT_EQ(o.find("Normal program termination"), std::string::npos) << o;
    // The stop reached the controller, which still obeys.
    EXPECT_TRUE(rig.sim->wait_received(stop.back(), 5000));
    const std::vector<std::string> got = rig.sim->received();
    auto at = std::find(got.begin(), got.end(), drive);
    for (const std::string& line : stop) {
        at = std::find(at, got.end(), line);
        EXPECT_NE(at, got.end()) << line << " in " << ::testing::PrintToString(got);
    }
    EXPECT_TRUE(eventually([&] { return !rig.sim->model().shutter_open(); }));
}

INSTANTIATE_TEST_SUITE_P(Families, RequestToEnd,
                         ::testing::Values(EndRow{{"P4", TERMIOS}, Ending::terminate_signal},
                                           EndRow{{"P4", ASIO}, Ending::hang_up_signal},
                                           EndRow{{"STADI4", TERMIOS}, Ending::hang_up_signal},
                                           EndRow{{"STADI4", ASIO}, Ending::terminate_signal},
                                           EndRow{{"SMC9300", TERMIOS}, Ending::hang_up_signal},
                                           EndRow{{"SMC9300", ASIO}, Ending::terminate_signal},
                                           EndRow{{"SMC9000", TERMIOS}, Ending::hang_up_signal},
                                           EndRow{{"SMC9000", ASIO}, Ending::terminate_signal}),
                         [](const ::testing::TestParamInfo<EndRow>& p) {
                             return rig_name(p.param.rig) + "_" + ending_name(p.param.ending);
                         });

// The built program waits on a controller that fell silent in the middle of
// a long drive (on the P4 its query's reply is held for 30 s of travel and
// awaited for a minute; the SMC is asked with the profile's read timeout of
// 5 s, five of them to a read).  Ctrl-C halts the drive where the row says
// so, and a request to end follows once the halt's close went out: the halt
// waits for no held reply nor for five read timeouts, and the request is
// served within seconds, with the program's unsafe end.  Before, the P4's
// halt waited for its query the whole minute and the SIGTERM with it, and
// the SMC's end waited 25.5 s for one read.
struct HaltRow {
    Rig rig;
    bool halt_first;
    Ending ending;
};

class HaltThenEnd : public ::testing::TestWithParam<HaltRow> {
protected:
    HaltThenEnd() : rig(GetParam().rig) {
        if (rig.smc()) rig.write_profile(5000);
    }
    FaultRig rig;
};

TEST_P(HaltThenEnd, TheRequestIsServedWithinSeconds) {
    KelvorChild kelvor(rig.env.tmp().path().string());
    ASSERT_TRUE(kelvor.ready_with_the_shutter_open()) << kelvor.output;
    const std::string drive = rig.drive_command();
    const std::vector<std::string> stop = rig.stop_commands();
    rig.sim->clear_record();
    kelvor.type("GOTO 20 10 -90 -140\n");
    ASSERT_TRUE(rig.sim->wait_received(drive, 30000)) << kelvor.output;
    rig.sim->inject(sim::Fault::silence("", -1));
    // Once the program asks whether the drive has ended, and waits.
    const std::string query = rig.smc() ? "?S;" : "U0,0";
    ASSERT_TRUE(eventually([&] {
        const std::vector<std::string> got = rig.sim->received();
        return std::find(std::find(got.begin(), got.end(), drive), got.end(), query) != got.end();
    })) << kelvor.output;
    const auto halted = std::chrono::steady_clock::now();
    if (GetParam().halt_first) {
        kelvor.signal(SIGINT);
        ASSERT_TRUE(rig.sim->wait_received(stop.back(), 30000)) << kelvor.output;
    }
    const auto asked = std::chrono::steady_clock::now();
    kelvor.request_end(GetParam().ending);
    const int status = kelvor.status(std::chrono::seconds(120));
    const auto seconds = [](auto since) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
    };
    const std::string& o = kelvor.output;
    EXPECT_LT(seconds(asked), 15.0) << o;
    EXPECT_LT(seconds(halted), 15.0) << o;
    ASSERT_EQ(status, EXIT_INSTRUMENT_NOT_SAFE) << o;
    // Ctrl-C is the operator's halt; a request to end that halts the work
    // itself is named.
    EXPECT_NE(o.find(GetParam().halt_first ? std::string("Diffractometer halted by user")
                                           : "Diffractometer halted by " + ending_name(GetParam().ending) +
                                                 ": the program ends"),
              std::string::npos)
        << o;
    EXPECT_NE(o.find(" Program ended without the diffractometer made safe"), std::string::npos) << o;
    if (rig.family_is("P4")) {
        EXPECT_NE(o.find(" The stop was sent but not confirmed: the motors may still be moving"), std::string::npos)
            << o;
    }
}

INSTANTIATE_TEST_SUITE_P(Families, HaltThenEnd,
                         ::testing::Values(HaltRow{{"P4", TERMIOS}, true, Ending::terminate_signal},
                                           HaltRow{{"P4", ASIO}, true, Ending::hang_up_signal},
                                           HaltRow{{"SMC9300", TERMIOS}, false, Ending::terminate_signal},
                                           HaltRow{{"SMC9000", ASIO}, true, Ending::terminate_signal}),
                         [](const ::testing::TestParamInfo<HaltRow>& p) {
                             return rig_name(p.param.rig) + (p.param.halt_first ? "_halt_then_" : "_") +
                                    ending_name(p.param.ending);
                         });
