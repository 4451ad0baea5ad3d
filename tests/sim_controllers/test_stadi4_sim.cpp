// The STADI4 simulator over its pty: hexadecimal steps with the interface's
// sign rule, replies held until a drive or scan has ended, latched lines
// fetched by "XX", and what it refuses.

#include <gtest/gtest.h>

#include "sim/stadi4_sim.h"
#include "sim_fixture.h"

namespace kelvor::test {
namespace {

using sim::Fault;
using Lines = std::vector<std::string>;

struct Stadi4 : SimOnPty<sim::Stadi4Sim> {
    explicit Stadi4(sim::SimOptions o = {}) : SimOnPty(example_profile("STADI4"), o) {}
    std::optional<std::string> positions() {
        line.ask("PP");
        return line.ask("XX");
    }
};

// 1000 counts per second per degree of chi while the shutter is open.
double chi_rate(const sim::CounterView& v) { return v.shutter_open ? 1000.0 * v.motors[2] : 0.0; }

TEST(Stadi4Sim, WakesDrivesAndReadsInHexadecimalSteps) {
    Stadi4 s({.speedup = 10.0});
    EXPECT_EQ(s.line.ask("XX"), "IR00");   // nothing latched yet
    EXPECT_EQ(s.line.ask("OS000000"), "IR08");
    EXPECT_EQ(s.line.ask("P0"), "IROK");
    EXPECT_EQ(s.positions(), "000000000000000000000000");
    EXPECT_EQ(s.line.ask("XX"), "IR00");   // the line was fetched

    // 2theta 30 (12000 steps), omega 15, chi 0, phi -1 (-400 steps: 16777215 - 400).
    EXPECT_EQ(s.line.ask("RA002EE0001770000000FFFE6F"), "IROK");
    const auto started = std::chrono::steady_clock::now();
    s.line.send("DR");
    EXPECT_EQ(s.line.line(10000), "IROK");
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(150));   // two seconds: 200 ms here
    EXPECT_EQ(s.positions(), "002EE0001770000000FFFE6F");

    EXPECT_EQ(s.line.ask("CH000190"), "IROK");   // chi alone to 1 degree
    EXPECT_EQ(s.line.ask("DR"), "IROK");
    EXPECT_EQ(s.positions(), "002EE0001770000190FFFE6F");

    EXPECT_EQ(s.line.ask("DCFFFE6F000000000000000190"), "IROK");   // defined, not moved
    EXPECT_EQ(s.positions(), "FFFE6F000000000000000190");
    EXPECT_EQ(s.sim->model().position(1), -1.0);
    EXPECT_EQ(s.sim->model().log(),
              (Lines{"shutter close", "init", "read all", "move all 30.000 15.000 0.000 -1.000", "read all",
                     "move 3 1.000", "read all", "load 1 -1.000", "load 2 0.000", "load 3 0.000", "load 4 1.000",
                     "read all"}));
    EXPECT_TRUE(s.sim->violations().empty()) << s.sim->violations().front();
}

// The scan counts at the present setting and then steps; the counts come
// four to a line, six hexadecimal digits each.
TEST(Stadi4Sim, ScanAndCountHoldTheirReplyAndLatchTheCounts) {
    Stadi4 s({.noise_free = true});
    s.sim->model().set_rate(chi_rate);
    s.sim->model().place(3, 1.0);
    EXPECT_EQ(s.line.ask("OS000001"), "IR08");
    // 1.00 s a point, 5 points, chi by 40 steps (0.1 degree).
    EXPECT_EQ(s.line.ask("SV000064000005000000000000000028000000"), "IROK");
    EXPECT_EQ(s.line.ask("SS"), "IR06");
    EXPECT_EQ(s.line.ask("PI"), "IROK");
    EXPECT_EQ(s.line.ask("XX"), "0003E800044C0004B0000514");   // 1000, 1100, 1200, 1300
    EXPECT_EQ(s.line.ask("XX"), "000578");                     // 1400
    EXPECT_EQ(s.line.ask("XX"), "IR00");
    EXPECT_EQ(s.positions(), "000000000000000258000000");      // 1.5 degrees: five steps taken

    // A plain count: one point, no step.
    EXPECT_EQ(s.line.ask("SV0000C8000001000000000000000000000000"), "IROK");
    EXPECT_EQ(s.line.ask("SS"), "IR06");
    EXPECT_EQ(s.line.ask("PI"), "IROK");
    EXPECT_EQ(s.line.ask("XX"), "000BB8");   // 2 s at 1500 counts/s
    EXPECT_TRUE(s.sim->violations().empty()) << s.sim->violations().front();
}

TEST(Stadi4Sim, RefusesWhatItCannotTakeAndReportsIt) {
    Stadi4 s;
    EXPECT_EQ(s.line.ask("SV0000640000FC000000000000000028000000"), "IR00");   // 252 steps
    EXPECT_EQ(s.line.ask("SV000005000005000000000000000028000000"), "IR00");   // 0.05 s
    EXPECT_EQ(s.line.ask("PH00ff00"), "IR00");
    EXPECT_EQ(s.line.ask("RA002EE0"), "IR00");
    EXPECT_EQ(s.line.ask("SS"), "IR00");   // no parameters taken
    EXPECT_EQ(s.line.ask("ZZ"), "IR00");
    EXPECT_EQ(s.sim->violations(),
              (Lines{"number of steps outside 1 to 251: SV0000640000FC000000000000000028000000",
                     "count time outside 0.10 to 320.00 s: SV000005000005000000000000000028000000",
                     "a field of six hexadecimal digits expected: PH00ff00",
                     "four fields of six hexadecimal digits expected: RA002EE0", "no scan parameters: SS",
                     "unknown command: ZZ"}));
}

TEST(Stadi4Sim, FaultsLimitSwitchesAndTheStop) {
    Stadi4 s({.speedup = 20.0});
    // A spoilt data line is not used up: the next fetch brings it again.
    s.sim->inject(Fault::garble("XX"));
    s.line.ask("PP");
    const auto g = s.line.ask("XX");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->size(), 24u);
    EXPECT_NE(*g, "000000000000000000000000");
    EXPECT_EQ(s.line.ask("XX"), "000000000000000000000000");

    s.sim->inject(Fault::prefix("P0", "\n"));
    EXPECT_EQ(s.line.ask("P0"), "\nIROK");

    // 2theta's switch stands 2 degrees beyond its limit of 110.
    EXPECT_EQ(s.line.ask("TH00EA60"), "IROK");   // 150 degrees
    EXPECT_EQ(s.line.ask("DR"), "IR01");
    EXPECT_NEAR(s.sim->model().position(1), 112.012, 1.0 / 400);   // the limit, the offset and the margin

    // "SP" ends a drive at once; its reply never comes.
    s.sim->set_speedup(1.0);   // the way back takes 7.5 s
    EXPECT_EQ(s.line.ask("TH000000"), "IROK");
    s.line.send("DR");
    EXPECT_EQ(s.line.line(20), std::nullopt);
    // Stopped once the drive is seen under way, however late the
    // simulator's thread takes it up.
    const auto under_way = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (s.sim->model().position(1) > 111.9 && std::chrono::steady_clock::now() < under_way)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    s.line.send("SP");
    EXPECT_EQ(s.line.ask("OS000000"), "IR08");
    const double stopped = s.sim->model().position(1);
    EXPECT_GT(stopped, 0.0);
    EXPECT_LT(stopped, 112.0);
    EXPECT_FALSE(s.sim->model().moving(1));

    s.sim->model().jam_shutter(true);
    EXPECT_EQ(s.line.ask("OS000001"), "IR05");   // the shutter did not follow
    EXPECT_TRUE(s.sim->violations().empty()) << s.sim->violations().front();
}

}  // namespace
}  // namespace kelvor::test
