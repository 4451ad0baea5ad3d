// INDC on large cells at wide tolerances, the longest an operator waits for
// a command that does not move the instrument, and on a small list, beside
// the same search on one thread and the same search making every trial
// from scratch (as it did before the trials shared what does not change
// between them): the same trials in the same order, so all must find the
// same best trial.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "compare_reporter.h"
#include "orientation/UBCALCS.h"
#include "orientation/Unitcell.h"
#include "orientation/Unitcell_index.h"
#include "orientation/Unitcell_index_triples.h"
#include "orientation/work_ahead.h"
#include "orientation/large_cell_case.h"
#include "orientation/trial_from_scratch.h"
#include "state/all.h"
#include "support/test_env.h"

namespace {

using kelvor::test::large_cell_case;
using set_up_list = std::function<void()>;

struct Setup {
    kelvor::Arr2<float, 3, 3> gi;
    int32_t nipoint = 0;
};

// The records as INDC has them when the tolerances are answered.
Setup prepare(const set_up_list& set_up) {
    using namespace kelvor;
    set_up();
    Setup s;
    for (int i = 1; i <= LISTCOM.NREFLN; ++i)
        if (LISTCOM.IUSE(i) != 0) IPOINTCOM.IPOINT(++s.nipoint) = i;
    float det = 0.0f;
    METR(UBCOM.CELL, s.gi, det);
    return s;
}

void ours(benchmark::State& state, const set_up_list& c, const float (&tol)[2], unsigned threads = 0) {
    kelvor::test::Env env;
    kelvor::use_calculation_threads(threads);  // until the Env's reset at the end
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

void reference(benchmark::State& state, const set_up_list& c, const float (&tol)[2]) {
    kelvor::test::Env env;
    int best = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const Setup s = prepare(c);
        state.ResumeTiming();
        const kelvor::test::scratch_best found = kelvor::test::search_from_scratch(s.gi, s.nipoint, tol);
        best = found.best;
        benchmark::DoNotOptimize(found);
    }
    state.SetLabel(" The best solution matches " + std::to_string(best));
}

// Sixteen reflections drawn at random out to 2theta 30 (seeded), and the
// stray one.
const large_cell_case FAR_LIST = kelvor::test::far_reaching_100(41);
// The sixteen of the 100 A list without the stray one: the search ends
// with a trial that indexes all of them.
const large_cell_case ALL_SIXTEEN = [] {
    large_cell_case c = kelvor::test::LARGE_CELL_100_17;
    c.stray[0] = 0.0f;
    return c;
}();

set_up_list large(const large_cell_case& c) {
    return [&c] { kelvor::test::set_up_large_cell(c); };
}

constexpr float WIDE[2] = {1.0f, 0.02f};
constexpr float MEDIUM[2] = {1.0f, 0.2f};
constexpr float DEFAULT[2] = {1.0f, 1.0f};

}  // namespace

int main(int argc, char** argv) {
    // The cases of 17 reflections have absolute targets (under 20 s, a
    // peak under 200 MB); making each of their trials from scratch would
    // take hours, so they run without the reference.
    struct Case {
        const char* name;
        set_up_list c;
        const float (&tol)[2];
        bool with_reference;
        benchmark::TimeUnit unit = benchmark::kSecond;
        int iterations = 1;
    };
    const Case cases[] = {
        {"indc 40 A cell, tolerances 1.0 0.02", large(kelvor::test::LARGE_CELL_40), WIDE, true},
        {"indc 100 A cell, tolerances 1.0 0.02", large(kelvor::test::LARGE_CELL_100), WIDE, true},
        {"indc 100 A cell, 17 reflections, tolerances 1.0 0.02", large(kelvor::test::LARGE_CELL_100_17), WIDE, false},
        {"indc 100 A cell, 17 reflections, tolerances 1.0 0.2", large(kelvor::test::LARGE_CELL_100_17), MEDIUM, false},
        {"indc 100 A cell, 16 reflections all indexed, tolerances 1.0 0.2", large(ALL_SIXTEEN), MEDIUM, false},
        {"indc 100 A cell, 16 reflections all indexed, tolerances 1.0 1.0", large(ALL_SIXTEEN), DEFAULT, false},
        {"indc 100 A cell, 17 reflections to 2theta 30, tolerances 1.0 0.2", large(FAR_LIST), MEDIUM, false},
        {"indc 4 reflections in one band, tolerances 1.0 1.0", kelvor::test::set_up_one_band, DEFAULT, true,
         benchmark::kMillisecond, 100},
    };
    for (const Case& k : cases) {
        benchmark::RegisterBenchmark((std::string(k.name) + " kelvor").c_str(),
                                     [c = k.c, &tol = k.tol](benchmark::State& s) { ours(s, c, tol); })
            ->Unit(k.unit)
            ->Iterations(k.iterations);
        // The same search on one thread, beside it.
        benchmark::RegisterBenchmark((std::string(k.name) + " one_thread").c_str(),
                                     [c = k.c, &tol = k.tol](benchmark::State& s) { ours(s, c, tol, 1); })
            ->Unit(k.unit)
            ->Iterations(k.iterations);
        if (!k.with_reference) continue;
        benchmark::RegisterBenchmark((std::string(k.name) + " from_scratch").c_str(),
                                     [c = k.c, &tol = k.tol](benchmark::State& s) { reference(s, c, tol); })
            ->Unit(k.unit)
            ->Iterations(k.iterations);
    }
    return kelvor::bench::run_compared(argc, argv, std::vector<std::string>{"from_scratch", "one_thread"});
}
