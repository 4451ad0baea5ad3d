// The P4 simulator over its pty: degrees in fixed fields, the query held
// until motion has stopped, the count answered after the count time, and
// positions redefined by fraction and whole degrees.

#include <gtest/gtest.h>

#include "sim/p4_sim.h"
#include "sim_fixture.h"

namespace kelvor::test {
namespace {

using sim::Fault;
using Lines = std::vector<std::string>;

struct P4 : SimOnPty<sim::P4Sim> {
    explicit P4(sim::SimOptions o = {}) : SimOnPty(example_profile("P4"), o) {}
    void send_all(const Lines& lines) {
        for (const std::string& l : lines) line.send(l);
    }
    std::optional<std::string> count(const std::string& time) {
        send_all({"I1", "C0," + time});
        return line.ask("D");
    }
};

// 1000 counts per second per degree of chi while the shutter is open.
double chi_rate(const sim::CounterView& v) { return v.shutter_open ? 1000.0 * v.motors[2] : 0.0; }

TEST(P4Sim, DrivesAndAnswersTheQueryOnceMotionHasStopped) {
    P4 s({.speedup = 20.0});
    s.line.send("\r");   // the wake: no reply
    EXPECT_EQ(s.line.ask("U0,0"), "  0.000000   0.000000   0.000000   0.000000     2     0");
    const auto started = std::chrono::steady_clock::now();
    s.send_all({"ST,600.000000", "BC -95.00000  95.00000", "FT,  20.000", "FO,  10.000", "FC,  -4.500", "FP,  23.000",
                "D"});
    s.line.send("U0,0");
    // 2theta, omega, phi, chi; angles in 0 to 360; not before phi has
    // travelled its 3.8 s (190 ms here), however busy the machine.
    EXPECT_EQ(s.line.line(10000), " 20.000000  10.000000  23.000000 355.500000     2     0");
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(150));

    s.send_all({"AC,   0.100", "D"});   // a step of a scan
    EXPECT_EQ(s.line.ask("U0,0"), " 20.000000  10.000000  23.000000 355.600000     2     0");
    s.line.send("W+1");
    EXPECT_EQ(s.line.ask("U0,0"), " 20.000000  10.000000  23.000000 355.600000 32770     0");
    s.sim->set_open_status(32768);
    EXPECT_EQ(s.line.ask("U0,0"), " 20.000000  10.000000  23.000000 355.600000 32768     0");
    EXPECT_EQ(s.sim->model().log(), (Lines{"read all", "move all 20.000 10.000 -4.500 23.000", "read all",
                                           "move 3 -4.400", "read all", "shutter open", "read all", "read all"}));
    EXPECT_TRUE(s.sim->violations().empty()) << s.sim->violations().front();
}

TEST(P4Sim, CountsAfterTheCountTime) {
    P4 s({.speedup = 10.0, .noise_free = true});
    s.sim->model().set_rate(chi_rate);
    s.sim->model().place(3, 1.5);
    s.line.send("W+1");
    s.send_all({"I1", "C0, 2.000"});
    const auto started = std::chrono::steady_clock::now();
    s.line.send("D");
    EXPECT_EQ(s.line.line(10000), "3000");
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(150));   // two seconds: 200 ms here
    s.sim->set_speedup(1000.0);
    EXPECT_EQ(s.count("99.990"), "149985");
    EXPECT_EQ(s.sim->model().log().back(), "count 99.990");

    s.send_all({"I1", "C0,******"});   // a time that does not fit its field
    s.line.send("D");
    EXPECT_TRUE(s.line.quiet(50));
    EXPECT_EQ(s.sim->violations(), (Lines{"count time unreadable: C0,******", "a count without a count time"}));
}

// A position is redefined by its fraction ("EZ") and its whole degrees
// ("U"): the count takes the whole degrees sent, with the fraction of the
// angle in 0 to 360, whatever turns it held, and the circle stands where it
// stood (a chi counted 349.7 stands at -10.3).  A target counts on from
// there.
TEST(P4Sim, RedefinesPositionsByFractionAndWholeDegrees) {
    P4 s;
    s.send_all({"FC,   5.250", "D"});
    s.line.ask("U0,0");
    s.send_all({"EZC,   0.550", "UC,349"});
    EXPECT_EQ(s.line.ask("U0,0"), "  0.000000   0.000000   0.000000 349.700000     2     0");
    EXPECT_NEAR(s.sim->model().position(3), -10.3, 1e-9);
    // Counted 349.7: 350 is 0.3 degrees on.
    s.send_all({"FC, 350.000", "D"});
    s.line.ask("U0,0");
    EXPECT_NEAR(s.sim->model().position(3), -10.0, 1e-9);
    s.send_all({"UC,-10"});
    s.line.ask("U0,0");
    EXPECT_NEAR(s.sim->model().position(3), -10.0, 1e-9);   // counted -10 + 0.0 (350.0 in 0 to 360)
    // Phi wound two turns and then some: "U" leaves none of them on the
    // count, and -350 is a turn back from 9.7.
    s.send_all({"FP, 729.700", "D"});
    EXPECT_EQ(s.line.ask("U0,0"), "  0.000000   0.000000   9.700000 350.000000     2     0");
    s.send_all({"UP,9"});
    s.line.ask("U0,0");
    EXPECT_NEAR(s.sim->model().position(4), 729.7, 1e-9);
    s.send_all({"FP,-350.000", "D"});
    s.line.ask("U0,0");
    EXPECT_NEAR(s.sim->model().position(4), 370.0, 1e-9);
    EXPECT_TRUE(s.sim->violations().empty()) << s.sim->violations().front();
}

TEST(P4Sim, LimitSwitchesFaultsAndWhatItCannotTake) {
    P4 s({.speedup = 100.0});
    // 2theta's switch stands 2 degrees beyond its limit of 116.
    s.send_all({"FT, 150.000", "D"});
    EXPECT_EQ(s.line.ask("U0,0"), "118.000000   0.000000   0.000000   0.000000     3     0");

    s.sim->inject(Fault::prefix("U0,0", "\n"));
    EXPECT_EQ(s.line.ask("U0,0"), "\n118.000000   0.000000   0.000000   0.000000     3     0");
    s.sim->model().fail_reads(0, 1);
    EXPECT_EQ(s.line.ask("U0,0"), "118.000000   0.000000   0.000000   0.000");   // too short to read

    // A motor that never stops holds the query's reply for ever.
    s.sim->model().run_on(4, true);
    s.send_all({"FP,  10.000", "D"});
    s.line.send("U0,0");
    EXPECT_EQ(s.line.line(100), std::nullopt);

    s.send_all({"FT,20.0", "FX,  10.000", "S1,700.000000", "Q"});
    s.line.send("W-1");   // still taken while the query waits
    EXPECT_TRUE(s.sim->wait_received("W-1", 1000));
    EXPECT_FALSE(s.sim->model().shutter_open());
    EXPECT_EQ(s.sim->violations(), (Lines{"unknown command: FT,20.0", "no motor named X: FX,  10.000",
                                          "no motor named 1: S1,700.000000", "rate outside 100 to 600: S1,700.000000",
                                          "unknown command: Q"}));
}

}  // namespace
}  // namespace kelvor::test
