// The SMC9000 and SMC9300 simulators spoken to over their pty as the program
// would: exact replies to a move, a position read, a count and a scan, and
// the faults the tests of the drivers inject.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "sim/smc_sim.h"
#include "sim_fixture.h"

namespace kelvor::test {
namespace {

using sim::Fault;
using Lines = std::vector<std::string>;
const std::string ACK = "\x06";

struct Smc : SimOnPty<sim::SmcSim> {
    explicit Smc(const std::string& family, sim::SimOptions o = {}) : SimOnPty(example_profile(family), o) {}
    std::optional<std::string> status() {
        auto r = line.ask("?S;");
        line.send(ACK);
        return r;
    }
    void send_all(const Lines& lines) {
        for (const std::string& l : lines) line.send(l);
    }
    // Waits for the end of the program started by the lines sent so far.
    bool wait_idle(int ms = 3000) {
        status();   // the simulator has taken every line before it
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (sim->program_running())
            if (std::chrono::steady_clock::now() > deadline) return false;
            else std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }
    Lines counts(size_t n) {
        line.send("?CNT;");
        Lines out;
        for (size_t i = 0; i < n; ++i)
            if (auto l = line.line()) out.push_back(*l);
        line.send(ACK);
        return out;
    }
};

// Counts per second: 1000 per degree of chi while the shutter is open.
double chi_rate(const sim::CounterView& v) { return v.shutter_open ? 1000.0 * v.motors[2] : 0.0; }

TEST(SmcSim, SMC9300MovesReadsAndReportsItsStatus) {
    Smc s("SMC9300", {.speedup = 100.0});
    EXPECT_EQ(s.status(), "1:129;2:129;3:129;4:129;5:129;6:129;");
    EXPECT_EQ(s.line.ask("?P1;"), "1:+0.0000;");
    EXPECT_EQ(s.line.ask("?P5;"), "5:+1.0000;");   // slits stand open

    // 100 degrees at 4000 steps/s and 1000 steps/degree: 25 s, a quarter of a second here.
    s.send_all({"CLR;", "1:A100.0000S400R4000A200;", "START:;"});
    EXPECT_EQ(s.status(), "1:0;2:1;3:1;4:1;5:1;6:1;");   // a program runs: no axis ready
    EXPECT_TRUE(s.ask_until("?S;", "1:129;2:129;3:129;4:129;5:129;6:129;", ACK));
    EXPECT_EQ(s.line.ask("?P1;"), "1:+100.0000;");

    s.send_all({"POS3:-12.3456;"});
    EXPECT_EQ(s.line.ask("?P3;"), "3:-12.3460;");   // to the nearest motor step
    EXPECT_EQ(s.sim->model().log(),
              (Lines{"read 1", "read 5", "move 1 100.000", "read 1", "load 3 -12.346", "read 3"}));
    EXPECT_TRUE(s.sim->violations().empty()) << s.sim->violations().front();
}

TEST(SmcSim, SMC9000ReportsUnitsAndNoRestWhileItsProgramRuns) {
    Smc s("SMC9000", {.speedup = 10.0, .noise_free = true});
    EXPECT_EQ(s.status(), "1:1;2:1;3:1;4:1;5:1;6:1;");
    EXPECT_EQ(s.line.ask("?P2;"), "+0.0000deg;");
    EXPECT_EQ(s.line.ask("?P6;"), "+1.0000mm;");
    // A count of two seconds: 200 ms here, every axis busy meanwhile.
    s.send_all({"CLR;", "CCNT;", "GSB10*2;", "NL;", "END;", "LIN10;", "CNT1.0;", "NL;", "RET;", "NL;", "START:;"});
    EXPECT_EQ(s.status(), "1:0;2:0;3:0;4:0;5:0;6:0;");
    EXPECT_TRUE(s.ask_until("?S;", "1:1;2:1;3:1;4:1;5:1;6:1;", ACK));
    EXPECT_EQ(s.counts(3), (Lines{"2", "2", "CEND"}));   // the model's background of 2 counts/s

    // The two move forms.
    s.send_all({"CLR;", "2:A0.5000S300;", "1:A12.5000S500L4000B20;", "START:;"});
    EXPECT_TRUE(s.ask_until("?S;", "1:1;2:1;3:1;4:1;5:1;6:1;", ACK));
    EXPECT_EQ(s.line.ask("?P1;"), "+12.5000deg;");
    EXPECT_EQ(s.line.ask("?P2;"), "+0.5000deg;");

    s.send_all({"*FI3;", "*HS4;"});
    EXPECT_TRUE(s.line.quiet(50));   // no reply to either
    EXPECT_EQ(s.sim->filter(), 3);
    EXPECT_EQ(s.sim->half_slits(), 4);
    EXPECT_EQ(s.sim->violations(), Lines{"no half slits fitted: *HS4;"});   // as the example profile says
}

// The scan program moves first and counts after: count i belongs to
// P0 + i x step, and the motors end at the last point.
TEST(SmcSim, ScanProgramMovesThenCountsAndKeepsTheCounts) {
    for (const std::string family : {"SMC9300", "SMC9000"}) {
        SCOPED_TRACE(family);
        Smc s(family, {.noise_free = true});
        s.sim->model().set_rate(chi_rate);
        s.send_all({"IO1;", "CLR;", "CLR;", "CCNT;", "GSB10*5;", "NL;", "END;", "LIN10;", "3:0.1000S200;", "CNT1.1;",
                    "NL;", "RET;", "NL;", "START:;"});
        EXPECT_TRUE(s.ask_until("?S;", family == "SMC9300" ? "1:129;2:129;3:129;4:129;5:129;6:129;"
                                                         : "1:1;2:1;3:1;4:1;5:1;6:1;",
                                ACK));
        Lines expected{"110", "220", "330", "440", "550"};
        if (family == "SMC9000") expected.push_back("CEND");
        EXPECT_EQ(s.counts(expected.size()), expected);
        EXPECT_EQ(s.counts(expected.size()), expected);   // the counts survive a reading
        EXPECT_EQ(s.line.ask("?P3;"), family == "SMC9300" ? "3:+0.5000;" : "+0.5000deg;");

        // The coupled scan: both lines of the block move together.
        s.send_all({"CLR;", "CLR;", "CCNT;", "GSB10*2;", "NL;", "END;", "LIN10;", "1:0.0200S200;", "2:0.0100S200;",
                    "CNT1.1;", "NL;", "RET;", "NL;", "START:;"});
        EXPECT_TRUE(s.wait_idle());
        const Lines log = s.sim->model().log();
        EXPECT_EQ(Lines(log.end() - 6, log.end()), (Lines{"move 1 0.020", "move 2 0.010", "count 1.100",
                                                          "move 1 0.040", "move 2 0.020", "count 1.100"}));
        EXPECT_TRUE(s.sim->violations().empty()) << s.sim->violations().front();
    }
}

TEST(SmcSim, InjectedFaultsSpoilTheNamedReplyOnly) {
    Smc s("SMC9300");
    const std::string idle = "1:129;2:129;3:129;4:129;5:129;6:129;";

    s.sim->inject(Fault::silence("?S;"));
    s.line.send("?S;");
    EXPECT_EQ(s.line.line(100), std::nullopt);
    s.line.send(ACK);
    EXPECT_EQ(s.status(), idle);

    s.sim->inject(Fault::garble("?P1;"));
    const auto g = s.line.ask("?P1;");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->size(), 10u);
    EXPECT_EQ(g->find_first_not_of("GHIJKLMNOPQRSTUVWXYZ"), std::string::npos) << *g;
    EXPECT_EQ(s.line.ask("?P1;"), "1:+0.0000;");

    s.sim->inject(Fault::replace("?S;", {"1:9;2:129;"}));
    EXPECT_EQ(s.status(), "1:9;2:129;");
    s.sim->inject(Fault::prefix("?P1;", "\x03"));
    EXPECT_EQ(s.line.ask("?P1;"), "\x03" "1:+0.0000;");
    s.sim->inject(Fault::surplus("?S;", {"1:1;"}));
    EXPECT_EQ(s.status(), idle);
    EXPECT_EQ(s.line.line(), "1:1;");   // left for whoever reads next

    // A late reply comes no sooner than its delay, however busy the machine.
    s.sim->inject(Fault::late("?S;", 200));
    const auto sent = std::chrono::steady_clock::now();
    s.line.send("?S;");
    EXPECT_EQ(s.line.line(10000), idle);
    EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(200));
    s.line.send(ACK);

    s.sim->inject(Fault::trickle("?P1;", 10));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(s.line.ask("?P1;"), "1:+0.0000;");
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(90));   // ten gaps

    s.sim->inject(Fault::hang_up("?S;"));
    s.line.send("?S;");
    EXPECT_EQ(s.line.line(500), std::nullopt);
    EXPECT_EQ(s.sim->model().log().back(), "hang-up");
    EXPECT_TRUE(s.sim->violations().empty()) << s.sim->violations().front();
}

TEST(SmcSim, ReportsWhatTheProgramGetsWrong) {
    Smc s("SMC9300");
    s.line.ask("?S;");
    s.line.send("CLR;");   // no acknowledge
    s.send_all({"*FI3;", "1:A12.5S400R4000A200;", "1:A12.5000S400;", "POS1:1.0;", "XYZ;"});
    s.line.ask("?P1;");   // everything before it has been taken
    EXPECT_EQ(s.sim->violations(),
              (Lines{"no acknowledge after ?S; before CLR;", "the SMC9300 has no filter: *FI3;",
                     "position field unreadable: 1:A12.5S400R4000A200;", "not an SMC9300 move: 1:A12.5000S400;",
                     "position field unreadable: POS1:1.0;", "unknown command: XYZ;"}));
}

TEST(SmcSim, LimitSwitchesStopShortMovesAndTheStop) {
    Smc s("SMC9300", {.speedup = 200.0});
    // 2theta's limits are -10 and 110: its switches stand 2 degrees beyond.
    s.send_all({"CLR;", "1:A150.0000S400R4000A200;", "START:;"});
    EXPECT_TRUE(s.wait_idle());
    EXPECT_EQ(s.status(), "1:137;2:129;3:129;4:129;5:129;6:129;");
    EXPECT_EQ(s.line.ask("?P1;"), "1:+112.0000;");

    s.sim->model().stop_short(3, 5, 1);
    s.send_all({"CLR;", "3:A10.0000S400R4000A200;", "START:;"});
    EXPECT_TRUE(s.wait_idle());
    EXPECT_EQ(s.line.ask("?P3;"), "3:+9.9950;");

    // "Q;" ends a running count program and stops the motors at once.
    s.send_all({"CLR;", "CCNT;", "GSB10*100;", "NL;", "END;", "LIN10;", "4:1.0000S400;", "CNT1.0;", "NL;", "RET;",
                "NL;", "START:;"});
    for (int i = 0; i < 2000 && s.sim->stored_counts().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    s.send_all({"Q;", ACK});
    EXPECT_EQ(s.status(), "1:137;2:129;3:129;4:129;5:129;6:129;");
    const size_t n = s.sim->stored_counts().size();
    EXPECT_GT(n, 0u);
    EXPECT_LT(n, 100u);
    EXPECT_EQ(s.sim->model().log().back(), "stop");
    EXPECT_TRUE(s.sim->violations().empty()) << s.sim->violations().front();
}

}  // namespace
}  // namespace kelvor::test
