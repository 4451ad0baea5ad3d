// INDC on large cells at wide tolerances, the longest an operator waits for
// a command that does not move the instrument, beside the same search
// making every trial from scratch (as it did before the trials shared what
// does not change between them): the same trials in the same order, so both
// must find the same best trial.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "compare_reporter.h"
#include "orientation/UBCALCS.h"
#include "orientation/Unitcell.h"
#include "orientation/Unitcell_index.h"
#include "orientation/Unitcell_index_triples.h"
#include "orientation/large_cell_case.h"
#include "orientation/trial_from_scratch.h"
#include "state/all.h"
#include "support/test_env.h"

namespace {

using kelvor::test::large_cell_case;

constexpr float K = kelvor::test::SCRATCH_K;

struct Setup {
    kelvor::Arr2<float, 3, 3> gi;
    int32_t nipoint = 0;
};

// The records as INDC has them when the tolerances are answered.
Setup prepare(const large_cell_case& c) {
    using namespace kelvor;
    test::set_up_large_cell(c);
    Setup s;
    for (int i = 1; i <= LISTCOM.NREFLN; ++i)
        if (LISTCOM.IUSE(i) != 0) IPOINTCOM.IPOINT(++s.nipoint) = i;
    float det = 0.0f;
    METR(UBCOM.CELL, s.gi, det);
    return s;
}

// The search as it was: every trial's matrix made, inverted and scored
// from scratch.  Returns the best count and its trial.
int reference_search(const Setup& s, const float tol[2], std::array<float, 6>& trial) {
    using namespace kelvor;
    const auto gi = s.gi;
    MAKEB(UBCOM.CELL, gi, UBCOM.B);
    int32_t first = 0, second = 0;
    float a = 0.0f;
    REFPICK(s.nipoint, first, second, a);
    int best = 0;
    for (int n1 = first; n1 <= s.nipoint - 1 && best < s.nipoint; ++n1)
        for (int n2 = n1 + 1; n2 <= s.nipoint && best < s.nipoint; ++n2) {
            const float aobs = test::scratch_angle(n1, n2);
            if (!(aobs > 20.0f)) continue;
            const float t1 = std::fabs(test::scratch_setting(n1)[0]), t2 = std::fabs(test::scratch_setting(n2)[0]);
            int lim[3];
            test::scratch_box(gi, t1, t2, lim);
            const auto list1 = matching_triples(gi, lim, t1, tol[0]);
            if (list1.empty()) continue;
            const auto list2 = matching_triples(gi, lim, t2, tol[0]);
            const double a_lo = std::clamp(static_cast<double>(aobs) - std::fabs(tol[1]), 0.0, 180.0);
            const double a_hi = std::clamp(static_cast<double>(aobs) + std::fabs(tol[1]), 0.0, 180.0);
            const double cos_hi = std::cos(a_lo / K) + 1.0e-4, cos_lo = std::cos(a_hi / K) - 1.0e-4;
            const auto tree = triple_directions(gi, list2);
            const double band_lo = std::acos(std::min(1.0, cos_hi + 1.0e-4));
            const double band_hi = std::acos(std::max(-1.0, cos_lo - 1.0e-4));
            std::vector<uint32_t> candidates;
            for (const triple& x1 : list1) {
                std::array<double, 3> dir1{};
                if (!cartesian_direction(gi, x1.h, dir1)) continue;
                tree->near_band(dir1.data(), band_lo, band_hi, candidates);
                for (const uint32_t j : candidates) {
                    const triple& x2 = list2[j];
                    const int32_t nmatch = test::scratch_trial(x1, x2, aobs, n1, n2, tol, gi, s.nipoint);
                    if (nmatch > best) {
                        best = nmatch;
                        trial = {x1.h[0], x1.h[1], x1.h[2], x2.h[0], x2.h[1], x2.h[2]};
                        if (best == s.nipoint) break;
                    }
                }
                if (best == s.nipoint) break;
            }
        }
    return best;
}

void ours(benchmark::State& state, const large_cell_case& c, const float (&tol)[2]) {
    kelvor::test::Env env;
    for (auto _ : state) {
        state.PauseTiming();
        const Setup s = prepare(c);
        env.win().clear_record();
        state.ResumeTiming();
        int32_t ierr = 0;
        kelvor::GENUB(s.gi, s.nipoint, tol, ierr);
        benchmark::DoNotOptimize(kelvor::UBCOM.UB);
    }
    for (const auto& l : env.win().console_texts())
        if (l.find("best solution") != std::string::npos) state.SetLabel(l.substr(0, 40));
    // The peak of the whole process: run one case at a time to read it.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void reference(benchmark::State& state, const large_cell_case& c, const float (&tol)[2]) {
    kelvor::test::Env env;
    int best = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const Setup s = prepare(c);
        state.ResumeTiming();
        std::array<float, 6> trial{};
        best = reference_search(s, tol, trial);
        benchmark::DoNotOptimize(trial);
    }
    state.SetLabel(" The best solution matches " + std::to_string(best));
}

constexpr float WIDE[2] = {1.0f, 0.02f};
constexpr float MEDIUM[2] = {1.0f, 0.2f};

}  // namespace

int main(int argc, char** argv) {
    // The cases of 17 reflections have absolute targets (under 20 s, a
    // peak under 200 MB); making each of their trials from scratch would
    // take hours, so they run without the reference.
    struct Case {
        const char* name;
        const large_cell_case* c;
        const float (&tol)[2];
        bool with_reference;
    };
    const Case cases[] = {
        {"indc 40 A cell, tolerances 1.0 0.02", &kelvor::test::LARGE_CELL_40, WIDE, true},
        {"indc 100 A cell, tolerances 1.0 0.02", &kelvor::test::LARGE_CELL_100, WIDE, true},
        {"indc 100 A cell, 17 reflections, tolerances 1.0 0.02", &kelvor::test::LARGE_CELL_100_17, WIDE, false},
        {"indc 100 A cell, 17 reflections, tolerances 1.0 0.2", &kelvor::test::LARGE_CELL_100_17, MEDIUM, false},
    };
    for (const Case& k : cases) {
        benchmark::RegisterBenchmark((std::string(k.name) + " kelvor").c_str(),
                                     [c = k.c, &tol = k.tol](benchmark::State& s) { ours(s, *c, tol); })
            ->Unit(benchmark::kSecond)
            ->Iterations(1);
        if (!k.with_reference) continue;
        benchmark::RegisterBenchmark((std::string(k.name) + " from_scratch").c_str(),
                                     [c = k.c, &tol = k.tol](benchmark::State& s) { reference(s, *c, tol); })
            ->Unit(benchmark::kSecond)
            ->Iterations(1);
    }
    return kelvor::bench::run_compared(argc, argv, "from_scratch");
}
