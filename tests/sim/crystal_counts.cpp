/*
 * Draws reproducible Poisson counts. A seed is expanded into four state words, next() advances
 * them, uniform() takes 53 bits per draw, and poisson() picks a multiplication method or a
 * rejection method by the mean. Each counts() call advances the shared generator, so a run's
 * counts depend on the seed and on the order of calls.
 */
#include "sim/crystal_counts.h"

#include <cmath>

namespace kelvor::sim {

namespace {

// k must lie in 1 to 63, since a shift by 64 is undefined.
uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

// Advances x through the reference, so successive calls give successive outputs.
uint64_t splitmix64(uint64_t& x) {
    uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// log(k!) without lgamma, whose accuracy differs between C libraries: exact
// sums below 16, Stirling's series (error below 1e-12) above.
double log_factorial(int64_t k) {
    static const double table[16] = {
        0.0,
        0.0,
        0.69314718055994530942,
        1.79175946922805500081,
        3.17805383034794561965,
        4.78749174278204599425,
        6.57925121201010099506,
        8.52516136106541430017,
        10.60460290274525022842,
        12.80182748008146961121,
        15.10441257307551529523,
        17.50230784587388583929,
        19.98721449566188614952,
        22.55216385312342288557,
        25.19122118273868150009,
        27.89927138384089156609,
    };
    if (k < 16) return table[k];
    // k! is Gamma(k + 1), so the series is taken at n = k + 1.
    const double n = static_cast<double>(k) + 1.0;
    const double r = 1.0 / (n * n);
    return (n - 0.5) * std::log(n) - n + 0.91893853320467274178 +
           (1.0 / 12.0 - r * (1.0 / 360.0 - r * (1.0 / 1260.0 - r / 1680.0))) / n;
}

int64_t poisson_small(SeededRandom& rng, double mean) {
    const double limit = std::exp(-mean);
    int64_t k = 0;
    double p = rng.uniform();
    // The count is how many further uniforms it takes to bring the product to exp(-mean) or below;
    // at mean 2 the limit is about 0.135.
    while (p > limit) {
        ++k;
        p *= rng.uniform();
    }
    return k;
}

int64_t poisson_ptrs(SeededRandom& rng, double mean) {
    const double slam = std::sqrt(mean), loglam = std::log(mean);
    const double b = 0.931 + 2.53 * slam;
    const double a = -0.059 + 0.02483 * b;
    const double inv_alpha = 1.1239 + 1.1328 / (b - 3.4);
    const double vr = 0.9277 - 3.6224 / (b - 2.0);
    for (;;) {
        const double u = rng.uniform() - 0.5;
        const double v = rng.uniform();
        const double us = 0.5 - std::fabs(u);
        const double kf = std::floor((2.0 * a / us + b) * u + mean + 0.43);
        // This is a fast acceptance without logarithms. The later tests reject negative counts and
        // the thin edges of u, then compare against the exact Poisson log probability.
        if (us >= 0.07 && v <= vr) return static_cast<int64_t>(kf);
        if (kf < 0.0 || (us < 0.013 && v > us)) continue;
        const auto k = static_cast<int64_t>(kf);
        if (std::log(v) + std::log(inv_alpha) - std::log(a / (us * us) + b) <=
            -mean + kf * loglam - log_factorial(k))
            return k;
    }
}

}  // namespace

void SeededRandom::reseed(uint64_t seed) {
    uint64_t x = seed;
    // Four successive outputs from a local copy of the seed fill the state.
    for (auto& s : s_) s = splitmix64(x);
}

uint64_t SeededRandom::next() {
    const uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
}

// The top 53 bits times 2^-53, so 0 is possible but 1 is not.
double SeededRandom::uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

int64_t poisson(SeededRandom& rng, double mean) {
    if (!(mean > 0.0)) return 0;
    // Means this large are returned truncated and without noise.
    if (mean > 1e15) return static_cast<int64_t>(mean);  // beyond any counter
    return mean < 10.0 ? poisson_small(rng, mean) : poisson_ptrs(rng, mean);
}

int64_t CountNoise::counts(double rate, double time) {
    const double mean = rate * time;
    if (!(mean > 0.0)) return 0;
    // A rate of 2.5 for 1 second gives 3, since halves round away from zero.
    if (noise_free_) return mean > 1e15 ? static_cast<int64_t>(mean) : std::llround(mean);
    return poisson(rng_, mean);
}

}  // namespace kelvor::sim
