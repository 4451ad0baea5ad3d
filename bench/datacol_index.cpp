// Index generation of shell-by-shell data collection: the reflections of one
// 2theta shell that pass the shell test and the space-group filter
// (absences tested), in the order of the collection, as DC S and DC T walk
// the shell before each reflection's setting is calculated.  Cubic,
// monoclinic (beta 115) and triclinic cells of 10 to 50 A in P 21 21 21,
// and cells of 10 and 30 A in groups of every centred lattice (A, B, C, I,
// F and R on hexagonal axes), Mo radiation, 2theta 0 to 40 degrees.
//
// Two references list the same set in the same order, both over the box
// that the sphere's outer limit gives along each axis, h fastest: "gemmi",
// the library's 1/d-squared of the cell and its systematic-absence test of
// the group's operators and centring; "tight" (P 21 21 21 only), d*-squared
// from the reciprocal metric and the group's three screw-axis conditions
// written out.  The shell's limit is a limit of 2theta as the collection
// computes it, from the 4-byte scattering vector; "tight" decides a vector
// within a relative 1e-5 of the limit in d*-squared that way, so that it
// lists exactly the collection's set also where rounding puts a reflection
// on the other side of the limit.  Each reports the reflections it lists
// and an order-sensitive checksum of the list.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>

#include <gemmi/symmetry.hpp>
#include <gemmi/unitcell.hpp>

#include "compare_reporter.h"
#include "datacollection/Datacol_index.h"
#include "datacollection/Datacol_shell_walk.h"
#include "orientation/UBCALCS.h"
#include "orientation/Unitcell.h"
#include "state/all.h"
#include "symmetry/SYMMETRY.h"

namespace {

using namespace kelvor;

constexpr float MO_KALPHA = 0.71073f;
constexpr float TTH_MAX = 40.0f;

// A cell and its space group: the symbol as the program reads it and
// gemmi's name of the same setting.
struct Cell {
    const char* name;
    float p[6];
    const char* group = "p 21 21 21";
    const char* gemmi_group = "P 21 21 21";
};
const Cell CELLS[] = {
    {"cubic 10", {10, 10, 10, 90, 90, 90}},
    {"cubic 30", {30, 30, 30, 90, 90, 90}},
    {"cubic 50", {50, 50, 50, 90, 90, 90}},
    {"monoclinic 10", {10, 12, 11, 90, 115, 90}},
    {"monoclinic 30", {30, 25, 35, 90, 115, 90}},
    {"monoclinic 50", {50, 40, 45, 90, 115, 90}},
    {"triclinic 10", {10, 11, 12, 75, 105, 110}},
    {"triclinic 30", {28, 30, 33, 75, 105, 110}},
    {"triclinic 50", {45, 50, 48, 75, 105, 110}},
    {"C 1 2/c 1 10", {10, 12, 11, 90, 115, 90}, "c 1 2/c 1", "C 1 2/c 1"},
    {"C 1 2/c 1 30", {30, 25, 35, 90, 115, 90}, "c 1 2/c 1", "C 1 2/c 1"},
    {"A 1 2/n 1 10", {10, 12, 11, 90, 115, 90}, "a 1 2/n 1", "A 1 2/n 1"},
    {"A 1 2/n 1 30", {30, 25, 35, 90, 115, 90}, "a 1 2/n 1", "A 1 2/n 1"},
    {"B 1 1 2/b 10", {10, 12, 11, 90, 90, 115}, "b 1 1 2/b", "B 1 1 2/b"},
    {"B 1 1 2/b 30", {30, 25, 35, 90, 90, 115}, "b 1 1 2/b", "B 1 1 2/b"},
    {"I 41/a 10", {10, 10, 14, 90, 90, 90}, "i 41/a", "I 41/a:2"},
    {"I 41/a 30", {30, 30, 42, 90, 90, 90}, "i 41/a", "I 41/a:2"},
    {"F d -3 m 10", {10, 10, 10, 90, 90, 90}, "f d -3 m", "F d -3 m:2"},
    {"F d -3 m 30", {30, 30, 30, 90, 90, 90}, "f d -3 m", "F d -3 m:2"},
    {"R -3 c 10", {10, 10, 25, 90, 90, 120}, "r -3 c", "R -3 c:H"},
    {"R -3 c 30", {30, 30, 60, 90, 90, 120}, "r -3 c", "R -3 c:H"},
};

void set_up(const Cell& c) {
    reset_all_state();
    for (int k = 1; k <= 6; ++k) UBCOM.CELL(k) = c.p[k - 1];
    CALCB(c.p, UBCOM.UB);
    OMTOB(1);
    WAVECOM.NWAVEL = 1;
    WAVECOM.WAVEL1 = MO_KALPHA;
    DCCOM_t& D = DCCOM;
    D.ICURSHELL = 1;
    D.SHELL(1, 1) = 0.0f;
    D.SHELL(2, 1) = TTH_MAX;
    for (int i = 1; i <= 6; ++i) {
        D.HKLR(i) = i % 2 == 1 ? -1 : 1;
        D.RHKLR(i) = static_cast<float>(D.HKLR(i));
    }
    for (int i = 1; i <= 3; ++i) D.IORDER(i) = i;
    D.SCAN(8) = 1.0f;  // absences tested
    SYMCOM.SPG = c.group;
    int32_t ierr = 0;
    SYMMETRY(ierr);
}

struct Listed {
    int64_t n = 0;
    uint64_t sum = 0;
    void add(int h, int k, int l) {
        ++n;
        sum = sum * 1000003u + static_cast<uint64_t>((h + 512) * 1048576 + (k + 512) * 1024 + (l + 512));
    }
};

// The list's size and checksum (the same list in every variant) and the
// time per listed reflection.
void report(benchmark::State& state, const Listed& out) {
    state.counters["reflections"] = static_cast<double>(out.n);
    state.counters["checksum"] = static_cast<double>(out.sum % 1000000007u);
    state.counters["ns/refl"] = benchmark::Counter(static_cast<double>(out.n),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

void BM_kelvor(benchmark::State& state, const Cell& c) {
    set_up(c);
    Listed out;
    for (auto _ : state) {
        out = Listed{};
        SETINDEX();
        shell_walk walk(DCCOM.HKLINIT, index_directions());
        Triple hkl;
        while (walk.next(hkl)) out.add(hkl(1), hkl(2), hkl(3));
        benchmark::DoNotOptimize(out);
    }
    report(state, out);
}

// 2theta of h k l below the outer limit, from the 4-byte scattering vector
// UB h and the 4-byte 2theta, as the collection decides it.
bool below_outer_limit_in_4_bytes(int h, int k, int l) {
    const float fh[3] = {static_cast<float>(h), static_cast<float>(k), static_cast<float>(l)};
    float t[3];
    for (int i = 1; i <= 3; ++i) {
        float v = 0.0f;
        for (int j = 1; j <= 3; ++j) v += UBCOM.UB(i, j) * fh[j - 1];
        t[i - 1] = v;
    }
    const float s = MO_KALPHA * std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]) * 0.5f;
    return std::fabs(s) <= 1.0f && 114.5916f * std::asin(s) < TTH_MAX;
}

void BM_tight(benchmark::State& state, const Cell& c) {
    set_up(c);
    // Reciprocal metric of UB and the limits in d*-squared.
    double g[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            g[i][j] = 0.0;
            for (int k = 1; k <= 3; ++k) g[i][j] += static_cast<double>(UBCOM.UB(k, i + 1)) * UBCOM.UB(k, j + 1);
        }
    const double smax = std::sin(TTH_MAX / 2.0 * M_PI / 180.0), dmax = 2.0 * smax / MO_KALPHA;
    const double qhi = dmax * dmax, q_in = qhi * (1.0 - 1.0e-5), q_out = qhi * (1.0 + 1.0e-5);
    int n[3];
    for (int j = 0; j < 3; ++j) n[j] = static_cast<int>(dmax * c.p[j]);
    Listed out;
    for (auto _ : state) {
        out = Listed{};
        for (int l = -n[2]; l <= n[2]; ++l)
            for (int k = -n[1]; k <= n[1]; ++k) {
                const double kk = g[1][1] * k * k + 2.0 * g[1][2] * k * l + g[2][2] * l * l;
                const double kh = 2.0 * (g[0][1] * k + g[0][2] * l);
                for (int h = -n[0]; h <= n[0]; ++h) {
                    const double q = g[0][0] * h * h + kh * h + kk;
                    if (!(q < q_in) && (q > q_out || !below_outer_limit_in_4_bytes(h, k, l))) continue;
                    if ((h | k | l) == 0) continue;
                    if ((k == 0 && l == 0 && h % 2 != 0) || (h == 0 && l == 0 && k % 2 != 0) ||
                        (h == 0 && k == 0 && l % 2 != 0))
                        continue;
                    out.add(h, k, l);
                }
            }
        benchmark::DoNotOptimize(out);
    }
    report(state, out);
}

void BM_gemmi(benchmark::State& state, const Cell& c) {
    set_up(c);
    const gemmi::UnitCell uc(c.p[0], c.p[1], c.p[2], c.p[3], c.p[4], c.p[5]);
    const gemmi::GroupOps ops = gemmi::find_spacegroup_by_name(c.gemmi_group)->operations();
    const double smax = std::sin(TTH_MAX / 2.0 * M_PI / 180.0), dmax = 2.0 * smax / MO_KALPHA;
    const double qhi = dmax * dmax;
    int n[3];
    for (int j = 0; j < 3; ++j) n[j] = static_cast<int>(dmax * c.p[j]);
    Listed out;
    for (auto _ : state) {
        out = Listed{};
        for (int l = -n[2]; l <= n[2]; ++l)
            for (int k = -n[1]; k <= n[1]; ++k)
                for (int h = -n[0]; h <= n[0]; ++h) {
                    if ((h | k | l) == 0 || !(uc.calculate_1_d2({{h, k, l}}) < qhi)) continue;
                    if (ops.is_systematically_absent({{h, k, l}})) continue;
                    out.add(h, k, l);
                }
        benchmark::DoNotOptimize(out);
    }
    report(state, out);
}

const bool registered = [] {
    for (const Cell& c : CELLS) {
        benchmark::RegisterBenchmark((std::string(c.name) + " kelvor").c_str(), BM_kelvor, c)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string(c.name) + " gemmi").c_str(), BM_gemmi, c)
            ->Unit(benchmark::kMillisecond);
        // The tight reference writes out the conditions of P 21 21 21.
        if (std::string(c.group) == "p 21 21 21")
            benchmark::RegisterBenchmark((std::string(c.name) + " tight").c_str(), BM_tight, c)
                ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace

int main(int argc, char** argv) { return kelvor::bench::run_compared(argc, argv, std::vector<std::string>{"gemmi", "tight"}); }
