// Counting statistics of the simulated detector: Poisson counts from a seeded
// generator of our own, so a seed gives the same counts with every compiler
// and standard library (the standard distributions differ between them).
#pragma once

#include <cstdint>

namespace kelvor::sim {

// xoshiro256** seeded through splitmix64.
class SeededRandom {
public:
    explicit SeededRandom(uint64_t seed = 1) { reseed(seed); }
    void reseed(uint64_t seed);
    uint64_t next();
    double uniform();  // in [0, 1), 53 bits

private:
    uint64_t s_[4];
};

// A Poisson variate of the given mean (0 for a mean of 0 or less): the
// product of uniforms below a mean of 10, Hoermann's transformed rejection
// with squeeze (PTRS) above.
int64_t poisson(SeededRandom& rng, double mean);

// Counts of a rate (counts per second) over a time (seconds): Poisson, or with
// the noise switched off the nearest whole number of rate x time (halves away
// from zero).
class CountNoise {
public:
    explicit CountNoise(uint64_t seed = 1, bool noise_free = false) : rng_(seed), noise_free_(noise_free) {}
    int64_t counts(double rate, double time);
    void set_noise_free(bool on) { noise_free_ = on; }
    bool noise_free() const { return noise_free_; }
    void reseed(uint64_t seed) { rng_.reseed(seed); }

private:
    SeededRandom rng_;
    bool noise_free_;
};

}  // namespace kelvor::sim
