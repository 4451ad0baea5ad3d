// Index generation of shell-by-shell data collection: every triple of one
// 2theta shell visited, tested against the shell and the space group, and its
// setting calculated, as the test run does for each reflection it lists.
// Target: a 30 x 30 x 30 A cell to 2theta 60 degrees with Mo radiation in
// under 0.5 s.  The reference is a plain loop over the same index box that
// only computes each triple's 2theta with the reciprocal metric.
#include <benchmark/benchmark.h>

#include <cmath>

#include "datacollection/Datacol_index.h"
#include "orientation/UBCALCS.h"
#include "orientation/Unitcell.h"
#include "state/all.h"
#include "symmetry/SYMMETRY.h"

namespace {

using namespace kelvor;

constexpr float MO_KALPHA = 0.71073f;

void set_up() {
    reset_all_state();
    const float cell[6] = {30.0f, 30.0f, 30.0f, 90.0f, 90.0f, 90.0f};
    for (int k = 1; k <= 6; ++k) UBCOM.CELL(k) = cell[k - 1];
    CALCB(cell, UBCOM.UB);
    OMTOB(1);
    WAVECOM.NWAVEL = 1;
    WAVECOM.WAVEL1 = MO_KALPHA;
    ANGCOM.PARITY.fill(1.0f);
    for (int m = 1; m <= 4; ++m) {
        MOTCOM.LIMITS(m, 1) = -360.0f;
        MOTCOM.LIMITS(m, 2) = 360.0f;
    }
    DCCOM_t& D = DCCOM;
    D.ICURSHELL = 1;
    D.SHELL(1, 1) = 0.0f;
    D.SHELL(2, 1) = 60.0f;
    for (int i = 1; i <= 6; ++i) {
        D.HKLR(i) = i % 2 == 1 ? -1 : 1;
        D.RHKLR(i) = static_cast<float>(D.HKLR(i));
    }
    for (int i = 1; i <= 3; ++i) D.IORDER(i) = i;
    D.SCAN(8) = 1.0f;   // absences tested
    SYMCOM.SPG = "p 21 21 21";
    int32_t ierr = 0;
    SYMMETRY(ierr);
}

void BM_ShellList(benchmark::State& state) {
    set_up();
    int64_t listed = 0;
    for (auto _ : state) {
        listed = 0;
        SETINDEX();
        Triple hkl = DCCOM.HKLINIT;
        const Triple dir = index_directions();
        do {
            int32_t ierr = 0;
            INSHELL(hkl, ierr);
            if (ierr != 0 || !passes_symmetry_filter()) continue;
            CALCA(DCCOM.THPHI, ANGCOM.CANGL, ierr);
            if (ierr == 0) ++listed;
        } while (next_triple(hkl, dir));
        benchmark::DoNotOptimize(listed);
    }
    state.counters["reflections"] = static_cast<double>(listed);
}
BENCHMARK(BM_ShellList)->Unit(benchmark::kMillisecond);

// The plain reference: 2theta of every triple of the same box.
void BM_ReferenceLoop(benchmark::State& state) {
    const double a = 30.0, lambda = MO_KALPHA;
    const double dmax = 2.0 * std::sin(30.0 * M_PI / 180.0) / lambda;
    const int n = static_cast<int>(dmax * a) + 1;
    int64_t inside = 0;
    for (auto _ : state) {
        inside = 0;
        for (int h = -n; h <= n; ++h)
            for (int k = -n; k <= n; ++k)
                for (int l = -n; l <= n; ++l) {
                    const double d2 = (h * h + k * k + l * l) / (a * a);
                    const double s = lambda * std::sqrt(d2) / 2.0;
                    if (s <= 1.0 && 2.0 * std::asin(s) * 180.0 / M_PI < 60.0 && (h | k | l) != 0) ++inside;
                }
        benchmark::DoNotOptimize(inside);
    }
    state.counters["reflections"] = static_cast<double>(inside);
}
BENCHMARK(BM_ReferenceLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
