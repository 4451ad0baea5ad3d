// Centering commands in real mode against the SMC9300 simulator through both
// serial back ends, the cubic crystal behind its counter: CNTR centres a
// reflection, PROF profiles it, and ZREF centres the eight settings of a
// one-entry list and parks.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

#include "instrument/Drive_positions.h"
#include "smc_crystal_fixture.h"
#include "support/console_values.h"

using namespace kelvor;
using namespace kelvor::test;

namespace {

const sim::Vec3 HKL{1, 1, 2};

class SmcCentering : public SmcWithCrystal {
protected:
    // 2theta reaches the negative side (down to -110) for the two-sided and
    // the eight-position centring; an experiment file to save into.
    void SetUp() override {
        std::ifstream in(profile_path());
        std::ostringstream text;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("MOTOR1", 0) == 0) {
                const size_t at = line.find("     -10.0");
                ASSERT_NE(at, std::string::npos);
                line.replace(at, 10, "    -110.0");
            }
            text << line << "\n";
        }
        in.close();
        std::ofstream(profile_path()) << text.str();
        restart_simulator();
        FILECOM.MATFILE_OPEN = 1;
        std::ofstream(env.tmp().path() / "test.mat") << "stale\n";
        start_with_crystal();
        LOGCOM.LOG_PKPROF = 1;
        sim->clear_record();
    }

    sim::TrueSetting truth(int n = 1) const { return crystal->true_settings(HKL).at(static_cast<size_t>(n - 1)); }

    // The motors a little off setting 1 of the reflection.
    void place_near(double d_tth, double d_omega, double d_chi) {
        sim::Angles p = truth().program;
        p.tth += d_tth;
        p.omega += d_omega;
        p.chi += d_chi;
        const sim::Motors m = crystal->to_motors(p, 1.0);
        sim->model().place(1, m.tth);
        sim->model().place(2, m.omega);
        sim->model().place(3, m.chi);
        sim->model().place(4, m.phi);
        invalidate_position_cache();
    }

    Lines dialogue(std::initializer_list<const char*> lines) {
        Lines all;
        for (const char* l : lines) {
            const Lines o = type(l);
            all.insert(all.end(), o.begin(), o.end());
            EXPECT_EQ(fatal, 0) << "after '" << l << "'";
        }
        EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
        return all;
    }

    void expect_clean() {
        EXPECT_EQ(errors(), Lines{});
        EXPECT_FALSE(sim->model().shutter_open());
        EXPECT_EQ(sim->violations(), Lines{});
    }
};

TEST_P(SmcCentering, CntrCentresTheReflectionOnBothSides) {
    place_near(0.1, 0.1, 0.5);
    const Lines out = dialogue({"CNTR", "n"});
    // The two-sided centre: the true setting, the zero of 2theta none.
    const std::vector<double> a = values_after(out, " Angles: ");
    ASSERT_EQ(a.size(), 5u);
    const sim::TrueSetting t = truth();
    EXPECT_NEAR(a[0], t.program.tth, 0.01);
    EXPECT_NEAR(a[1], t.program.omega, 0.01);
    EXPECT_NEAR(a[2], t.program.chi, 0.05);
    EXPECT_NEAR(a[3], t.program.phi, 0.01);
    EXPECT_NEAR(a[4], 2005.0, 100.0);
    const std::vector<double> zero = values_after(out, "   Zero: ");
    ASSERT_FALSE(zero.empty());
    EXPECT_NEAR(zero[0], 0.0, 0.03);
    const std::vector<double> h = values_after(out, " Calculated indices: ");
    ASSERT_EQ(h.size(), 3u);
    for (size_t j = 0; j < 3; ++j) EXPECT_NEAR(h[j], HKL[j], 0.01);
    EXPECT_EQ(LISTCOM.NREFLN, 0);   // answered no
    // The motors stay at the centre.
    EXPECT_NEAR(sim_angle(1), a[0] + zero[0], 0.002);
    EXPECT_NEAR(sim_angle(3), a[2], 0.002);
    expect_clean();
}

TEST_P(SmcCentering, ProfWritesThePeakProfile) {
    place_near(0.0, 0.0, 0.0);
    dialogue({"PROF", "2", "21", "0.05", "0.2"});
    const Lines file = env.file_lines("pkprof.dat");
    ASSERT_EQ(file.size(), 4u + 21u);
    EXPECT_EQ(file[0], "  PEAK PROFILE IN  OMEGA");
    // The rates peak at the reflection's omega, far above the background.
    std::vector<double> x(21), r(21);
    for (size_t i = 0; i < 21; ++i)
        ASSERT_EQ(std::sscanf(file[i + 4].c_str(), "%lf %lf", &x[i], &r[i]), 2) << file[i + 4];
    EXPECT_NEAR(x.front(), truth().program.omega - 0.5, 0.002);
    EXPECT_NEAR(x.back(), truth().program.omega + 0.5, 0.002);
    const double top = *std::max_element(r.begin(), r.end());
    EXPECT_GT(top, 1500.0);
    EXPECT_LT(std::max(r.front(), r.back()), top / 20);
    double sum = 0, weighted = 0;
    for (size_t i = 0; i < 21; ++i)
        if (r[i] > top / 2) sum += r[i], weighted += r[i] * x[i];
    EXPECT_NEAR(weighted / sum, truth().program.omega, 0.02);
    // Omega back where it was.
    EXPECT_NEAR(sim_angle(2), truth().program.omega, 0.002);
    expect_clean();
}

TEST_P(SmcCentering, ZrefCentresTheEightSettingsAndParks) {
    LISTCOM.NREFLN = 1;
    put_list_entry(1, static_cast<float>(HKL[0]), static_cast<float>(HKL[1]), static_cast<float>(HKL[2]), 0, 0, 0, 0,
                   0, 1, 7);
    // At the calculated settings, in list order, stopping at a failure.
    const Lines out = dialogue({"ZREF", "Y", "C", "", "", ""});

    // One evaluation line per setting, each at one of the eight true centres.
    static const std::regex setting(R"(  ( {0,3}-?\d+\.\d{4}){4} +\d+ +-?\d+\.\d{3} +-?\d+ +-?\d+\.\d{2} +-?\d+\.\d{2})");
    std::vector<sim::Angles> found;
    for (const auto& l : out)
        if (std::regex_match(l, setting)) {
            std::istringstream in(l);
            sim::Angles a;
            in >> a.tth >> a.omega >> a.chi >> a.phi;
            found.push_back(a);
        }
    ASSERT_EQ(found.size(), 8u) << ::testing::PrintToString(out);
    const auto truths = crystal->true_settings(HKL);
    for (size_t k = 0; k < 8; ++k) {
        SCOPED_TRACE(k + 1);
        const auto near = [&](double a, double b, double tol) {
            return std::fabs(std::remainder(a - b, 360.0)) < tol;
        };
        EXPECT_TRUE(std::any_of(truths.begin(), truths.end(), [&](const sim::TrueSetting& t) {
            return near(found[k].tth, t.program.tth, 0.01) && near(found[k].omega, t.program.omega, 0.01) &&
                   near(found[k].chi, t.program.chi, 0.05) && near(found[k].phi, t.program.phi, 0.01);
        }));
    }

    // The evaluation: the true angles, zeroes and offsets of a perfect instrument.
    const std::vector<double> a = values_after(out, "     TRUE ANGLES: ");
    ASSERT_EQ(a.size(), 4u);
    EXPECT_NEAR(a[0], truth().ideal.tth, 0.01);
    EXPECT_NEAR(a[1], truth().ideal.omega, 0.01);
    EXPECT_NEAR(a[2], truth().ideal.chi, 0.05);
    const std::vector<double> z = values_after(out, "          ZEROES: ");
    ASSERT_EQ(z.size(), 3u);
    for (double v : z) EXPECT_NEAR(v, 0.0, 0.01);
    EXPECT_EQ(values_after(out, " CRYSTAL OFFSETS: ").size(), 3u);
    EXPECT_TRUE(has(out, " Successes so far:  1, Fails:  0"));
    EXPECT_EQ(LISTCOM.IREF(1), 8);
    EXPECT_NE(env.file_lines("test.mat"), Lines{"stale"});

    // Parked.
    for (int m = 1; m <= 4; ++m) EXPECT_NEAR(sim_angle(m), PARKCOM.PARK_POS(m), 0.002) << m;
    expect_clean();
}

INSTANTIATE_TEST_SUITE_P(Smc9300BothBackEnds, SmcCentering,
                         ::testing::Combine(::testing::Values(SMC9300), ::testing::Values(TERMIOS, ASIO)), param_name);

}  // namespace
