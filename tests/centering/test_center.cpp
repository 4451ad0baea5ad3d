// The centering sequence against a simulated crystal with known centres.
#include <gtest/gtest.h>

#include <cmath>

#include "centering/CENTER.h"
#include "centering_fixture.h"
#include "orientation/steps_and_limits.h"
#include "kit/fortran_format.h"

using namespace kelvor;
using kelvor::test::Lines;
using kelvor::test::ScanCall;

namespace {

class Center : public test::CenteringBench {
protected:
    struct Out {
        int32_t ierr = -1;
        float width = -1, zero = -99, eta = -1, ratio = -1, chi2 = -1;
        IPREF_t ipref{};
        Lines console;
    };
    Out center(int32_t mode) {
        Out o;
        scans.clear();
        o.console = env.lines_of([&] { CENTER(o.ierr, mode, o.width, o.zero, o.eta, o.ratio, o.chi2, o.ipref); });
        return o;
    }

    // Zero errors of the instrument (program angle minus true angle).
    void zeros(double tth, double omega_abs, double chi) {
        sim::CrystalConfig c = config();
        c.zero_tth = tth;
        c.zero_omega_abs = omega_abs;
        c.zero_chi = chi;
        configure(c);
    }

    // Starts where the program would calculate the reflection (the true
    // angles, which know nothing of the zeros), a little off.
    void start_at_calculated(const sim::TrueSetting& t, double d_omega = 0.03, double d_chi = 0.3) {
        place_near(t, t.ideal.tth - t.program.tth, t.ideal.omega - t.program.omega + d_omega,
                   t.ideal.chi - t.program.chi + d_chi);
    }

    void expect_centred(const sim::TrueSetting& t) {
        const auto a = circles();
        EXPECT_NEAR(a[0], t.program.tth, 0.03);
        EXPECT_NEAR(a[1] + a[0] / 2, t.omega_abs, 0.005);
        EXPECT_NEAR(a[2], t.program.chi, 0.05);
    }

    long scans_of_axis(int32_t axis) const {
        return std::count_if(scans.begin(), scans.end(), [axis](const ScanCall& s) { return s.axis == axis; });
    }
    std::vector<int32_t> axes() const {
        std::vector<int32_t> v;
        for (const ScanCall& s : scans) v.push_back(s.axis);
        return v;
    }
};

}  // namespace

TEST_F(Center, OneSidedCentresOnTheTrueSettingOnEitherSideOfTheBeam) {
    zeros(0.05, -0.03, 0.1);
    struct Case {
        sim::Vec3 hkl;
        int setting;
    };
    for (const Case& c : {Case{{1, 2, 3}, 1}, Case{{3, 0, -1}, 1}, Case{{-2, 1, 4}, 2}, Case{{0, 4, 2}, 2}}) {
        SCOPED_TRACE(testing::Message() << c.hkl[0] << c.hkl[1] << c.hkl[2] << " setting " << c.setting);
        const sim::TrueSetting t = truth(c.hkl, c.setting);
        start_at_calculated(t);
        const Out o = center(1);
        ASSERT_EQ(o.ierr, 0);
        EXPECT_TRUE(o.console.empty());
        expect_centred(t);
        EXPECT_TRUE(model.shutter_open());
        EXPECT_NEAR(FITCOM.LAST_FIT_OMEGA, circles()[1], 0.0011);   // within the steps of omega and 2theta
        EXPECT_GT(o.width, 0.3f);
        EXPECT_LT(o.width, 1.0f);
        EXPECT_EQ(o.zero, -99.0f);   // not written by the one-sided form
        // Omega, theta/2theta, 2theta alone, omega, chi, omega, fitted chi,
        // final omega (with edge shifts or a 2theta not yet settled, a scan
        // repeats).
        std::vector<int32_t> seq = axes();
        seq.erase(std::unique(seq.begin(), seq.end()), seq.end());
        EXPECT_EQ(seq, (std::vector<int32_t>{2, 1, 5, 2, 3, 2, 3, 2}));
        EXPECT_EQ(scans.back().npts, CENTCOM.CEN_FINAL_STEPS);
    }
}

TEST_F(Center, ScanWidthsAndTimesFollowTheBraggAngle) {
    CENTCOM.CEN_MAX_TIME = 0.1f;
    for (int setting : {1, 2}) {
        const sim::TrueSetting t = truth({3, 0, -1}, setting);
        place_near(t, 0, 0, 0);
        const Out o = center(setting == 1 ? 1 : 0);
        ASSERT_EQ(o.ierr, 0) << setting;
        const float tan_theta = std::tan(std::fabs(float(t.program.tth)) / 114.592f);
        const float s = (0.28f + 0.1f * tan_theta) / 8.0f;
        float w = 0;
        ASSERT_TRUE(chi_scan_width(float(t.program.tth), 1.0f, w));
        // The first scans, in order: omega s, theta/2theta 2s, 2theta alone
        // 2s for the count time of the fitted scans, omega s/2, chi w/8,
        // omega s/4, the fitted chi scan and the final scan; then at -2theta
        // omega s, theta/2theta, 2theta alone and the final scan.
        struct Expect {
            int32_t axis;
            float step, time;
            int32_t npts;
        };
        std::vector<Expect> want = {{2, R_ANGLE(s, 2), 0.5f, 9},
                                    {1, R_ANGLE(2 * s, 1), 0.5f, 9},
                                    {5, R_ANGLE(2 * s, 1), 0.2f, 9},
                                    {2, R_ANGLE(s / 2, 2), 0.5f, 9},
                                    {3, R_ANGLE(std::round(1000 * w / 8) / 1000, 3), 0.5f, 9},
                                    {2, R_ANGLE((0.28f + 0.1f * tan_theta) / 32, 2), 0.5f, 9},
                                    {3, R_ANGLE(1.25f * w / 11, 3), 0.2f, 11},
                                    {2, 0, 0.1f, 25}};
        if (setting == 2) {
            want.push_back({2, R_ANGLE(s, 2), 0.5f, 9});
            want.push_back({1, R_ANGLE(2 * s, 1), 0.25f, 9});
            want.push_back({5, R_ANGLE(2 * s, 1), 0.25f, 9});
            want.push_back({2, 0, 0.1f, 25});
        }
        std::vector<ScanCall> seen = scans;
        // Edge shifts and widened retries repeat a scan: keep the first of each run.
        seen.erase(std::unique(seen.begin(), seen.end(),
                               [](const ScanCall& a, const ScanCall& b) {
                                   return a.axis == b.axis && a.npts == b.npts &&
                                          (b.step == a.step || std::fabs(b.step - 1.5f * a.step) < 1e-6f);
                               }),
                   seen.end());
        ASSERT_EQ(seen.size(), want.size()) << setting;
        for (size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "setting " << setting << " scan " << i);
            EXPECT_EQ(seen[i].axis, want[i].axis);
            if (want[i].step > 0) {
                EXPECT_NEAR(seen[i].step, want[i].step, 1e-6);
            }
            EXPECT_FLOAT_EQ(seen[i].time, want[i].time);
            EXPECT_EQ(seen[i].npts, want[i].npts);
        }
    }
}

TEST_F(Center, TwoSidedFindsTheTrueTwoThetaAndTheZero) {
    zeros(0.06, -0.03, 0.1);
    for (const sim::Vec3& hkl : {sim::Vec3{1, 2, 3}, sim::Vec3{3, 0, -1}, sim::Vec3{-2, 1, 4}}) {
        SCOPED_TRACE(testing::Message() << hkl[0] << hkl[1] << hkl[2]);
        const sim::TrueSetting t = truth(hkl);
        start_at_calculated(t);
        const Out o = center(0);
        ASSERT_EQ(o.ierr, 0);
        EXPECT_NEAR(o.zero, 0.06, 0.03);
        expect_centred(t);
        EXPECT_TRUE(model.shutter_open());
        // The negative side was measured with the profile fit.
        EXPECT_EQ(scans.back().npts, CENTCOM.CEN_FINAL_STEPS);
        EXPECT_GE(scans_of_axis(1), 2);
    }
}

TEST_F(Center, ParabolaFinalScanWithoutThetaTwoTheta) {
    CENTCOM.FIT_PARABOLA = true;
    CENTCOM.CEN_SKIP_2TH = 1;
    const sim::TrueSetting t = truth({1, 2, 3});
    place_near(t, 0, 0.02, 0.2);
    Out o = center(0);
    ASSERT_EQ(o.ierr, 0);
    EXPECT_EQ(o.width, 0.0f);
    EXPECT_EQ(scans_of_axis(1), 0);
    // The positive side ends with the parabola scan of 0.02 degree steps, the
    // negative side with the profile fit.
    const auto fine = std::find_if(scans.begin(), scans.end(), [](const ScanCall& s) { return s.step == 0.02f; });
    ASSERT_NE(fine, scans.end());
    EXPECT_EQ(fine->npts, 9);
    EXPECT_EQ(scans.back().npts, CENTCOM.CEN_FINAL_STEPS);
    // The nine points of 0.02 degree lie on the flat top of this broad
    // rocking curve: the parabola finds it only roughly.
    const auto a = circles();
    EXPECT_NEAR(a[1] + a[0] / 2, t.omega_abs, 0.03);
    EXPECT_NEAR(a[0], t.program.tth, 0.03);

    // A parabola scan that finds no peak is no centred reflection.
    place_near(t, 0, 0.02, 0.2);
    before_scan = [this](const std::vector<ScanCall>& so_far) {
        if (!so_far.empty() && so_far.back().axis == 3 && so_far.back().npts == 11) {
            sim::CrystalConfig c = config();
            c.reflections.clear();
            c.background = 0.01;
            configure(c);
        }
    };
    o = center(1);
    EXPECT_EQ(o.ierr, 1);
    ASSERT_GE(o.console.size(), 3u);
    EXPECT_EQ(o.console[0], " Failure in Center: peak too weak on final omega scan");
    EXPECT_FALSE(model.shutter_open());
}

// Every failure: what failed (the scan, the fit, or the drive and the limit
// it met), the sequence's message, the motor positions, and the shutter
// closed.  An expected line with "..." in it matches its two ends.
TEST_F(Center, EachFailureSaysWhyAndClosesTheShutter) {
    const sim::TrueSetting t = truth({1, 2, 3});
    struct Case {
        const char* name;
        std::function<void()> arrange;
        int32_t mode;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"weak", [] { CENTCOM.CEN_MIN_RATE = 1e6f; }, 1, {" Failure in Center: peak too weak on initial omega scan"}},
        {"ratio", [] { CENTCOM.CEN_MAXMIN_RATIO = 100.0f; }, 1,
         {" Failure in Center: Max/Min counts too small on initial omega scan"}},
        {"chi points", [] { CENTCOM.CEN_CHI_STEPS = 4; }, 1,
         {" Chi fit failed: too few points", " Failure in Center: Peak fitting failed on final chi scan"}},
        {"final time", [] { CENTCOM.CEN_MAX_TIME = 0.005f; }, 1,
         {" Final omega scan not made: count time below 0.01 s",
          " Failure in Center: peak fitting failed final omega scan"}},
        {"negative side out of the limits", [] { limits(1, -5, 100); }, 0,
         {" Drive of 2theta to  -1...refused: 2theta limits   -5.00  100.00"}},
    };
    const auto matches = [](const std::string& line, const std::string& want) {
        const size_t dots = want.find("...");
        if (dots == std::string::npos) return line == want;
        const std::string head = want.substr(0, dots), tail = want.substr(dots + 3);
        return line.size() >= head.size() + tail.size() && line.rfind(head, 0) == 0 &&
               line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CENTCOM_t saved = CENTCOM;
        const MOTCOM_t saved_motors = MOTCOM;
        c.arrange();
        place_near(t, 0, 0.02, 0.2);
        const Out o = center(c.mode);
        EXPECT_EQ(o.ierr, 1);
        ASSERT_EQ(o.console.size(), c.lines.size() + 2) << testing::PrintToString(o.console);
        for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_TRUE(matches(o.console[i], c.lines[i])) << o.console[i];
        EXPECT_EQ(o.console[c.lines.size()], " MOTOR POSITIONS AFTER FAILURE OF CENTER:");
        Line l;
        for (float v : circles()) l.f(v, 10, 4);
        EXPECT_EQ(o.console.back(), l.str());
        EXPECT_FALSE(model.shutter_open());
        CENTCOM = saved;
        MOTCOM = saved_motors;
    }
}

TEST_F(Center, ScanBeyondTheLimitsEndsTheCentering) {
    const sim::TrueSetting t = truth({1, 2, 3});
    place_near(t, 0, 0, 0);
    const float omega_motor = circles()[1] + circles()[0] / 2;
    limits(2, omega_motor - 0.05f, omega_motor + 0.05f);
    const Out o = center(1);
    EXPECT_EQ(o.ierr, 1);
    ASSERT_GE(o.console.size(), 4u);
    EXPECT_EQ(o.console[o.console.size() - 4], " Centering halted, end of scan of motor 2 out-of-bounds");
    EXPECT_EQ(o.console[o.console.size() - 3], " Failure in Center during initial omega scan");
    EXPECT_FALSE(model.shutter_open());
}

// The mean omega that cannot be driven to leaves the reflection uncentred.
TEST_F(Center, RefusedDriveToTheMeanOmegaIsAFailure) {
    CENTCOM.CEN_SKIP_2TH = 1;
    const sim::TrueSetting t = truth({1, 2, 3});
    place_near(t, 0, 0.02, 0.2);
    before_scan = [this](const std::vector<ScanCall>& so_far) {
        // After the negative side's final scan the next drive of all circles
        // takes 2theta back: then omega's lower limit moves above its target.
        if (so_far.size() < 2 || model.position(1) > 0) return;
        if (so_far.back().npts != 9 || so_far.back().axis != 2) return;
        model.on_operation("move all", [] {
            // 2theta goes back with omega following: the mean omega lies about
            // the final scan's half width below where omega arrives.
            limits(2, DRIVECOM.ABS_XP(2) - 0.3f, 90);
        });
    };
    const Out o = center(0);
    EXPECT_EQ(o.ierr, 1);
    ASSERT_GE(o.console.size(), 3u);
    const std::string& why = o.console[o.console.size() - 3];
    EXPECT_EQ(why.rfind(" Drive of omega to", 0), 0u) << why;
    EXPECT_NE(why.find("refused: omega limits"), std::string::npos) << why;
    EXPECT_EQ(o.console[o.console.size() - 2], " MOTOR POSITIONS AFTER FAILURE OF CENTER:");
    EXPECT_FALSE(model.shutter_open());
}

// A doublet resolved at high 2theta, with the ratio refined: the centred omega
// is the alpha1 peak's.
TEST_F(Center, DoubletIsFittedAtTheAlpha1Position) {
    doublet(0.5);
    CENTCOM.FIT_RATIO_REFINE = 1;
    CENTCOM.FIT_RATIO_MIN2TH = 30.0f;
    CENTCOM.CEN_FINAL_WIDTH(1) = 0.6f;
    sim::CrystalConfig c = config();
    c.omega_fwhm = 0.15;
    c.tth_fwhm = 1.5;   // both components reach the detector
    sim::Vec3 hkl{};
    sim::Angles a{};
    for (int h = 0; h <= 8 && hkl[0] == 0; ++h)
        for (int k = -8; k <= 8; ++k)
            if (crystal.ideal_setting({double(h), double(k), 5}, a) && a.tth > 60 && a.tth < 70) {
                hkl = {double(h), double(k), 5};
                break;
            }
    ASSERT_NE(hkl[0], 0.0);
    c.reflections = {{hkl, 20000.0}};
    configure(c);
    const sim::TrueSetting t = truth(hkl);
    place_near(t, 0, 0.02, 0.2);
    const Out o = center(1);
    ASSERT_EQ(o.ierr, 0);
    expect_centred(t);
    EXPECT_EQ(o.ipref(6), 1);
    EXPECT_NEAR(o.ratio, 0.5, 0.1);
}

TEST_F(Center, SlitCheck) {
    struct Case {
        double slit;
        int32_t motorized;
        int32_t result;
        const char* hint;
    };
    for (const Case& c : {Case{0.05, 1, 1, "     Reset slits with mot"}, Case{0.05, 0, 1, "     Reset slits with ldmt"},
                          Case{0.1, 1, 0, nullptr}}) {
        MOTCOM.SLITS_MOTORIZED = c.motorized;
        if (c.motorized == 1) {
            model.place(5, c.slit);
            invalidate_position_cache();
        } else {
            LDMTR(5, float(c.slit));
        }
        int32_t r = -1;
        const Lines out = env.lines_of([&] { r = CHECK_SLIT5(); });
        EXPECT_EQ(r, c.result) << c.slit;
        if (c.hint) {
            Lines want = warning(" Slit 5 is set to less than 0.1mm. Chi scans in centering will fail.");
            want.push_back(c.hint);
            want.push_back(" ");
            EXPECT_EQ(out, want);
        } else {
            EXPECT_TRUE(out.empty());
        }
    }
}

// A chi peak of FWHM 6 steps of the fitted chi scan that the scans before it
// leave 2 steps off (the highest count of a broad or flat top may lie
// anywhere on it): MINICENTER, as CNTR and CENT run it after the initial
// scans, centres it from either side, Gaussian or flat-topped across the
// plane; so does the whole CENTER from there.  Before, the chi fit refused
// about half of such scans ("centre ... not bracketed by the counts").
TEST_F(Center, ChiPeakTwoStepsOffIsCentred) {
    const sim::Vec3 hkl{1, 2, 3};
    for (sim::PeakShape shape : {sim::PeakShape::gaussian, sim::PeakShape::flat_top})
        for (double side : {-1.0, 1.0})
            for (bool whole : {false, true}) {
                SCOPED_TRACE(testing::Message() << sim::shape_name(shape) << ", chi " << side * 2 << " steps off"
                                                << (whole ? ", CENTER" : ", MINICENTER"));
                const sim::TrueSetting t0 = truth(hkl);
                const double sin_theta = std::sin(std::fabs(t0.ideal.tth) / 114.59156);
                float w = 0.0f;
                ASSERT_TRUE(chi_scan_width(static_cast<float>(t0.program.tth), 1.0f, w));
                const double step = R_ANGLE(std::max(1.25f * w / 11.0f, 0.01f), 3);
                sim::CrystalConfig c = config();
                c.elev_shape = {shape, 0.5};
                c.chi_sigma = 6.0 * step * sin_theta / 2.3548;
                configure(c);
                const sim::TrueSetting t = truth(hkl);
                start_at_calculated(t, 0.03, side * 2.0 * step);
                if (whole) {
                    const Out o = center(1);
                    EXPECT_EQ(o.ierr, 0) << testing::PrintToString(o.console);
                } else {
                    int32_t ierr = -1;
                    float width = 0, eta = 0, ratio = 0, chi2 = 0;
                    IPREF_t ipref{};
                    const Lines out = env.lines_of([&] { MINICENTER(ierr, width, eta, ratio, chi2, ipref); });
                    EXPECT_EQ(ierr, 0) << testing::PrintToString(out);
                }
                expect_centred(t);
            }
}
