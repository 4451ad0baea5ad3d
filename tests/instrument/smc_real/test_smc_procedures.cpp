// The peak search and step-and-dwell typed in real mode against the SMC9000
// and SMC9300 simulators through both serial back ends, with a crystal
// behind the simulator's counter: SRCH finds the reflections in its range
// from the counts the controller's scan programs make; STEP visits every
// position, dwells there and serves the halt.
#include <cstdio>
#include <regex>

#include "sim/crystal.h"
#include "sim_crystal/crystal_fixture.h"
#include "smc_sim_fixture.h"

using namespace kelvor;
using namespace kelvor::test;

namespace {

class SmcProcedures : public SmcSimulated {
protected:
    ~SmcProcedures() override {
        // The crystal goes before the simulator does.
        if (sim) sim->model().set_rate([](const sim::CounterView&) { return 2.0; });
    }

    void start_with_crystal() {
        sim::CrystalConfig c = sim::samples::triclinic_config();
        sim::match_profile(c, profile);
        crystal = std::make_unique<sim::Crystal>(c);
        sim->use_crystal(*crystal);
        start_instrument();
        FILECOM.MATFILE_OPEN = 1;
        WAVECOM.NWAVEL = 1;
        WAVECOM.WAVEL1 = static_cast<float>(c.wavel1);
        GONCOM.GONCON(2) = 200.0f;   // detector at 200 mm: 2theta steps of 1.1 for a 4 mm slit
    }

    // The targets of the move lines of axis K the controller received.
    std::vector<double> targets(int k) {
        const std::regex move_line(std::to_string(k) + ":A([-+0-9.]+)[SL;].*");
        std::vector<double> out;
        std::smatch m;
        for (const auto& l : sim->received())
            if (std::regex_match(l, m, move_line)) out.push_back(std::stod(m[1]));
        return out;
    }
    bool ended() {
        const std::string& p = win().prompt;
        return FLOWCOM.PENDING_CMD == 0 && p.size() >= 7 && p.compare(p.size() - 7, 7, "KELVOR>") == 0;
    }

    std::unique_ptr<sim::Crystal> crystal;
};

TEST_P(SmcProcedures, SearchFindsTheReflectionsInItsRange) {
    start_with_crystal();
    // Scan steps of the SMC9000's example profile are slow: minutes of
    // model time pass in a fraction of a second.
    sim->set_speedup(20000.0);
    sim->clear_record();
    Lines plan;
    for (const char* l : {"SRCH", "4 4", "17 19", "10 16", "22 34 0.2", "0.1 10"}) plan = type(l);
    EXPECT_EQ(win().prompt, "Proceed with Search (Y/N):");
    // The SMC9300 counts to the next tenth of a second above the time asked
    // for: 0.1 s becomes 0.2 s, and the plan says so.  The SMC9000 counts
    // 0.1 s as asked.  The scans count the time the plan reports.
    const bool raised = family() == SMC9300;
    EXPECT_EQ(has(plan, "     Count time has been increased to the minimum allowed by the controller"), raised);
    EXPECT_TRUE(has(plan, std::string("        with a step size of  0.20 deg and ") + (raised ? "0.2" : "0.1") +
                              " secs/step"));
    const Lines out = type("Y");
    EXPECT_TRUE(ended());
    EXPECT_EQ(fatal, 0);
    EXPECT_EQ(errors(), Lines{});

    // (3 0 -1) stands at 2theta 17.85, chi 13.5, phi 27.9: the grid points
    // near it (2theta 17.0 and 18.1, one chi step away) see it at its phi.
    int seen = 0;
    for (const auto& l : out) {
        float cps = 0, width = 0, tth = 0, om = 0, chi = 0, phi = 0;
        if (std::sscanf(l.c_str(), " Max of%f cps, width =%f at: %f%f%f%f", &cps, &width, &tth, &om, &chi, &phi) != 6)
            continue;
        EXPECT_NEAR(phi, 27.93f, 0.6f) << l;
        EXPECT_NEAR(chi, 13.51f, 5.0f) << l;
        EXPECT_GT(cps, 50.0f) << l;
        ++seen;
    }
    EXPECT_GT(seen, 0);

    // The slits first, then the scans as programs of the controller with
    // their counts fetched, the shutter closed at the end and the circles
    // driven back to zero.
    const Lines got = sim->received();
    const auto at = [&](const std::string& s) { return std::find(got.begin(), got.end(), s) - got.begin(); };
    EXPECT_EQ(targets(5).front(), 4.0);
    EXPECT_EQ(targets(6).front(), 4.0);
    EXPECT_LT(at("IO1;"), static_cast<long>(got.size()));
    EXPECT_GE(count_prefix(got, "?CNT;"), 4u);
    EXPECT_EQ(count_prefix(got, "CNT"), count_prefix(got, raised ? "CNT0.2;" : "CNT0.1;"));
    EXPECT_GE(count_prefix(got, "CNT"), 4u);
    EXPECT_LT(at("IO1;"), static_cast<long>(std::find(got.rbegin(), got.rend(), "IO0;").base() - got.begin()));
    EXPECT_FALSE(sim->model().shutter_open());
    EXPECT_NEAR(sim_angle(1), 0.0, 1.5e-3);
    EXPECT_NEAR(sim_angle(4), 0.0, 1.5e-3);
    EXPECT_EQ(sim->violations(), Lines{});
}

TEST_P(SmcProcedures, StepVisitsEveryPositionAndDwells) {
    start_with_crystal();
    EXPECT_TRUE(type("GOTO 20 0 0 0").empty());
    type("STEP");
    type("3");
    type("10 11 0.25");
    EXPECT_EQ(win().prompt, "ENTER COUNT TIME PER STEP (MINUTES):");
    sim->clear_record();
    const int64_t t0 = clock.now_ms();
    const Lines out = type("1");
    EXPECT_TRUE(ended());
    EXPECT_EQ(fatal, 0);
    EXPECT_EQ(targets(3), (std::vector<double>{10.0, 10.25, 10.5, 10.75, 11.0}));
    EXPECT_NEAR(sim_angle(3), 11.0, 1.5e-3);
    // A dwell of a minute at each position, and no second one: the drive to
    // a position is waited for at the drive's pace on the simulated clock
    // while the simulator moves in real time, so it may take a few seconds.
    EXPECT_GE(clock.now_ms() - t0, 5 * 60000);
    EXPECT_LT(clock.now_ms() - t0, 5 * (60000 + 5000));
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(count_prefix(out, "   Arrived at angles"), 5u);
    EXPECT_EQ(count_prefix(out, "   STEP COMPLETED at"), 1u);
    EXPECT_EQ(errors(), Lines{});
    EXPECT_EQ(sim->violations(), Lines{});
}

TEST_P(SmcProcedures, StepServesTheHaltDuringADwell) {
    start_with_crystal();
    EXPECT_TRUE(type("GOTO 20 0 0 0").empty());
    type("STEP");
    type("3");
    type("10 12 1");
    sim->clear_record();
    // The operator halts once the instrument has arrived at 11 and dwells.
    win().halt_when = [this] {
        const Lines c = win().console_texts();
        return !c.empty() && c.back().rfind("   Arrived at angles", 0) == 0 && c.back().find(" 11.000 ") != std::string::npos;
    };
    type("1");
    EXPECT_TRUE(ended());
    EXPECT_EQ(fatal, 1);
    EXPECT_EQ(errors(), Lines{"Diffractometer halted by user"});
    EXPECT_EQ(targets(3), (std::vector<double>{10.0, 11.0}));
    EXPECT_TRUE(has(sim->received(), "Q;"));
    EXPECT_NEAR(sim_angle(3), 11.0, 1.5e-3);
    EXPECT_EQ(win().timer_callback, 0);
    EXPECT_EQ(sim->violations(), Lines{});
}

const auto BOTH = ::testing::Combine(::testing::Values(SMC9000, SMC9300), ::testing::Values(TERMIOS, ASIO));
INSTANTIATE_TEST_SUITE_P(BothControllersBothBackEnds, SmcProcedures, BOTH, param_name);

}  // namespace
