// The scans of the centering on their own: the nine-point parabola scan on
// count rates laid out point by point, the chi scan's width, and the final
// omega scan's count time, step, doublet start, limits and logging.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

#include "centering/CENTER.h"
#include "centering/PKLSQ.h"
#include "centering_fixture.h"
#include "orientation/steps_and_limits.h"
#include "instrument/Drive_shutter.h"
#include "kit/fortran_format.h"
#include "sim/peak_shapes.h"
#include "state/MONOCOM.h"

using namespace kelvor;
using kelvor::test::Lines;

namespace {

// Omega scans about the absolute omega 10 (2theta 20, omega 0), the rate a
// function of the distance from there in steps of 0.1 degree.
class NinePoint : public test::CenteringBench {
protected:
    NinePoint() {
        model.place(1, 20.0);
        model.place(2, 10.0);
        model.place(3, 0.0);
        model.place(4, 0.0);
        invalidate_position_cache();
        model.set_noise_free(true);
    }
    void rates(std::function<double(double k)> f) {
        model.set_rate([f](const sim::CounterView& v) { return f((v.motors[1] - 10.0) / 0.1); });
    }
    // Rates of the nine points of a scan about the start, 0 elsewhere.
    void table(const std::vector<double>& r) {
        rates([r](double k) {
            const long i = std::lround(k) + 4;
            return i >= 0 && i < 9 ? r[size_t(i)] : 0.0;
        });
    }
    struct Out {
        float rmax = -1, rmin = -1, width = -7;
        int32_t ipeak = -1, ierr = -1;
        Lines console;
    };
    Out mtstep(float step = 0.1f, float time = 0.5f) {
        Out o;
        o.console = env.lines_of([&] { MTSTEP(2, step, o.rmax, o.rmin, time, o.ipeak, o.ierr, o.width); });
        return o;
    }
    double omega_motor() { return model.position(2); }
};

}  // namespace

TEST_F(NinePoint, ParabolaVertexOfTheLeastSquaresFit) {
    // y = 3 - 0.5 (x - 1.2)^2 has its vertex at 1.2.
    float y[9];
    for (int i = 0; i < 9; ++i) y[i] = 3.0f - 0.5f * (float(i - 4) - 1.2f) * (float(i - 4) - 1.2f);
    float x0 = 0;
    ASSERT_TRUE(parabola_vertex(y, x0));
    EXPECT_NEAR(x0, 1.2f, 1e-4);
    for (int i = 0; i < 9; ++i) y[i] = float((i - 4) * (i - 4));
    EXPECT_FALSE(parabola_vertex(y, x0));
}

// The centre of a 2theta pass, on noise-free rates of the detector
// acceptances of a real instrument, 4 to 6 points to the full width at half
// maximum, wherever the scan stands within half a step of the peak: within
// a twelfth of a step.  A Gaussian through the logarithms is pulled by up to
// 0.15 step on a flat top; where the rates rise to an end of the scan there
// is no centre.
TEST(CrossingCentre, NoPullFromAFlatTopTailsOrTheScansCentre) {
    for (sim::PeakShape shape : {sim::PeakShape::gaussian, sim::PeakShape::flat_top, sim::PeakShape::pseudo_voigt})
        for (double points : {4.0, 5.0, 6.0})
            for (double centre = -0.5; centre <= 0.5; centre += 0.05) {
                SCOPED_TRACE(testing::Message() << sim::shape_name(shape) << ", " << points << " points, centre " << centre);
                sim::Acceptance a;
                a.shape = shape;
                float rates[9];
                for (int i = 0; i < 9; ++i) rates[i] = float(5.0 + 1000.0 * sim::peak_shape(a, i - 4 - centre, points));
                float x0 = 99;
                ASSERT_TRUE(crossing_centre(rates, x0));
                EXPECT_NEAR(x0, centre, 1.0 / 12.0);
            }
    const float rising[9] = {5, 6, 8, 12, 20, 35, 60, 100, 160};
    float x0 = 99;
    EXPECT_FALSE(crossing_centre(rising, x0));
}

TEST_F(NinePoint, SymmetricPeakAndEqualMaxima) {
    table({100, 200, 300, 500, 800, 500, 300, 200, 100});
    Out o = mtstep();
    EXPECT_EQ(o.ierr, 0);
    EXPECT_EQ(o.ipeak, 5);
    EXPECT_FLOAT_EQ(o.rmax, 800);
    EXPECT_FLOAT_EQ(o.rmin, 100);
    EXPECT_NEAR(o.width, 0.3f, 1e-6);   // points 4, 5 and 6 lie above 400
    EXPECT_NEAR(omega_motor(), 10.0, 1e-9);
    EXPECT_EQ(scans.size(), 1u);
    EXPECT_TRUE(model.shutter_open());

    table({100, 200, 400, 800, 600, 800, 400, 200, 100});
    o = mtstep();
    EXPECT_EQ(o.ipeak, 4);   // the first of two equal maxima
}

TEST_F(NinePoint, PeakNearAnEndMovesTheScan) {
    // A peak three steps below the start: found at point 2, the scan moves
    // three steps down and finds it in the middle.
    rates([](double k) { return 1000.0 * std::exp(-(k + 3) * (k + 3) / 2.0); });
    Out o = mtstep();
    EXPECT_EQ(o.ierr, 0);
    ASSERT_EQ(scans.size(), 2u);
    EXPECT_EQ(o.ipeak, 5);
    EXPECT_NEAR(omega_motor(), 9.7, 1e-9);

    // A spike at point 9 moves the scan four steps up.
    scans.clear();
    model.place(2, 10.0);
    invalidate_position_cache();
    table({100, 200, 300, 400, 500, 400, 300, 200, 900});
    o = mtstep();
    ASSERT_GE(scans.size(), 2u);
    EXPECT_EQ(scans[0].counts[8], 450);
    EXPECT_NEAR(scans[1].motor_before, 10.4, 1e-9);
}

TEST_F(NinePoint, FlatScanWalksUntilTheWalkEnds) {
    // Flat everywhere: the first point is the highest, the scan moves four
    // steps down at every pass, until the number of moves runs out.
    rates([](double) { return 500.0; });
    const Out o = mtstep();
    EXPECT_EQ(o.ierr, 2);
    EXPECT_EQ(scans.size(), size_t(MTSTEP_MAX_SHIFTS + 1));
    EXPECT_EQ(o.console, (Lines{" Centering failed in mtstep of motor 2", " No single maximum found in scan"}));
}

TEST_F(NinePoint, NoSingleMaximumWidensTheStepTwiceThenGivesUp) {
    // The highest rate in the middle, but higher rates far out than near:
    // the parabola opens upward at every step width.
    rates([](double k) { return std::fabs(k) < 0.5 ? 900.0 : std::fabs(k) < 2.5 ? 0.0 : 800.0; });
    const Out o = mtstep();
    EXPECT_EQ(o.ierr, 2);
    ASSERT_EQ(scans.size(), 3u);
    EXPECT_NEAR(scans[1].step, 0.15f, 1e-6);
    EXPECT_NEAR(scans[2].step, 0.225f, 1e-6);
    EXPECT_NEAR(scans[1].motor_before, 10.0, 1e-9);   // driven back before each retry
    EXPECT_EQ(o.console, (Lines{" Centering failed in mtstep of motor 2", " No single maximum found in scan"}));
    EXPECT_EQ(o.width, -7.0f);
}

TEST_F(NinePoint, TooWeakReturnsWithoutDrivingAndTinyStepsAreRaised) {
    rates([](double) { return 0.05; });
    Out o = mtstep(0.0001f);
    EXPECT_EQ(o.ierr, 0);
    EXPECT_LT(o.rmax, 0.1f);
    EXPECT_EQ(o.width, -7.0f);
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_FLOAT_EQ(scans[0].step, 0.001f);
    // The scan ends at its last point: nothing drives omega back.
    EXPECT_NEAR(omega_motor(), 10.004, 1e-9);

    // A scan that counted for no time gives no rates at all.
    model.place(2, 10.0);
    invalidate_position_cache();
    o = mtstep(0.1f, 0.0f);
    EXPECT_EQ(o.ierr, 1);
    EXPECT_EQ(o.console, Lines{" Centering halted, no count time in scan of motor 2"});
}

TEST_F(NinePoint, ChiScanWidth) {
    CENTCOM.CEN_CHI_WIDTH = 1.0f;
    float w = 0;
    ASSERT_TRUE(chi_scan_width(30.0f, 1.0f, w));
    EXPECT_NEAR(w, 3.862, 0.001);
    float w2 = 0;
    ASSERT_TRUE(chi_scan_width(-30.0f, 1.0f, w2));
    EXPECT_EQ(w, w2);
    EXPECT_FALSE(chi_scan_width(0.05f, 1.0f, w));   // no width at the direct beam
    EXPECT_FALSE(chi_scan_width(30.0f, -1.0f, w));

    // A nearly closed slit at high 2theta: the chi scan steps 0.01 degree.
    model.place(1, 150.0);
    model.place(5, 0.0001);
    invalidate_position_cache();
    model.set_rate([](const sim::CounterView&) { return 100.0; });
    int32_t ierr = -1;
    float chi = 0;
    CHISTEP(ierr, chi, 0.1f);
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_FLOAT_EQ(scans[0].step, 0.01f);
    EXPECT_EQ(scans[0].npts, CENTCOM.CEN_CHI_STEPS);
}

// A chi peak of sigma 0.74 step, as sharp as the chi scans of strong
// reflections are, on a background of 1.5 counts: fitted where it lies from
// the scan's own start values (a start width of four steps ran away).
TEST_F(NinePoint, ChiScanFitsASharpPeak) {
    CENTCOM.CEN_CHI_WIDTH = 1.0f;   // 2theta 20, slit 1 mm: step 0.654
    const double step = 0.654, centre = 0.2 * step;
    model.set_rate([&](const sim::CounterView& v) {
        const double u = (v.motors[2] - centre) / (0.74 * step);
        return 1.5 + 915.0 * std::exp(-u * u / 2.0);
    });
    int32_t ierr = -1;
    float chi = 0;
    const Lines out = env.lines_of([&] { CHISTEP(ierr, chi, 1.0f); });
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_NEAR(scans[0].step, step, 0.001);
    EXPECT_EQ(ierr, 0) << (out.empty() ? "" : out[0]);
    EXPECT_NEAR(chi, centre, 0.01);
}

// A sharp strong peak between the seventh and eighth of eleven points,
// narrower than a step, whose fit once stopped 1.2 degrees away on a curve
// that missed the counts and now finds no positive height: the chi scan
// fails as for any refused fit, and chi is not moved.
TEST_F(NinePoint, ChiScanRefusesACurveThatMissesTheCounts) {
    CENTCOM.CEN_CHI_WIDTH = 1.0f;   // 2theta 20, slit 1 mm: step 0.654
    const double step = 0.654;
    const std::vector<double> counts = {0, 0, 1, 0, 0, 1, 22466, 20010, 0, 0, 0};
    model.set_rate([&](const sim::CounterView& v) {
        const long i = std::lround(v.motors[2] / step) + 5;
        return i >= 0 && i < 11 ? counts[size_t(i)] : 0.0;
    });
    int32_t ierr = -1;
    float chi = 99;
    const Lines out = env.lines_of([&] { CHISTEP(ierr, chi, 1.0f); });
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_EQ(scans[0].counts, (std::vector<int32_t>{0, 0, 1, 0, 0, 1, 22466, 20010, 0, 0, 0}));
    EXPECT_EQ(ierr, 1);
    EXPECT_EQ(chi, 0.0f);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].rfind(" Chi fit rejected: ", 0), 0u) << out[0];
}

// --- the final omega scan

namespace {

class FinalScan : public test::CenteringBench {
protected:
    struct Out {
        int32_t ierr = 0;
        float omega = -99, time = 0, width = -1, step = 0, eta = -1, ratio = -1, chi2 = -1;
        IPREF_t ipref{};
        Lines console;
    };
    Out omstep(float time, float step, int32_t npts = 25) {
        Out o;
        o.time = time;
        o.step = step;
        scans.clear();
        o.console = env.lines_of(
            [&] { OMSTEP(o.ierr, o.omega, o.time, o.width, o.step, npts, o.eta, o.ratio, o.chi2, o.ipref); });
        return o;
    }
    sim::TrueSetting at_peak(const sim::Vec3& hkl = {3, 0, -1}) {
        const sim::TrueSetting t = truth(hkl);
        place_near(t, 0, 0, 0);
        ONBEAM();   // the sequence has opened it before its final scan
        return t;
    }
};

}  // namespace

TEST_F(FinalScan, FitsThePeakWithTheCountTimeCapped) {
    const sim::TrueSetting t = at_peak();
    CENTCOM.CEN_MAX_TIME = 0.5f;
    FITCOM.LAST_FIT_OMEGA = 99.0f;
    const Out o = omstep(20.0f, 0.05f);
    ASSERT_EQ(o.ierr, 0);
    EXPECT_FLOAT_EQ(o.time, 0.5f);          // the caller's time is capped too
    EXPECT_FLOAT_EQ(scans[0].time, 0.5f);
    EXPECT_NEAR(o.step, 0.05f, 1e-6);
    EXPECT_NEAR(o.omega, t.program.omega, 0.003);
    EXPECT_EQ(FITCOM.LAST_FIT_OMEGA, o.omega);
    EXPECT_NEAR(o.width, 0.6, 0.05);
    EXPECT_EQ(o.ipref, (IPREF_t{{1, 1, 1, 1, 1, 0}}));
    EXPECT_TRUE(o.console.empty());
}

TEST_F(FinalScan, TimeStepAndPointsItCannotScan) {
    at_peak();
    CENTCOM.CEN_MAX_TIME = 0.005f;
    Out o = omstep(1.0f, 0.05f);
    EXPECT_EQ(o.ierr, 1);
    EXPECT_TRUE(scans.empty());

    CENTCOM.CEN_MAX_TIME = 4.0f;
    o = omstep(1.0f, 0.05f, 4);
    EXPECT_EQ(o.ierr, 1);
    EXPECT_TRUE(scans.empty());

    // A step below one motor step of omega scans one motor step.
    MOTCOM.STPDG(2) = 100.0f;
    model.setup_motor(2, {100.0, 20.0});
    o = omstep(0.1f, 0.0001f);
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_FLOAT_EQ(scans[0].step, 0.01f);
}

TEST_F(FinalScan, DoubletScanStartsBetweenTheComponents) {
    WAVECOM.NWAVEL = 2;
    WAVECOM.WAVEL1 = 1.0f;
    WAVECOM.WAVEL2 = 1.01f;
    WAVECOM.WAVRATIO = 0.5f;
    for (float tth : {40.0f, -40.0f}) {
        model.place(1, tth);
        model.place(2, tth / 2 + 0.3);   // omega 0.3 from the bisecting position
        invalidate_position_cache();
        ops();
        omstep(0.1f, 0.05f);
        const Lines moves = only(ops(), "move 2");
        ASSERT_FALSE(moves.empty());
        const double shift = (std::asin(1.01 * std::sin(std::fabs(tth) / 2 / 57.29578)) * 57.29578 - std::fabs(tth) / 2) / 2;
        EXPECT_NEAR(shift, 0.1043, 1e-4);
        const double want = tth / 2 + 0.3 + (tth > 0 ? shift : -shift);
        char text[40];
        std::snprintf(text, sizeof text, "move 2 %.3f", double(R_ANGLE(float(want), 2)));
        EXPECT_EQ(moves[0], text) << tth;
    }
}

TEST_F(FinalScan, ZeroCountsFailAndTheScanIsLoggedAnyway) {
    at_peak();
    LOGCOM.LOG_OMSCANS = 1;
    FITCOM.LAST_FIT_OMEGA = 42.0f;
    model.set_rate([](const sim::CounterView&) { return 0.0; });
    const float entry = circles()[1];
    const Out o = omstep(0.1f, 0.05f);
    EXPECT_EQ(o.ierr, 1);
    EXPECT_EQ(o.omega, entry);
    EXPECT_EQ(FITCOM.LAST_FIT_OMEGA, 42.0f);
    const Lines file = env.file_lines("test_cntr.rfl");
    ASSERT_GT(file.size(), 10u);
    EXPECT_EQ(file[10].substr(0, 1), "R");
}

// The fitted position counts only when it lies inside the scan (and so
// where the omega motor can stand), its half-height points too; a refusal
// says why.
TEST_F(FinalScan, FittedPositionMustLieWithinTheScan) {
    const sim::TrueSetting t = truth({3, 0, -1});
    FITCOM.LAST_FIT_OMEGA = 42.0f;
    // The scan's 25 points of 0.05 end 0.35 above the peak (0.6 wide), at
    // the limit.
    place_near(t, 0, -0.25, 0);
    ONBEAM();
    limits(2, -90, float(model.position(2)) + 0.6f);
    Out o = omstep(0.5f, 0.05f);
    EXPECT_EQ(o.ierr, 0);
    EXPECT_NEAR(o.omega + float(t.program.tth) / 2, t.motors.omega, 0.02);
    EXPECT_EQ(FITCOM.LAST_FIT_OMEGA, o.omega);
    // A peak cut by the scan's end, 0.1 inside it (its centre not bracketed
    // by counts on the far side), or just beyond it (whatever the fit makes
    // of its flank is no peak of the scan): refused, and the line says why.
    limits(2, -90, 90);
    const std::pair<double, const char*> cut[] = {{-0.5, "not bracketed by the counts"}, {-0.7, "outside the scan"}};
    for (const auto& [d_omega, why] : cut) {
        SCOPED_TRACE(why);
        FITCOM.LAST_FIT_OMEGA = 42.0f;
        place_near(t, 0, d_omega, 0);
        ONBEAM();
        o = omstep(0.5f, 0.05f);
        EXPECT_EQ(o.ierr, 1);
        EXPECT_EQ(FITCOM.LAST_FIT_OMEGA, 42.0f);
        ASSERT_EQ(o.console.size(), 1u);
        EXPECT_EQ(o.console[0].rfind(" Omega fit rejected: ", 0), 0u) << o.console[0];
        EXPECT_NE(o.console[0].find(why), std::string::npos) << o.console[0];
    }
}

TEST_F(FinalScan, RatioRefinedOnlyWithTwoWavelengthsAboveItsTwoTheta) {
    at_peak();
    CENTCOM.FIT_RATIO_REFINE = 1;
    CENTCOM.FIT_RATIO_MIN2TH = 180.0f;
    doublet(0.5);
    Out o = omstep(0.2f, 0.05f);
    EXPECT_EQ(o.ipref(6), 0);
    CENTCOM.FIT_RATIO_MIN2TH = 10.0f;
    WAVECOM.NWAVEL = 1;
    place_near(truth({3, 0, -1}), 0, 0, 0);
    o = omstep(0.2f, 0.05f);
    EXPECT_EQ(o.ipref(6), 0);
    EXPECT_EQ(o.ipref(5), 1);
    CENTCOM.FIT_ETA_REFINE = 0;
    o = omstep(0.2f, 0.05f);
    EXPECT_EQ(o.ipref(5), 0);
}

// One wavelength in use (NWAVEL 1, no ratio) while the second stays stored,
// as the profile's WAVEL line with a count of 1 or SETUP's new alpha1 leaves
// it: the final scan is fitted as one peak.  Above 2theta 95 with Mo the
// alpha2 position of the stored wavelength lies past the end of the example
// profiles' final scan; the fit once carried that empty component and
// refused every such peak as "centre ... not bracketed by the counts" (REF
// on the simulators at 2theta 95-100: 6 of 8 refused).
TEST_F(FinalScan, OneWavelengthIsFittedAsOneWhateverTheSecondHolds) {
    sim::CrystalConfig c = config();
    c.omega_fwhm = 0.25;
    // The first reflection found at 2theta 100 to 110.
    sim::Vec3 hkl{};
    sim::Angles a;
    bool found = false;
    for (int h = -12; h <= 12 && !found; ++h)
        for (int k = -12; k <= 12 && !found; ++k)
            for (int l = -12; l <= 12 && !found; ++l) {
                hkl = {double(h), double(k), double(l)};
                found = crystal.ideal_setting(hkl, a) && a.tth > 100.0 && a.tth < 110.0;
            }
    ASSERT_TRUE(found);
    c.reflections = {{hkl, 20000.0}};
    configure(c);
    limits(1, -120, 120);
    WAVECOM.WAVEL2 = 0.71359f;
    WAVECOM.WAVRATIO = 0.0f;
    const sim::TrueSetting t = truth(hkl);
    const float step = (0.6f + 0.25f * std::tan(float(t.program.tth) / 114.592f)) / 25.0f;
    float delta = 0.0f;
    ASSERT_TRUE(alpha2_offset(WAVECOM.WAVEL1, WAVECOM.WAVEL2, float(t.program.tth), MONOCOM.MONO_SHIFT, delta));
    for (double off : {-0.1, -0.06, -0.03}) {
        SCOPED_TRACE(off);
        ASSERT_GT(delta - off, 12.0 * step);   // alpha2 past the scan's end
        FITCOM.LAST_FIT_OMEGA = 42.0f;
        place_near(t, 0, off, 0);
        ONBEAM();
        const Out o = omstep(0.2f, step);
        EXPECT_EQ(o.ierr, 0) << testing::PrintToString(o.console);
        EXPECT_TRUE(o.console.empty()) << testing::PrintToString(o.console);
        EXPECT_NEAR(o.omega, t.program.omega, 0.005);
        EXPECT_NEAR(o.width, 0.25, 0.03);
    }
}

// An ordinary crystal at high angle: a rocking curve 0.1 degree wide, Mo
// K-alpha, 2theta about 95, the example profiles' final scan (25 points of
// (0.6 + 0.25 tan theta) / 25, some 0.035 degree).  Alpha1 and alpha2 then
// stand 11 steps apart, each 3 steps wide (the detector accepts both): the
// fit starts on the highest count, alpha1's own, and centres it, from
// starts up to two steps off in omega.  Before, most of these scans ended
// "singular" (of 200 seeded scans of such a doublet 7 to 27 % were
// accepted).
TEST_F(FinalScan, ResolvedDoubletAtHighAngleIsCentredOnAlpha1) {
    sim::CrystalConfig c = config();
    c.omega_fwhm = 0.1;
    c.tth_fwhm = 2.0;
    // The first reflection found at 2theta 90 to 98.
    sim::Vec3 hkl{};
    bool found = false;
    for (int h = -12; h <= 12 && !found; ++h)
        for (int k = -12; k <= 12 && !found; ++k)
            for (int l = -12; l <= 12 && !found; ++l) {
                sim::Angles a;
                hkl = {double(h), double(k), double(l)};
                found = crystal.ideal_setting(hkl, a) && a.tth > 90.0 && a.tth < 98.0;
            }
    ASSERT_TRUE(found);
    c.reflections = {{hkl, 20000.0}};
    configure(c);
    doublet(0.5);
    CENTCOM.CEN_FINAL_WIDTH(1) = 0.6f;
    const sim::TrueSetting t = truth(hkl);
    const float step = (0.6f + 0.25f * std::tan(float(t.program.tth) / 114.592f)) / 25.0f;
    for (double off : {-0.07, -0.03, 0.0, 0.02, 0.06}) {
        SCOPED_TRACE(off);
        FITCOM.LAST_FIT_OMEGA = 42.0f;
        place_near(t, 0, off, 0);
        ONBEAM();
        const Out o = omstep(0.2f, step);
        EXPECT_EQ(o.ierr, 0) << testing::PrintToString(o.console);
        EXPECT_NEAR(o.omega, t.program.omega, 0.005);
        EXPECT_NEAR(o.width, 0.1, 0.02);
    }
}
