// Setting angles and reciprocal vectors: worked examples, an independent
// golden table (numpy and gemmi) over several cells, both modes and every
// combination of rotation senses, and the properties that need no oracle.
#include <cmath>

#include "orientation/UBCALCS.h"
#include "orientation_fixture.h"

using namespace kelvor;
using kelvor::test::OrientationTest;

namespace {

#include "golden_angles.inc"

constexpr float GOLDEN_WAVELENGTH = 0.71073f;

// Difference of two angles in degrees, taken modulo 360.
double angle_diff(double a, double b) {
    double d = std::fmod(a - b, 360.0);
    if (d > 180.0) d -= 360.0;
    if (d < -180.0) d += 360.0;
    return std::fabs(d);
}

class Angles : public OrientationTest {
protected:
    void set_parity(const float (&p)[4]) {
        for (int i = 1; i <= 4; ++i) ANGCOM.PARITY(i) = p[i - 1];
    }
    void use_golden_cell(int n) {
        for (int k = 0; k < 9; ++k) UBCOM.UB.data()[k] = kGoldenCells[n].ub[k];
        WAVECOM.WAVEL1 = GOLDEN_WAVELENGTH;
    }
};

}  // namespace

TEST_F(Angles, ReciprocalVectorOfSetting) {
    WAVECOM.WAVEL1 = 1.5418f;
    float a[4] = {20, 0, 0, 0}, v[3];
    CALCH(a, v);
    EXPECT_NEAR(v[0], 0.225254f, 5e-7f);
    EXPECT_EQ(v[1], 0.0f);
    EXPECT_EQ(v[2], 0.0f);

    // Tiny angles are zeroed in the caller's own array.
    float t[4] = {20, 5.0e-7f, -3.0e-7f, 90};
    CALCH(t, v);
    EXPECT_EQ(t[1], 0.0f);
    EXPECT_EQ(t[2], 0.0f);
    EXPECT_EQ(t[3], 90.0f);

    // The phi sense turns the vector to the other side; a negative 2theta
    // reverses it.
    float p[4] = {20, 0, 0, 90};
    CALCH(p, v);
    EXPECT_NEAR(v[1], 0.225254f, 5e-7f);
    ANGCOM.PARITY(4) = -1.0f;
    CALCH(p, v);
    EXPECT_NEAR(v[1], -0.225254f, 5e-7f);
    float n[4] = {-20, 0, 0, 0};
    CALCH(n, v);
    EXPECT_NEAR(v[0], -0.225254f, 5e-7f);

    // A wavelength that cannot be used gives the zero vector, not infinity.
    WAVECOM.WAVEL1 = 0.0f;
    CALCH(a, v);
    EXPECT_EQ(v[0], 0.0f);
}

TEST_F(Angles, SettingOfVectorWorkedExamples) {
    struct Case {
        int fixed_phi;
        float h[3];
        float expect[4];
    };
    const Case cases[] = {
        {0, {0.1f, 0.1f, 0.1f}, {9.9364f, 0, 35.2644f, 45.0f}},
        {1, {0.1f, 0.1f, 0.0f}, {8.1096f, 45.0f, 0, 0}},
        {0, {2.0f, 0.0f, 0.0f}, {180.0f, 0, 0, 0}},  // sin theta exactly 1 is accepted
    };
    for (const Case& k : cases) {
        DEVCOM.FIXED_PHI_MODE = k.fixed_phi;
        float a[4];
        int32_t ierr = -1;
        CALCA(k.h, a, ierr);
        EXPECT_EQ(ierr, 0);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(a[i], k.expect[i], 1e-3f) << i;
    }
}

TEST_F(Angles, NoSettingExists) {
    struct Case {
        float wavelength;
        float h[3];
    };
    const Case cases[] = {
        {1.0f, {1.0e-7f, 0, 0}},           // too short
        {1.0f, {0, 0, 0}},                 // indices 0 0 0
        {1.0f, {2.5f, 0, 0}},              // sin theta 1.25
        {0.0f, {0.1f, 0, 0}},              // no wavelength
        {-1.0f, {0.1f, 0, 0}},
        {1.0f, {std::nanf(""), 0.1f, 0}},  // not a number
        {1.0f, {INFINITY, 0, 0}},
    };
    // With every circle fixed, a limit test would give 3: it must not run.
    POSCOM.FIXMOTOR(1) = true;
    for (const Case& k : cases) {
        WAVECOM.WAVEL1 = k.wavelength;
        float a[4] = {1, 2, 3, 4};
        int32_t ierr = 0;
        CALCA(k.h, a, ierr);
        EXPECT_EQ(ierr, 1) << k.wavelength << " " << k.h[0];
        for (float x : a) EXPECT_EQ(x, 0.0f);
    }
}

TEST_F(Angles, LimitCodeAndFoldedAnglesComeBackFromCalca) {
    const float h[3] = {-0.1f, 0.1f, -0.1f};  // bisecting: chi -35.26, phi 135
    float a[4];
    int32_t ierr = -1;

    DEVCOM.CHI_RESTRICTED = 1;
    MOTCOM.LIMITS(3, 1) = 0.0f;
    MOTCOM.LIMITS(3, 2) = 360.0f;
    CALCA(h, a, ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_NEAR(a[2], 360.0f - 35.2644f, 1e-3f);  // folded into 0..360

    POSCOM.FIXMOTOR(2) = true;
    CALCA(h, a, ierr);
    EXPECT_EQ(ierr, 3);
    EXPECT_NEAR(a[3], 135.0f, 1e-3f);
}

TEST_F(Angles, SenseOfChiReversesItsSign) {
    const float h[3] = {0.1f, 0.1f, 0.1f};
    float a[4], v[3];
    int32_t ierr = -1;
    ANGCOM.PARITY(3) = -1.0f;
    CALCA(h, a, ierr);
    EXPECT_NEAR(a[2], -35.2644f, 1e-3f);
    CALCH(a, v);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[i], h[i], 1e-6f);
}

TEST_F(Angles, GoldenTableOfCellsModesAndSenses) {
    for (const GoldenSetting& g : kGoldenSettings) {
        SCOPED_TRACE(testing::Message() << kGoldenCells[g.cell].name << " hkl " << g.hkl[0] << " " << g.hkl[1] << " "
                                        << g.hkl[2] << " fixed " << g.fixed_phi << " senses " << g.parity[1]
                                        << g.parity[2] << g.parity[3]);
        use_golden_cell(g.cell);
        set_parity(g.parity);
        DEVCOM.FIXED_PHI_MODE = g.fixed_phi;

        float v[3], a[4], h[3];
        int32_t ierr = -1;
        CALPHI(g.hkl, v);
        CALCA(v, a, ierr);
        EXPECT_EQ(ierr, 0);
        EXPECT_NEAR(a[0], g.tth_gemmi, 2e-4);
        EXPECT_LT(angle_diff(a[1], g.omega), 2e-4);
        EXPECT_LT(angle_diff(a[2], g.chi), 2e-4);
        EXPECT_LT(angle_diff(a[3], g.phi), 2e-4);

        // Back to the indices from the setting alone.
        HCALC(a, h);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(h[i], g.hkl[i], 2e-5 * (1 + std::fabs(g.hkl[i])));
    }
}

TEST_F(Angles, PsiRotationWorkedExample) {
    // Bisecting settings of four reflections of a triclinic crystal (all
    // senses +1), each turned by psi about its scattering vector.
    struct Case {
        float setting[4];
        float psi;
        float expect[3];  // omega, chi, phi
    };
    const float s1[4] = {20.0402f, 0, 77.4182f, 18.9723f}, s2[4] = {17.2311f, 0, 16.3417f, 2.8162f},
                s3[4] = {23.0803f, 0, -3.1106f, -133.8877f}, s4[4] = {18.3028f, 0, 45.4242f, -66.6441f};
    const Case cases[] = {
        {{s1[0], s1[1], s1[2], s1[3]}, 30, {-6.3677f, 79.1260f, 49.5790f}},
        {{s1[0], s1[1], s1[2], s1[3]}, -45, {8.9685f, 81.1394f, -26.7240f}},
        {{s1[0], s1[1], s1[2], s1[3]}, 90, {-12.5818f, 90.0f, 108.9723f}},
        {{s2[0], s2[1], s2[2], s2[3]}, 30, {-59.6117f, 33.7944f, 66.8344f}},
        {{s2[0], s2[1], s2[2], s2[3]}, -45, {67.4780f, 47.2703f, -71.4690f}},
        {{s2[0], s2[1], s2[2], s2[3]}, 90, {-73.6583f, 90.0f, 92.8162f}},
        {{s3[0], s3[1], s3[2], s3[3]}, 30, {83.7970f, -30.1459f, 141.4816f}},
        {{s3[0], s3[1], s3[2], s3[3]}, -45, {-85.6053f, -45.0844f, -46.9937f}},
        {{s3[0], s3[1], s3[2], s3[3]}, 90, {86.8894f, -90.0f, 136.1123f}},
        {{s4[0], s4[1], s4[2], s4[3]}, 30, {-26.2272f, 52.5678f, -27.6187f}},
        {{s4[0], s4[1], s4[2], s4[3]}, -45, {34.8655f, 60.2455f, -121.1810f}},
        {{s4[0], s4[1], s4[2], s4[3]}, 90, {-44.5758f, 90.0f, 23.3559f}},
    };
    for (const Case& k : cases) {
        float a[4] = {k.setting[0], k.setting[1], k.setting[2], k.setting[3]}, r[9];
        int32_t ierr = -1;
        PSIMAT(a, r);
        PSIANG(r, k.psi, a, ierr);
        EXPECT_EQ(ierr, 0);
        EXPECT_EQ(a[0], k.setting[0]);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i + 1], k.expect[i], 3e-4f) << k.setting[3] << " psi " << k.psi;
    }
}

TEST_F(Angles, PsiZeroGivesTheSettingBackFolded) {
    struct Case {
        float in[3], out[3];
    };
    const Case cases[] = {
        {{10, -50, 100}, {10, -50, 100}},
        {{120, 30, 40}, {-60, -30, -140}},  // omega brought within plus or minus 90
    };
    for (const Case& k : cases) {
        float a[4] = {33.0f, k.in[0], k.in[1], k.in[2]}, r[9];
        int32_t ierr = -1;
        PSIMAT(a, r);
        PSIANG(r, 0.0f, a, ierr);
        EXPECT_EQ(a[0], 33.0f);  // 2theta left as the caller set it
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i + 1], k.out[i], 2e-4f) << i;
    }
}

TEST_F(Angles, PsiSeriesKeepsTheReflectionInDiffraction) {
    // For every cell, reflection and sense combination, each psi of a full
    // turn gives a setting whose vector is the reflection's and whose
    // rotation matrix is the psi rotation applied to the start matrix.
    for (const GoldenSetting& g : kGoldenSettings) {
        if (g.fixed_phi) continue;
        use_golden_cell(g.cell);
        set_parity(g.parity);
        float v[3], start[4], r[9];
        int32_t ierr = -1;
        CALPHI(g.hkl, v);
        CALCA(v, start, ierr);
        PSIMAT(start, r);
        for (int psi = -180; psi < 180; psi += 15) {
            float a[4] = {start[0], 0, 0, 0}, h[3], rr[9];
            PSIANG(r, static_cast<float>(psi), a, ierr);
            ASSERT_EQ(ierr, 0);
            EXPECT_LE(std::fabs(a[1]), 90.0f);
            HCALC(a, h);
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(h[i], g.hkl[i], 1e-4 * (1 + std::fabs(g.hkl[i]))) << psi;

            const float c = std::cos(psi / 57.29578f), s = std::sin(psi / 57.29578f);
            PSIMAT(a, rr);
            for (int j = 0; j < 3; ++j) {
                EXPECT_NEAR(rr[0 + 3 * j], r[0 + 3 * j], 2e-5f);
                EXPECT_NEAR(rr[1 + 3 * j], c * r[1 + 3 * j] + s * r[2 + 3 * j], 2e-5f) << psi;
                EXPECT_NEAR(rr[2 + 3 * j], -s * r[1 + 3 * j] + c * r[2 + 3 * j], 2e-5f) << psi;
            }
        }
    }
}

TEST_F(Angles, PsiAtChiZeroOrHalfTurnKeepsTheDirection) {
    // Chi 0 or 180 fixes only omega plus or minus phi: the result has omega 0
    // and a phi that keeps the scattering vector where it was.
    for (float chi : {0.0f, 180.0f})
        for (float p2 : {1.0f, -1.0f})
            for (float p3 : {1.0f, -1.0f})
                for (float p4 : {1.0f, -1.0f}) {
                    ANGCOM.PARITY(2) = p2;
                    ANGCOM.PARITY(3) = p3;
                    ANGCOM.PARITY(4) = p4;
                    float a[4] = {20, 30, chi, 0}, r[9], rr[9];
                    int32_t ierr = -1;
                    PSIMAT(a, r);
                    PSIANG(r, 0.0f, a, ierr);
                    EXPECT_EQ(a[1], 0.0f);
                    EXPECT_NEAR(std::fabs(a[2]), chi, 1e-3f);
                    PSIMAT(a, rr);
                    for (int j = 0; j < 3; ++j)
                        EXPECT_NEAR(rr[3 * j], r[3 * j], 1e-6f) << chi << p2 << p3 << p4;
                }

    // Rounding past 1 in R(3,3) still gives chi 0, not NaN.
    float r[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1.000001f};
    float a[4] = {20, 5, 5, 5};
    int32_t ierr = -1;
    ANGCOM.PARITY.fill(1.0f);
    PSIANG(r, 0.0f, a, ierr);
    EXPECT_EQ(a[2], 0.0f);
    EXPECT_EQ(a[3], 0.0f);
}

TEST_F(Angles, SignFunction) {
    EXPECT_EQ(SGN(1.0e-4f), -1.0f);
    EXPECT_EQ(SGN(1.1e-4f), 1.0f);
    EXPECT_EQ(SGN(0.0f), -1.0f);
    EXPECT_EQ(SGN(-5.0f), -1.0f);
}

TEST_F(Angles, PsiSeriesThroughChiZeroAndHalfTurnKeepsTheDiffractionCondition) {
    // (1,2,0) of a diagonal matrix lies in the equatorial plane: its
    // bisecting setting has chi 0, and psi turns it through chi 0 near psi
    // 0 and through chi 180 near psi 180.  Each setting of the series must
    // put the reflection's vector along the diffraction vector; only chi
    // exactly 0 or 180 may take the special case.
    UBCOM.UB.fill(0.0f);
    UBCOM.UB(1, 1) = 0.1f;
    UBCOM.UB(2, 2) = 0.12f;
    UBCOM.UB(3, 3) = 0.09f;
    WAVECOM.WAVEL1 = 0.71073f;
    const float hkl[3] = {1, 2, 0};
    float v[3];
    CALPHI(hkl, v);
    const float vl = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (float p2 : {1.0f, -1.0f})
        for (float p3 : {1.0f, -1.0f})
            for (float p4 : {1.0f, -1.0f}) {
                ANGCOM.PARITY(2) = p2;
                ANGCOM.PARITY(3) = p3;
                ANGCOM.PARITY(4) = p4;
                float start[4], r[9];
                int32_t ierr = -1;
                CALCA(v, start, ierr);
                ASSERT_EQ(ierr, 0);
                PSIMAT(start, r);
                double worst = 0.0;
                for (double centre : {0.0, 180.0, -180.0})
                    for (int k = -60; k <= 60; ++k) {
                        const float psi = static_cast<float>(centre + 0.0038 * k);
                        float a[4] = {start[0], 0, 0, 0}, rr[9];
                        PSIANG(r, psi, a, ierr);
                        PSIMAT(a, rr);
                        // Row 1 of the setting's matrix is the diffraction
                        // direction in the phi frame.
                        const double c = (rr[0] * v[0] + rr[3] * v[1] + rr[6] * v[2]) / vl;
                        worst = std::max(worst, std::acos(std::min(1.0, c)) * 57.29578);
                    }
                EXPECT_LT(worst, 0.002) << "senses " << p2 << p3 << p4;
            }
    // The worked case: psi -0.114 turns to the setting (90, 0.114, -22.62),
    // not to (0, 0.1136, 67.38), which misses the condition by 0.114 degrees.
    ANGCOM.PARITY.fill(1.0f);
    float start[4], r[9];
    int32_t ierr = -1;
    CALCA(v, start, ierr);
    PSIMAT(start, r);
    float a[4] = {start[0], 0, 0, 0};
    PSIANG(r, -0.114f, a, ierr);
    EXPECT_NEAR(a[1], 90.0f, 1e-3f);
    EXPECT_NEAR(a[2], 0.114f, 1e-4f);
    EXPECT_NEAR(a[3], -22.62f, 1e-2f);
}
