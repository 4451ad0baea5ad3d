// The real-mode program against the SMC9000 and SMC9300 simulators through
// both serial back ends: the start (wake, shutter, park check), CPOS, a drive
// of each circle, a drive stopped by the halt, the shutter, a count, omega and
// omega/2theta scans, EXIT with park; MOT, GOTO, COUN and DVLS; and the
// faults of the line, each ending in its error within its deadline with the
// halt served and the port usable afterwards.
#include <chrono>
#include <cmath>
#include <numeric>

#include "instrument/Drive.h"
#include "instrument/Drive_positions.h"
#include "instrument/Drive_shutter.h"
#include "smc_sim_fixture.h"

using namespace kelvor;
using namespace kelvor::test;

namespace {

class SmcRealMode : public SmcSimulated {
protected:
    // Every reply is meant to come here: the reads wait out the few seconds
    // a loaded machine may hold the simulator back (the shorter timeout of
    // the rig is for the tests of a silent line).
    SmcRealMode() {
        write_profile(2000);
        restart_simulator();
    }

    // The program starts with every motor at its park position (the slits'
    // too, which the example profile parks at 1 mm).
    void start_parked() {
        sim->model().place(5, 1.0);
        sim->model().place(6, 1.0);
        win().file_choices.push_back({"crystal", env.dir()});
        win().yes_no_answers.push_back(platform::ANSWER_YES);
        win().start_mode = 1;
    }
};

TEST_P(SmcRealMode, StartDrivesShutterCountAndExitWithPark) {
    start_parked();
    for (const char* l : {"CPOS", "MOT 3 30", "MOT 4 -40", "MOT 1 20", "MOT 2 3", "OPSH", "COUN", "CLSH", "EXIT"})
        win().type_line(l);
    ASSERT_EQ(kelvor_main(opts), EXIT_NORMAL);

    const Lines c = win().console_texts();
    EXPECT_TRUE(has(c, "NORMAL MODE"));
    EXPECT_FALSE(has(c, "DIFFRACTOMETER NOT INITIALISED!!! BE CAREFUL!!!!"));
    EXPECT_TRUE(has(c, "Parking the diffractometer"));
    EXPECT_EQ(errors(), Lines{});
    EXPECT_EQ(sim->violations(), Lines{});

    const Lines got = sim->received();
    // Woken with an acknowledge, the shutter closed, every motor read for the
    // park check; each circle driven; the shutter opened for the count of
    // five seconds and closed again.
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), "\x06");
    const auto at = [&](const std::string& s) { return std::find(got.begin(), got.end(), s) - got.begin(); };
    EXPECT_LT(at("IO0;"), at("IO1;"));
    EXPECT_LT(at("IO1;"), at("GSB10*5;"));
    for (const char* axis : {"3:A30.0000", "4:A-40.0000", "1:A20.0000"}) {
        bool driven = false;
        for (const auto& l : got) driven |= l.rfind(axis, 0) == 0;
        EXPECT_TRUE(driven) << axis;
    }
    EXPECT_GE(count_prefix(got, "START:;"), 5u);
    // EXIT closed the shutter and parked the four circles at 0.
    for (int m = 1; m <= 4; ++m) EXPECT_NEAR(sim_angle(m), 0.0, 1.5e-3) << m;
    EXPECT_FALSE(sim->model().shutter_open());
}

TEST_P(SmcRealMode, HaltStopsADriveAndThePortServesTheNextCommand) {
    start_parked();
    // The halt icon is pressed as soon as the controller starts the long
    // 2theta drive.
    sim->set_speedup(20.0);
    sim->model().on_operation("move", [this] { win().press_halt = true; });
    for (const char* l : {"MOT 1 80", "CPOS", "EXIT"}) win().type_line(l);
    ASSERT_EQ(kelvor_main(opts), EXIT_NORMAL);

    EXPECT_EQ(errors(), Lines{"Diffractometer halted by user"});
    const Lines got = sim->received();
    EXPECT_TRUE(has(got, "Q;"));
    const auto q = std::find(got.begin(), got.end(), "Q;");
    EXPECT_EQ(*(q + 1), "\x06");
    // The motor stopped on its way, and EXIT still parked it.
    const Lines log = sim->model().log();
    EXPECT_TRUE(has(log, "stop"));
    EXPECT_NEAR(sim_angle(1), 0.0, 1.5e-3);
    EXPECT_EQ(sim->violations(), Lines{});
}

TEST_P(SmcRealMode, OmegaAndOmegaTwoThetaScansMatchTheControllersCounts) {
    start_instrument();
    ANGCOM.CANGL(1) = 30.0f;
    ANGCOM.CANGL(2) = 0.0f;
    ANGCOM.CANGL(3) = 20.0f;
    ANGCOM.CANGL(4) = 10.0f;
    int32_t ierr = 0;
    DRIVEP(0, ierr);
    ASSERT_EQ(ierr, 0);
    ASSERT_EQ(FLOWCOM.IFATAL, 0);

    struct Case {
        int32_t axis;
        float step;
    };
    for (const Case& sc : {Case{2, 0.02f}, Case{1, 0.04f}}) {
        SCOPED_TRACE(sc.axis);
        sim->clear_record();
        int32_t iaxis = sc.axis, err = -1;
        float used = 0.0f;
        ScanCounts counts;
        ScanAngles angles;
        RUNSCAN(iaxis, sc.step, 0.5f, 11, counts, err, used, 0, angles);
        ASSERT_EQ(FLOWCOM.IFATAL, 0) << (errors().empty() ? "" : errors().back());
        EXPECT_EQ(err, 0);
        // The counts are the controller's, one per point, in order.
        const std::vector<int64_t> stored = stored_counts();
        ASSERT_EQ(stored.size(), 11u);
        for (int k = 1; k <= 11; ++k) EXPECT_EQ(counts(k), stored[static_cast<size_t>(k - 1)]) << k;
        // The scan lay symmetric about the setting, the motor at its last point.
        const int m = sc.axis == 1 ? 1 : 2;
        const float centre = sc.axis == 1 ? 30.0f : 0.0f;
        EXPECT_NEAR(angles(6), centre, 1e-4);
        EXPECT_NEAR(sim_angle(m), angles(11), 1.5e-2);
        EXPECT_NEAR(RDMTR(m), angles(11), 1.5e-2);
        // Theta/2theta keeps omega from the bisecting position.
        if (sc.axis == 1) {
            EXPECT_NEAR(sim_angle(2), 0.0, 1.5e-2);
        }
        const Lines got = sim->received();
        EXPECT_TRUE(has(got, "GSB10*11;"));
        // Fetched twice: the counts are taken as the two answers agree.
        EXPECT_EQ(count_prefix(got, "?CNT;"), 2u);
        DRIVEP(0, ierr);   // back to the setting for the next scan
    }
    EXPECT_EQ(sim->violations(), Lines{});
    EXPECT_TRUE(sim->model().shutter_open());   // the scans leave it open
}

TEST_P(SmcRealMode, MotGotoCounAndDvlsTypedAgainstTheController) {
    start_instrument();
    EXPECT_TRUE(type("MOT 3 25").empty());
    EXPECT_TRUE(type("GOTO 20 1 -15 30").empty());
    EXPECT_EQ(fatal, 0);
    const double want[4] = {20, 1, -15, 30};
    for (int m = 1; m <= 4; ++m) EXPECT_NEAR(sim_angle(m), want[m - 1], 1.5e-3) << m;

    LISTCOM.NREFLN = 1;
    put_list_entry(1, 1, 0, 0, 24, -1, 10, 20);
    EXPECT_TRUE(type("DVLS 1").empty());
    const double entry[4] = {24, -1, 10, 20};
    for (int m = 1; m <= 4; ++m) EXPECT_NEAR(sim_angle(m), entry[m - 1], 1.5e-3) << m;

    sim->clear_record();
    type("COUN");
    EXPECT_EQ(fatal, 0);
    const std::vector<int64_t> stored = stored_counts();
    ASSERT_EQ(stored.size(), 5u);
    const double rate = static_cast<double>(std::accumulate(stored.begin(), stored.end(), int64_t{0})) / 5.0;
    EXPECT_NEAR(win().field_values[widget_id(1, 52)], rate, 1e-3 * std::max(1.0, rate));
    EXPECT_FALSE(sim->model().shutter_open());   // COUN closes it again
    EXPECT_EQ(errors(), Lines{});
    EXPECT_EQ(sim->violations(), Lines{});
}

// The SMC9300 reports status values of four digits when its upper bits are
// set; read as three they would stop a move on a limit switch (1024 as 102)
// or never let a wait end (1153 as 115).
class Smc9300RealMode : public SmcRealMode {};

TEST_P(Smc9300RealMode, FourDigitStatusValuesAreReadWhole) {
    start_instrument();
    dynamic_cast<sim::SmcSim&>(*sim).set_status_extra(1024);
    sim->set_speedup(50.0);   // polls during the move
    EXPECT_TRUE(type("MOT 3 25").empty());
    EXPECT_EQ(fatal, 0);
    EXPECT_EQ(errors(), Lines{});
    EXPECT_NEAR(sim_angle(3), 25.0, 1.5e-3);
}

// --- faults

struct FaultCase {
    const char* name;
    std::function<sim::Fault()> fault;
    std::function<void()> action;
    std::string error;        // the error box; empty: the back end's own
    int64_t deadline_ms;
};

class SmcRealFaults : public SmcSimulated {
protected:
    static int64_t ms_since(std::chrono::steady_clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
    }
    // After a fault the next command works: the positions are read again.
    void expect_port_usable() {
        sim->clear_faults();
        FLOWCOM.IFATAL = 0;
        win().boxes.clear();
        READ_INTERFACE();
        EXPECT_EQ(FLOWCOM.IFATAL, 0) << (errors().empty() ? "" : errors().back());
        EXPECT_NEAR(RDMTR(3), sim_angle(3), 1.5e-3);
    }
    // Five empty waits of the read timeout, or the back end's empty line
    // asked again by the driver: what a silent controller may take.
    static int64_t silent_read_ms() { return 5 * (READ_TIMEOUT_MS + 110); }
};

TEST_P(SmcRealFaults, EachFaultEndsInItsErrorWithinItsDeadline) {
    start_instrument();
    auto count = [] {
        float rate = 0.0f, used = 0.0f;
        XCOUNT(2.0f, rate, used);
    };
    auto read_chi = [] {
        POSCOM.IFLAG(3) = 0;
        RDMTR(3);
    };
    const std::vector<FaultCase> cases{
        // Both back ends alike: a reply that does not come is asked again.
        {"silent status", [] { return sim::Fault::silence("?S;", -1); }, [] { CHECK_LIMITS(); },
         "Null string from controller to wait", 6 * silent_read_ms() + 5000},
        {"garbled status", [] { return sim::Fault::garble("?S;", -1); }, [] { CHECK_LIMITS(); },
         "", 6 * silent_read_ms() + 5000},
        {"garbled position", [] { return sim::Fault::garble("?P3;", -1); }, read_chi,
         "5 read errors in rdmtr of motor  3", 5000},
        {"silent counts", [] { return sim::Fault::silence("?CNT;", -1); }, count,
         "Unable to recover from read error of count array", 6 * silent_read_ms() + 5000},
        {"short or unreadable count list",
         [this] { return sim::Fault::replace("?CNT;", {"1", family() == SMC9000 ? "CEND" : "x"}, -1); }, count,
         "Unable to recover from read error of count array", 5000},
    };
    for (const FaultCase& fc : cases) {
        SCOPED_TRACE(fc.name);
        sim->inject(fc.fault());
        win().boxes.clear();
        const auto t0 = std::chrono::steady_clock::now();
        fc.action();
        EXPECT_LT(ms_since(t0), fc.deadline_ms);
        EXPECT_EQ(FLOWCOM.IFATAL, 1);
        const Lines e = errors();
        ASSERT_EQ(e.size(), 1u);
        if (!fc.error.empty()) {
            EXPECT_EQ(e.front(), fc.error);
        }
        expect_port_usable();
    }
}

TEST_P(SmcRealFaults, ALateReplyIsNeverTakenForALaterAnswer) {
    start_instrument();
    // The reply comes after the read has given up: on both back ends the
    // position read asks again and goes on.  (The termios back end's pauses
    // between empty reads run on the program's clock, which the simulated
    // clock makes instant: it gives up after its five read timeouts alone.)
    const int gives_up = method() == TERMIOS ? 5 * (READ_TIMEOUT_MS + 10) : static_cast<int>(silent_read_ms());
    const int late = gives_up + 300;
    sim->inject(sim::Fault::late("?P3;", late));
    POSCOM.IFLAG(3) = 0;
    const float chi = RDMTR(3);
    EXPECT_EQ(errors(), Lines{});
    EXPECT_NEAR(chi, sim_angle(3), 1.5e-3);
    // Once it has come it waits in the input: the next question is a status
    // query, which must not take it for its answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(late + 100));
    FLOWCOM.IFATAL = 0;
    win().clear_record();
    CHECK_LIMITS();
    EXPECT_EQ(FLOWCOM.IFATAL, 0);
    EXPECT_EQ(win().console_texts(), Lines{});
    expect_port_usable();
}

TEST_P(SmcRealFaults, HaltDuringAReplyThatDoesNotComeIsServed) {
    // A read that waits longer than a moment serves the halt icon.
    write_profile(400);
    start_instrument();
    sim->inject(sim::Fault::late("?P3;", 800));
    // Pressed once the question is out and its reply is held.
    sim->model().on_operation("read 3", [this] { win().press_halt = true; });
    POSCOM.IFLAG(3) = 0;
    RDMTR(3);
    EXPECT_EQ(FLOWCOM.IFATAL, 1);
    EXPECT_EQ(errors(), Lines{"Diffractometer halted by user"});
    EXPECT_TRUE(sim->wait_received("Q;", 1000));
    // The late reply, when it comes, is never taken for another answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    expect_port_usable();
}

TEST_P(SmcRealFaults, AHangUpEndsInAnErrorThatNamesThePortAndTheLostLine) {
    start_instrument();
    sim->inject(sim::Fault::hang_up("?S;"));
    const auto t0 = std::chrono::steady_clock::now();
    CHECK_LIMITS();
    EXPECT_LT(ms_since(t0), 6 * silent_read_ms() + 5000);
    EXPECT_EQ(FLOWCOM.IFATAL, 1);
    const std::string lost = "The serial line to the controller on COM1 (" + sim->slave_path() +
                             ") was lost: the port hung up or its device failed";
    EXPECT_EQ(errors(), Lines{lost});
    // Every later command meets the same error at once.
    FLOWCOM.IFATAL = 0;
    win().boxes.clear();
    CHECK_LIMITS();
    EXPECT_EQ(errors(), Lines{lost});
}

// One reply lost on its way is asked for again, the same on both back ends:
// a status, a position and the counts each cost a warning, and the work goes
// on.  A count line that lost its last digits ("2491" as "24") still reads
// as a number: the counts are fetched again until two answers agree, so the
// count taken is the controller's.
TEST_P(SmcRealFaults, ALostReplyIsAskedAgainAndACountCutShortIsNeverTaken) {
    start_instrument();
    const std::string timed_out = "****ERROR IN READSTRING: No bytes returned: Assumed port timed out";
    sim->model().set_rate([](const sim::CounterView&) { return 2500.0; });
    for (const char* on : {"?S;", "?P3;", "?CNT;"}) {
        SCOPED_TRACE(on);
        sim->inject(sim::Fault::silence(on));
        win().clear_record();
        POSCOM.IFLAG(3) = 0;
        const float chi = RDMTR(3);
        float rate = 0.0f, used = 0.0f;
        XCOUNT(2.0f, rate, used);
        ASSERT_EQ(FLOWCOM.IFATAL, 0) << errors().back();
        EXPECT_NEAR(chi, sim_angle(3), 1.5e-3);
        const Lines con = win().console_texts();
        EXPECT_TRUE(has(con, timed_out)) << ::testing::PrintToString(con);
        const std::vector<int64_t> stored = stored_counts();
        ASSERT_EQ(stored.size(), 2u);
        EXPECT_FLOAT_EQ(rate, static_cast<float>(stored[0] + stored[1]) / 2.0f);
    }
    for (size_t line : {0u, 1u}) {
        SCOPED_TRACE(line);
        sim->inject(sim::Fault::truncate("?CNT;", 2, 1, line));
        win().clear_record();
        float rate = 0.0f, used = 0.0f;
        XCOUNT(2.0f, rate, used);
        ASSERT_EQ(FLOWCOM.IFATAL, 0) << errors().back();
        const std::vector<int64_t> stored = stored_counts();
        ASSERT_EQ(stored.size(), 2u);
        ASSERT_GT(stored[line], 999);   // four digits, cut to two
        EXPECT_FLOAT_EQ(rate, static_cast<float>(stored[0] + stored[1]) / 2.0f);
        EXPECT_TRUE(has(win().console_texts(), " Count array read twice with different counts: reading it again"));
    }
    EXPECT_EQ(sim->violations(), Lines{});
}

const auto BOTH = ::testing::Combine(::testing::Values(SMC9000, SMC9300), ::testing::Values(TERMIOS, ASIO));
INSTANTIATE_TEST_SUITE_P(BothControllersBothBackEnds, SmcRealMode, BOTH, param_name);
INSTANTIATE_TEST_SUITE_P(BothControllersBothBackEnds, SmcRealFaults, BOTH, param_name);
INSTANTIATE_TEST_SUITE_P(BothBackEnds, Smc9300RealMode,
                         ::testing::Combine(::testing::Values(SMC9300), ::testing::Values(TERMIOS, ASIO)), param_name);

}  // namespace
