// Counting statistics of the simulated detector.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sim/crystal_counts.h"

using namespace kelvor::sim;

namespace {

double poisson_pmf(double mean, int k) { return std::exp(-mean + k * std::log(mean) - std::lgamma(k + 1.0)); }

}  // namespace

// Mean, variance and the probabilities of the central values, on both sides
// of the switch between the two samplers.
TEST(CrystalCounts, PoissonHasItsMeanVarianceAndShape) {
    const int n = 40000;
    for (double mean : {0.3, 4.0, 9.9, 10.0, 25.0, 900.0, 40000.0}) {
        SCOPED_TRACE(testing::Message() << "mean " << mean);
        SeededRandom rng(12345);
        std::vector<int64_t> k(n);
        double sum = 0.0;
        for (auto& v : k) sum += double(v = poisson(rng, mean));
        const double m = sum / n;
        double var = 0.0;
        for (auto v : k) var += (v - m) * (v - m);
        var /= n - 1;
        EXPECT_NEAR(m, mean, 5.0 * std::sqrt(mean / n));
        EXPECT_NEAR(var / mean, 1.0, 5.0 * std::sqrt(2.0 / n) + 5.0 / std::sqrt(mean * n));

        const int lo = std::max(0, int(mean - 2 * std::sqrt(mean))), hi = int(mean + 2 * std::sqrt(mean)) + 1;
        if (hi - lo > 30) continue;  // the moments say enough about the wide ones
        for (int j = lo; j <= hi; ++j) {
            const double p = poisson_pmf(mean, j);
            const double f = double(std::count(k.begin(), k.end(), j)) / n;
            EXPECT_NEAR(f, p, 5.0 * std::sqrt(p * (1 - p) / n) + 1e-4) << "k = " << j;
        }
    }
}

TEST(CrystalCounts, SeedFixesTheCounts) {
    CountNoise a(7), b(7), c(8);
    std::vector<int64_t> va, vb, vc;
    for (int i = 0; i < 50; ++i) {
        const double rate = 3.0 + 40.0 * i;
        va.push_back(a.counts(rate, 1.5));
        vb.push_back(b.counts(rate, 1.5));
        vc.push_back(c.counts(rate, 1.5));
    }
    EXPECT_EQ(va, vb);
    EXPECT_NE(va, vc);
    a.reseed(7);
    EXPECT_EQ(a.counts(3.0, 1.5), va[0]);

    // The same numbers on every platform: the generator and samplers are our own
    // (checked against an independent script of the same published algorithms).
    SeededRandom r(1);
    std::vector<int64_t> got;
    for (double mean : {0.5, 7.5, 12.0, 1234.5, 5.0e4}) got.push_back(poisson(r, mean));
    EXPECT_EQ(got, (std::vector<int64_t>{1, 6, 14, 1285, 49995}));
}

TEST(CrystalCounts, NoiseFreeCountsAreRounded) {
    CountNoise c(1, true);
    EXPECT_EQ(c.counts(2.5, 1.0), 3);
    EXPECT_EQ(c.counts(0.49, 1.0), 0);
    EXPECT_EQ(c.counts(1234.4, 2.0), 2469);
    EXPECT_EQ(c.counts(0.0, 5.0), 0);
    EXPECT_EQ(c.counts(-3.0, 5.0), 0);
    EXPECT_EQ(c.counts(100.0, 0.0), 0);
    c.set_noise_free(false);
    EXPECT_EQ(c.counts(0.0, 5.0), 0);
    EXPECT_EQ(c.counts(-3.0, 5.0), 0);
}
