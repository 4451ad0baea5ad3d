// A request to end the built program (SIGTERM, SIGHUP) while it waits on a
// controller that has fallen silent in the middle of a drive, on every
// controller family: the wait is halted at once, as by the halt icon (the
// stop and the shutter's close go out), and the program ends within seconds
// as an EXIT whose park failed ends: what it could not confirm, status 2,
// never a question and never "Normal program termination".  The same
// families with the old behaviour waited for the drive's whole reply wait
// and its retries (minutes on the P4).  (The end of the input is no such
// request: test_ends_after_failures.cpp.)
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

TEST_P(RequestToEnd, DuringADriveToASilentControllerHaltsAndEndsAsAFailedExit) {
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
    EXPECT_NE(o.find("Diffractometer halted by user"), std::string::npos) << o;
    EXPECT_NE(o.find(" The shutter close was sent but not confirmed: it may be open\n"
                     " The diffractometer could not be parked\n"),
              std::string::npos)
        << o;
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
