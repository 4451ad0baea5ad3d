// The report of an eight-position centring: averages and offsets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "centering/Zref_Commands.h"
#include "centering/Zref_averages.h"
#include "kit/fortran_format.h"
#include "support/test_env.h"

using namespace kelvor;

namespace {

using Lines = std::vector<std::string>;

// The sums of the given settings' rate, width, goodness of fit and eta.
Arr1<float, 8> sums(const std::vector<std::array<float, 4>>& settings) {
    Arr1<float, 8> x;
    for (const auto& s : settings)
        for (int q = 1; q <= 4; ++q) {
            x(q) += s[q - 1];
            x(q + 4) += s[q - 1] * s[q - 1];
        }
    return x;
}

std::string blanks(int n) { return std::string(static_cast<size_t>(n), ' '); }

}  // namespace

TEST(ZrefReport, AveragesOfTwoSettings) {
    test::Env env;
    // A mean rate of 345.9 shows as 345; equal widths give a deviation of 0;
    // goodness of fit 0 has a relative deviation of 0, not a division by 0.
    Arr1<float, 8> x = sums({{340.0f, 0.25f, 0.0f, 0.4f}, {351.8f, 0.25f, 0.0f, 0.6f}});
    const Lines lines = env.lines_of([&] { GET_ZREF_AVERAGES(x, 2); });
    const Lines expected = {
        " ",
        blanks(29) + "Averages:" + "       345" + " 0.250" + "     0" + "  0.50",
        blanks(32) + "Esd's:" + "         8" + " 0.000" + "     0" + "  0.14",
        blanks(26) + "ESD/Average:" + "     0.024" + " 0.000" + " 0.000" + "  0.28",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_NEAR(x(1), 345.9f, 1e-3);
    EXPECT_NEAR(x(4), 0.5f, 1e-6);
    EXPECT_EQ(x(6), 0.0f);
    EXPECT_EQ(x(7), 0.0f);
    EXPECT_NEAR(x(8), 0.1414214f / 0.5f, 1e-4);
}

TEST(ZrefReport, AveragesNeedTwoSettings) {
    test::Env env;
    for (int32_t n : {0, 1}) {
        Arr1<float, 8> x = sums({{345.9f, 0.25f, 3.0f, 0.4f}});
        const Arr1<float, 8> before = x;
        EXPECT_TRUE(env.lines_of([&] { GET_ZREF_AVERAGES(x, n); }).empty());
        EXPECT_EQ(x, before);
    }
}

TEST(ZrefReport, OffsetsOrTheCodesText) {
    test::Env env;
    RESULTS_t r;
    const float v[10] = {20.0001f, -3.25f, 140.5f, 0.1f, -0.05f, 0.2f, 0.012f, -0.034f, 0.05f, -0.02f};
    for (int k = 1; k <= 10; ++k) r(k) = v[k - 1];
    auto fields = [](std::string label, std::initializer_list<float> vals) {
        Line l(label);
        for (float f : vals) l.f(f, 10, 4);
        return l.str();
    };
    const std::string angles = fields("     TRUE ANGLES: ", {20.0001f, -3.25f, 140.5f, -80.0f});
    const std::string zeroes = fields("          ZEROES: ", {0.1f, -0.05f, 0.2f});
    EXPECT_EQ(angles, "     TRUE ANGLES:    20.0001   -3.2500  140.5000  -80.0000");

    EXPECT_EQ(env.lines_of([&] { WRITE_OFFSETS(0, r, -80.0f, 8); }),
              (Lines{" ", angles, zeroes, fields(" CRYSTAL OFFSETS: ", {0.012f, -0.034f, 0.05f}),
                     fields("         DELTA-H: ", {-0.02f}), " "}));
    for (int32_t nset : {4, 2})
        EXPECT_EQ(env.lines_of([&] { WRITE_OFFSETS(0, r, -80.0f, nset); }), (Lines{" ", angles, zeroes, " "}));
    EXPECT_EQ(env.lines_of([&] { WRITE_OFFSETS(0, r, -80.0f, 8, false); }),
              (Lines{" ", angles, zeroes,
                     " CRYSTAL OFFSETS: NOT CALCULATED, THE GONIOMETER DISTANCES ARE NOT POSITIVE", " "}));

    const std::pair<int32_t, const char*> codes[] = {
        {-1, "  CALC_OFFSETS SAYS ANGLES AND OFFSETS CANNOT BE CALCULATED"},
        {1, "  CALC_OFFSETS SAYS SIGNS OF 2TH INCORRECT"},
        {2, "  CALC_OFFSETS SAYS SIGNS OF OM INCORRECT"},
        {3, "  CALC_OFFSETS SAYS VALUES OF CHI INCORRECT"},
        {4, "  CALC_OFFSETS SAYS VALUES OF PHI INCORRECT"},
        {30, "  CALC_OFFSETS SAYS SETS OF CHI INCORRECT"},
        {5, "  CALC_OFFSETS SAYS UNKNOWN ERROR"},
    };
    for (const auto& [code, text] : codes)
        EXPECT_EQ(env.lines_of([&] { WRITE_OFFSETS(code, r, -80.0f, 8); }), (Lines{" ", text, " "})) << code;
}

// Each set of settings that the offset calculation evaluates, with the
// zeroes it cannot give: their fields stay blank and the line names them.
TEST(ZrefReport, ZeroesTheSettingsCannotGiveAreNamedNotDetermined) {
    test::Env env;
    RESULTS_t r;
    r(4) = 0.1f;
    r(5) = -0.05f;
    r(6) = 0.2f;
    struct Case {
        std::vector<int> settings;
        std::string zeroes;
    };
    const Case cases[] = {
        {{1, 2, 3, 4, 5, 6, 7, 8}, "          ZEROES:     0.1000   -0.0500    0.2000"},
        {{1, 2, 3, 4}, "          ZEROES:     0.1000   -0.0500            NOT DETERMINED: CHI"},
        {{1, 2, 7, 8}, "          ZEROES:     0.1000              0.2000  NOT DETERMINED: OMEGA"},
        {{1, 4, 5, 8}, "          ZEROES:                         0.2000  NOT DETERMINED: 2THETA, OMEGA"},
        {{5, 6}, "          ZEROES:     0.1000                      NOT DETERMINED: OMEGA, CHI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zeroes);
        ZrefFlags iset;
        for (int s : c.settings) iset(s) = 1;
        const Lines lines = env.lines_of(
            [&] { WRITE_OFFSETS(0, r, 10.0f, static_cast<int32_t>(c.settings.size()), true, false, zeroes_given(iset)); });
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[2], c.zeroes);
        EXPECT_LE(lines[2].size(), 80u);
    }
}

// The averages over reflections that each say NOT DETERMINED for a zero
// (the P4, whose settings give 2theta and chi zeroes but no omega zero)
// say it too, where a 0.000 would stand for a zero nobody measured; a zero
// that one reflection gave is its mean.  With no reflection of eight
// settings delta-H and the crystal offsets are not determined either.
TEST(ZrefReport, AveragesNameWhatNoReflectionGave) {
    test::Env env;
    const auto averaged = [&](const std::vector<std::vector<int>>& reflections) {
        ZeroAverages avg;
        RESULTS_t r;
        r(4) = 0.1f;
        r(5) = -0.05f;
        r(6) = 0.2f;
        for (const auto& settings : reflections) {
            ZrefFlags iset;
            for (int s : settings) iset(s) = 1;
            avg.add(r, iset, 173.0f, 290.0f);
        }
        return env.lines_of([&] { avg.write(); });
    };
    const Lines omega_none = averaged({{1, 2, 7, 8}, {1, 2, 7, 8}});
    ASSERT_EQ(omega_none.size(), 8u);
    EXPECT_EQ(Lines(omega_none.begin() + 4, omega_none.end()),
              (Lines{"     Angles:     0.100             0.200  NOT DETERMINED: OMEGA",
                     "     DeltaH:            NOT DETERMINED", "       Xtal:                              NOT DETERMINED",
                     " "}));
    const Lines one_omega = averaged({{1, 2, 7, 8}, {1, 2, 3, 4}});
    ASSERT_EQ(one_omega.size(), 8u);
    EXPECT_EQ(one_omega[4], "     Angles:     0.100   -0.050    0.200");
}
