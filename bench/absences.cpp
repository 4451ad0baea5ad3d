// The absence tests of data collection (LATABS then ISPABS) against gemmi's
// exact test, side by side on the same reflections, for groups with screw
// axes, glides, centring and many operators.
#include <gemmi/symmetry.hpp>

#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

#include "compare_reporter.h"
#include "state/symmetry.h"
#include "symmetry/SYMMETRY.h"

namespace {

// Times two ways of counting the allowed reflections in the same cube of h k l, each from -12 to
// 12, for every group in CASES. The program's path sets SYMCOM.SPG and runs SYMMETRY once, then
// counts a reflection only when both LATABS and ISPABS pass. The gemmi path counts those its group
// operations do not mark systematically absent. Each case gets a benchmark pair named "kelvor" and
// "gemmi", so the run prints their time ratio.
constexpr int LIM = 12;

struct Case {
    const char* name;     // the program's symbol
    const char* gemmi;    // the same group in gemmi's table
};
constexpr Case CASES[] = {
    {"p 1 21/c 1", "P 1 21/c 1"},
    {"f d -3 m", "F d -3 m:2"},
    {"p 63/m m c", "P 63/m m c"},
    {"i 41/a m d", "I 41/a m d:2"},
};

std::vector<std::array<float, 3>> reflections() {
    std::vector<std::array<float, 3>> out;
    // 25 values per index give 15625 triples with l fastest, the origin included.
    for (int h = -LIM; h <= LIM; ++h)
        for (int k = -LIM; k <= LIM; ++k)
            for (int l = -LIM; l <= LIM; ++l)
                out.push_back({static_cast<float>(h), static_cast<float>(k), static_cast<float>(l)});
    return out;
}

void ours(benchmark::State& state, const Case& c) {
    kelvor::SYMCOM.SPG = c.name;
    int32_t ierr = 0;
    kelvor::SYMMETRY(ierr);
    const auto hkl = reflections();
    int allowed = 0;
    for (auto _ : state) {
        // Through &&, ISPABS runs only on reflections LATABS keeps.
        for (const auto& h : hkl) allowed += (kelvor::LATABS(h.data()) && kelvor::ISPABS(h.data())) ? 1 : 0;
        benchmark::DoNotOptimize(allowed);
    }
    // The items are reflections tested, not reflections allowed.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * hkl.size()));
}

void reference(benchmark::State& state, const Case& c) {
    const gemmi::GroupOps ops = gemmi::find_spacegroup_by_name(c.gemmi)->operations();
    std::vector<gemmi::Op::Miller> hkl;
    for (const auto& h : reflections())
        hkl.push_back({static_cast<int>(h[0]), static_cast<int>(h[1]), static_cast<int>(h[2])});
    int allowed = 0;
    for (auto _ : state) {
        for (const auto& h : hkl) allowed += ops.is_systematically_absent(h) ? 0 : 1;
        benchmark::DoNotOptimize(allowed);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * hkl.size()));
}

}  // namespace

int main(int argc, char** argv) {
    for (const Case& c : CASES) {
        benchmark::RegisterBenchmark((std::string("absences ") + c.name + " kelvor").c_str(),
                                     [&c](benchmark::State& s) { ours(s, c); });
        benchmark::RegisterBenchmark((std::string("absences ") + c.name + " gemmi").c_str(),
                                     [&c](benchmark::State& s) { reference(s, c); });
    }
    return kelvor::bench::run_compared(argc, argv, "gemmi");
}
