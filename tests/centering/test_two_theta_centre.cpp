// Where the centering puts 2theta, over the detector acceptances of a real
// instrument: Gaussian, flat-topped (a slit wider than the beam) and
// pseudo-Voigt (half Lorentzian), from 0.2 to 1.1 degree wide, on a weak and
// a strong reflection, from a start on the peak and one 0.3 degree off, with
// 2theta zero errors of -0.10 to +0.10 and the example profiles' centering
// parameters.  The two-sided centering measures each side's 2theta and the
// zero from them; the eight-position centering the zero from eight settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "centering/CENTER.h"
#include "centering/Zref_Commands.h"
#include "centering_fixture.h"
#include "orientation/UBCALCS.h"
#include "sim/peak_shapes.h"

using namespace kelvor;
using kelvor::test::ScanCall;

namespace {

const sim::Vec3 kHkl{1, 2, 3};   // 2theta about 16 degrees in the bench's crystal

struct Acceptance {
    sim::PeakShape shape;
    double fwhm;
};

class TwoThetaBench : public test::CenteringBench {
protected:
    TwoThetaBench() { test::set_example_centering_parameters(); }

    // The bench's crystal with the one reflection at RATE counts a second at
    // its top, the detector acceptance A, a rocking curve of 0.3 degree and
    // the zero errors.
    void crystal_with(const Acceptance& a, double rate, double zero_tth) {
        sim::CrystalConfig c = config();
        c.reflections = {{kHkl, rate}};
        c.omega_fwhm = 0.3;
        c.tth_fwhm = a.fwhm;
        c.tth_shape.shape = a.shape;
        c.tth_shape.eta = 0.5;
        c.zero_tth = zero_tth;
        c.zero_omega_abs = -0.03;
        c.zero_chi = 0.05;
        configure(c);
    }
};

// The centre of a narrow acceptance is judged only from passes that stand on
// it: on a Gaussian of 0.2 degree the 2theta-alone passes, from the example
// profiles' step of some 0.21 degree (one point above half the maximum),
// go on with finer steps until a pass has at least four points above half
// its highest count, and the passes at that step put 2theta within 0.005 of
// the truth.  The crystal does not turn: the omega motor stands still
// through every pass.
TEST_F(TwoThetaBench, ANarrowAcceptanceIsScannedFinerUntilSampled) {
    crystal_with({sim::PeakShape::gaussian, 0.2}, 20000.0, 0.05);
    const sim::TrueSetting t = truth(kHkl);
    place_near(t, 0.08, 0.0, 0.0);
    std::vector<double> omega_motor;
    before_scan = [&](const std::vector<ScanCall>&) { omega_motor.push_back(model.position(2)); };
    int32_t ierr = -1;
    float width = 0, zero = 0, eta = 0, ratio = 0, chi2 = 0;
    IPREF_t ipref{};
    env.lines_of([&] { CENTER(ierr, 1, width, zero, eta, ratio, chi2, ipref); });
    ASSERT_EQ(ierr, 0);
    EXPECT_NEAR(circles()[0], t.program.tth, 0.005);

    std::vector<size_t> passes;
    for (size_t i = 0; i < scans.size(); ++i)
        if (scans[i].axis == 5) passes.push_back(i);
    ASSERT_GE(passes.size(), 2u);
    const auto above_half = [](const ScanCall& s) {
        const int32_t top = *std::max_element(s.counts.begin(), s.counts.end());
        return std::count_if(s.counts.begin(), s.counts.end(), [top](int32_t c) { return 2 * c > top; });
    };
    const float finest = scans[passes.back()].step;
    EXPECT_NEAR(scans[passes.front()].step, 0.21f, 0.01f);
    EXPECT_LT(finest, 0.2f / 4);
    for (size_t i : passes) {
        SCOPED_TRACE(testing::Message() << "pass at step " << scans[i].step);
        EXPECT_GE(scans[i].step, finest);
        if (scans[i].step == finest)
            EXPECT_GE(above_half(scans[i]), 4);
        else
            EXPECT_LT(above_half(scans[i]), 4);
        EXPECT_NEAR(omega_motor[i], omega_motor[passes.front()], 1e-6);
    }
}

std::string acceptance_name(const testing::TestParamInfo<Acceptance>& p) {
    const char* s = p.param.shape == sim::PeakShape::gaussian    ? "Gaussian"
                    : p.param.shape == sim::PeakShape::flat_top ? "FlatTop"
                                                                 : "PseudoVoigt";
    return std::string(s) + "_" + std::to_string(std::lround(p.param.fwhm * 10)) + "tenths";
}

class TwoThetaCentre : public TwoThetaBench, public testing::WithParamInterface<Acceptance> {
protected:
    // The two-sided centering from the true centre, 2theta moved by D_TTH:
    // the 2theta it settled on at each side (the program's reading), the
    // zero and the true 2theta it derived.
    struct TwoSided {
        int32_t ierr = -1;
        double plus = 0, minus = 0, zero = 0, tth = 0;
        test::Lines console;
    };
    TwoSided two_sided(double d_tth) {
        const sim::TrueSetting t = truth(kHkl);
        place_near(t, d_tth, 0.0, 0.0);
        TwoSided r;
        bool negative = false;
        before_scan = [&](const std::vector<ScanCall>&) {
            const double tth = model.position(1);
            if (!negative && tth < 0) {
                negative = true;
                r.plus = -tth;   // 2theta was driven to minus the positive side's
            }
            if (negative) r.minus = tth;   // the last scan there: the final omega scan
        };
        float width = 0, zero = 0, eta = 0, ratio = 0, chi2 = 0;
        IPREF_t ipref{};
        r.console = env.lines_of([&] { CENTER(r.ierr, 0, width, zero, eta, ratio, chi2, ipref); });
        before_scan = nullptr;
        r.zero = zero;
        r.tth = circles()[0] - zero;
        return r;
    }

    // Whether a centering that starts OFFSETS off the detector's centre (one
    // for each side) must centre the reflection at RATE: where the detector
    // passes at least twice the least rate asked for at each start.  Below
    // that the first scans may see little more than the background and give
    // up, as they should.
    bool must_centre(double rate, std::initializer_list<double> offsets) const {
        for (double d : offsets) {
            sim::Acceptance a;
            a.shape = GetParam().shape;
            a.eta = 0.5;
            if (rate * sim::peak_shape(a, d, GetParam().fwhm) + config().background < 2.0 * CENTCOM.CEN_MIN_RATE)
                return false;
        }
        return true;
    }

    // The eight-position centering from the setting the program calculates
    // (its matrix is the true one): the 2theta zero it derived.
    bool cen8_zero(double& zero) {
        float h[3] = {float(kHkl[0]), float(kHkl[1]), float(kHkl[2])}, v[3], angl[4];
        int32_t code = -1;
        CALPHI(h, v);
        CALCA(v, angl, code);
        EXPECT_EQ(code, 0);
        RESULTS_t results{};
        float phi = 0, counts = 0;
        int32_t nset = 0, ierr = -1;
        env.lines_of([&] { CENTER8(angl, 1, 0, results, phi, nset, counts, ierr); });
        zero = results(4);
        return ierr == 0 && nset == 8;
    }
};

}  // namespace

// Each side's 2theta, the zero and the true 2theta of the two-sided
// centering, and the zero of the eight settings, within 0.01 degree, at 500
// and 20,000 counts a second at the top and from either start.  Where the
// detector, at the start of a side, passes less than twice the least rate
// the centering asks for (the start 0.3 degree off a narrow acceptance, or
// the negative side's start twice the zero off it), the centering may give
// up on what its first scans see; when it goes on, it must be right.
//
// How often ordinary counts are refused (measured over 60 centerings of each
// case): the passes count some 2000 (500 counts a second) to 4000 at the
// top.  The scatter of one side's 2theta is at most 0.0025 degree up to 0.6
// degree wide and 0.003 at 1.1 degree and 20,000 counts a second, so 0.01
// refuses one in a thousand at worst; at 1.1 degree and 500 counts a second
// it is 0.0046, and a side is held to 0.016 there (one in two thousand).
// The scatter of the zero is 0.0025 to 0.0033 at 1.1 degree and 500 counts
// a second (0.01 refuses one in four hundred at worst) and at most 0.002
// elsewhere (one in a hundred thousand); that of the true 2theta is at most
// 0.0018 and that of the eight settings' zero 0.0017.
TEST_P(TwoThetaCentre, EachSideAndTheZeroesWithinAHundredthOfADegree) {
    const double zeroes[] = {-0.10, -0.05, 0.0, 0.05, 0.10};
    int k = static_cast<int>(std::lround(GetParam().fwhm * 10));
    for (double rate : {500.0, 20000.0})
        for (double start : {0.0, 0.3}) {
            const double zero = zeroes[k++ % 5];
            SCOPED_TRACE(testing::Message() << "rate " << rate << " start " << start << " zero " << zero);
            crystal_with(GetParam(), rate, zero);
            const sim::TrueSetting t = truth(kHkl);
            const TwoSided s = two_sided(start);
            if (s.ierr != 0 && !must_centre(rate, {start, 2.0 * zero})) {
                EXPECT_EQ(s.ierr, 1);
                EXPECT_TRUE(std::any_of(s.console.begin(), s.console.end(),
                                        [](const std::string& l) { return l.rfind(" Failure in", 0) == 0; }))
                    << testing::PrintToString(s.console);
            } else {
                ASSERT_EQ(s.ierr, 0) << testing::PrintToString(s.console);
                const double side = GetParam().fwhm > 1.0 && rate < 1000.0 ? 0.016 : 0.01;
                EXPECT_NEAR(s.plus, t.program.tth, side);
                EXPECT_NEAR(s.minus, -t.ideal.tth + zero, side);
                EXPECT_NEAR(s.zero, zero, 0.01);
                EXPECT_NEAR(s.tth, t.ideal.tth, 0.01);
            }
            // Each of the eight settings starts from the calculated setting, the zero off.
            double z8 = 99;
            ASSERT_TRUE(cen8_zero(z8));
            EXPECT_NEAR(z8, zero, 0.01);
        }
}

INSTANTIATE_TEST_SUITE_P(Acceptances, TwoThetaCentre,
                         testing::Values(Acceptance{sim::PeakShape::gaussian, 0.2}, Acceptance{sim::PeakShape::gaussian, 0.4},
                                         Acceptance{sim::PeakShape::gaussian, 0.6}, Acceptance{sim::PeakShape::gaussian, 1.1},
                                         Acceptance{sim::PeakShape::flat_top, 0.2}, Acceptance{sim::PeakShape::flat_top, 0.4},
                                         Acceptance{sim::PeakShape::flat_top, 0.6}, Acceptance{sim::PeakShape::flat_top, 1.1},
                                         Acceptance{sim::PeakShape::pseudo_voigt, 0.2},
                                         Acceptance{sim::PeakShape::pseudo_voigt, 0.4},
                                         Acceptance{sim::PeakShape::pseudo_voigt, 0.6},
                                         Acceptance{sim::PeakShape::pseudo_voigt, 1.1}),
                         acceptance_name);
