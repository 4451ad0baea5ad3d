// The integration of a scan, the rule that ends the rescans, the flags and
// the scan code, and the listing's two fixed lines.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "datacollection/Datacol_scan.h"

namespace kelvor::test {
namespace {

// 41 points: background 10 everywhere, the five middle points 110.
TEST(ScanIntegration, BackgroundPeakBackground) {
    std::vector<int64_t> c(41, 10);
    for (int i = 18; i <= 22; ++i) c[static_cast<size_t>(i)] = 110;
    const scan_integral s = integrate_scan(c, 41, 1.0f, 1);
    EXPECT_FLOAT_EQ(s.B1, 40.0f);
    EXPECT_FLOAT_EQ(s.B2, 40.0f);
    EXPECT_FLOAT_EQ(s.P, 830.0f);
    // 33 peak points on 4 background points a side: R = 33 / 8 = 4.125.
    EXPECT_NEAR(s.I, 500.0f / 41.0f, 1e-5f);
    EXPECT_NEAR(s.SIGI, std::sqrt(830.0f + 4.125f * 4.125f * 80.0f) / 41.0f, 1e-5f);

    // Two scans summed and a count time of 0.5 s per point.
    std::vector<int64_t> twice(c);
    for (auto& v : twice) v *= 2;
    const scan_integral t = integrate_scan(twice, 41, 0.5f, 2);
    EXPECT_NEAR(t.I, 2.0f * s.I, 1e-5f);
    EXPECT_NEAR(t.SIGI, std::sqrt(2.0f) * s.SIGI, 1e-5f);

    // No counts at all: I and sigma are 0, their ratio no number.
    const scan_integral z = integrate_scan(std::vector<int64_t>(41, 0), 41, 1.0f, 1);
    EXPECT_EQ(z.I, 0.0f);
    EXPECT_EQ(z.SIGI, 0.0f);
}

// A flat scan holds no reflection: its intensity is 0 for every number of
// points, and sigma(I) = sqrt(P + R^2 (B1 + B2)) / NPTS with R the real
// ratio of peak to background points, (NPTS - 2 NB) / (2 NB).
TEST(ScanIntegration, FlatScanIntegratesToZeroForEveryLength) {
    {
        // 59 points: NB = 5, R = 49 / 10 = 4.9.
        const scan_integral s = integrate_scan(std::vector<int64_t>(59, 10), 59, 1.0f, 1);
        EXPECT_NEAR(s.I, 0.0f, 1e-5f);
        EXPECT_NEAR(s.SIGI, std::sqrt(490.0 + 4.9 * 4.9 * 100.0) / 59.0, 1e-5);
    }
    for (int32_t npts = 10; npts <= 120; ++npts) {
        SCOPED_TRACE(npts);
        const int64_t c = 200;   // counts a point
        const scan_integral s = integrate_scan(std::vector<int64_t>(static_cast<size_t>(npts), c), npts, 0.5f, 2);
        const int32_t nb = npts / 10;
        const double r = static_cast<double>(npts - 2 * nb) / static_cast<double>(2 * nb);
        const double p = static_cast<double>(c * (npts - 2 * nb)), b = static_cast<double>(c * 2 * nb);
        const double f = 1.0 / (npts * 0.5 * 2);
        EXPECT_NEAR(s.I, 0.0, 1e-6 * p * f);
        EXPECT_NEAR(s.SIGI, std::sqrt(p + r * r * b) * f, 1e-5 * s.SIGI);
    }
}

struct StopCase {
    const char* what;
    int32_t precision, nscans, maxscans;
    float ratio;
    bool standard;
    float b1, b2;
    bool finished;
    const char* flags;
    char code;
};

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float LEAST = 3.5f, REQUIRED = 10.0f;

const StopCase kStopCases[] = {
    {"fixed time", 0, 1, 5, 50.0f, false, 40, 40, true, "   ", 'N'},
    {"fixed time, weak", 0, 1, 5, 1.0f, false, 40, 40, true, "L  ", 'N'},
    {"one scan allowed", 1, 1, 1, 5.0f, false, 40, 40, true, "   ", 'S'},
    {"weak first scan", 1, 1, 5, 2.0f, false, 40, 40, true, "W  ", 'W'},
    {"no counts at all", 1, 1, 5, NaN, false, 0, 0, true, "   ", 'S'},
    {"between least and required", 1, 1, 5, 5.0f, false, 40, 40, false, "   ", 'S'},
    {"required precision on scan 3", 1, 3, 5, 12.0f, false, 40, 40, true, "   ", 'R'},
    {"still below on scan 3", 1, 3, 5, 8.0f, false, 40, 40, false, "   ", 'R'},
    {"largest number reached", 1, 5, 5, 8.0f, false, 40, 40, true, "   ", 'M'},
    {"largest number 0 stops", 1, 1, 0, 8.0f, false, 40, 40, true, "   ", 'S'},
    {"switch 2: weak but no W", 2, 1, 5, 2.0f, false, 40, 40, true, "L  ", 'S'},
    {"low ratio after rescans", 1, 3, 5, 2.5f, false, 40, 40, false, "L  ", 'R'},
    {"standard, unbalanced", 0, 1, 5, 20.0f, true, 100, 10, true, " SB", 'N'},
    {"balanced enough", 0, 1, 5, 20.0f, false, 100, 60, true, "   ", 'N'},
};

TEST(ScanIntegration, StopRulesFlagsAndCodes) {
    for (const StopCase& c : kStopCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(scan_finished(c.precision, c.nscans, c.maxscans, c.ratio, LEAST, REQUIRED), c.finished);
        scan_integral s;
        s.B1 = c.b1;
        s.B2 = c.b2;
        const scan_marks m = scan_marks_of(c.precision, c.nscans, c.maxscans, c.ratio, LEAST, c.standard, s);
        EXPECT_EQ(std::string(m.flag, 3), c.flags);
        EXPECT_EQ(m.code, c.code);
    }
}

TEST(ScanIntegration, ConsoleLineAndColumnHeader) {
    const int32_t ih[3] = {1, -2, 3};
    const float angl[4] = {20.1234f, 0.01234f, 45.5f, -120.25f};
    scan_marks m;
    m.flag[0] = 'L';
    m.flag[2] = 'B';
    const std::string line = measured_line(1, ih, angl, 0.0f, 1234.5f, 35.2f, m, "13:05:59");
    EXPECT_EQ(line, "   1:   1  -2   3 20.12  0.01   45.50 -120.25    0.0   1234.5 35.2 L B 13:05");
    const std::string head = column_header_line();
    EXPECT_EQ(head.size(), 76u);
    // Each label ends over its field of the measured line.
    EXPECT_EQ(head.find("SEQ") + 3, 4u);
    EXPECT_EQ(head.find("PHI") + 3, 45u);
    EXPECT_EQ(head.find("SIGI") + 4, 66u);
    EXPECT_EQ(head.substr(72), "TIME");
}

}  // namespace
}  // namespace kelvor::test
