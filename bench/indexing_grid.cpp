// INDC as a crystallographer tries it: lists of 6 to 35 reflections as a
// search and centring give them (each angle 0.02 degrees off), a trial cell
// from exact to 1 % off, typed into the program in dummy mode (CELL, INA,
// INDC, the tolerances, Y, LSQ).  Monoclinic cells of 10 to 100 A (a = L,
// b = 1.09 L, c = 1.17 L, beta 102.3) and a triclinic one of 30 to 37 A;
// Mo radiation, 2theta 6 to 30 degrees; tolerances 1.0 1.0 (the empty
// answer), 1.0 0.2 and 0.2 0.1; and lists of 60 and 100 A centred 0.05
// degrees off ("noise0.05"); and lists with one or two spots that a
// search brings beside the crystal's ("indc stray ": an ice-ring spot, a
// half-wavelength reflection, a twin's spot).
//
// Each case is one benchmark, timed over the answer to the tolerance
// prompt (the search, its report and the refinement).  Its counters: "true"
// 1 where the indices the list is left with are the crystal's (up to the
// Laue group of the lattice), "matches" the best trial's count, "su" the
// largest difference of LSQ's cell from the crystal's in its standard
// uncertainties, "ambiguous" 1 where the report says so, "heap MB" the
// most memory the case held on the heap.  With stray spots, "true" also
// asks that every ice or twin spot be left out of use after Y, and
// "strays left" counts those still in use (the half-wavelength spot is the
// crystal's 2h 2k 2l, indexed as that), "indices true" is 1 where the
// crystal's own reflections have its indices, whatever the stray spots.
// "crystal's left out" counts the crystal's reflections INDC took out of
// use as stray spots or badly centred (0 is right but for a badly centred
// one), "not confirmed" is 1 where the report says the reflections do not
// confirm the indexing, "badly centred" 1 where it names a badly centred
// reflection; "indc outliers " are lists with more outliers than the
// spots a list may hold, or spots and a badly centred reflection, and
// lists of a 100 A cell with two spots (and a badly centred reflection).
// Run one case with --benchmark_filter, the grid of a cell size with a
// pattern such as "L40 ", the stray spots with "indc stray".
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "orientation/centred_lists.h"
#include "platform/fake_window.h"
#include "reflections/matfile_test_util.h"
#include "shell/KLVR_DISP.h"
#include "state/all.h"
#include "support/test_env.h"

// The heap the cases hold: every allocation counted, the peak kept.
namespace {
std::atomic<long long> heap_now{0}, heap_peak{0};
void* counted(void* p) {
    if (!p) throw std::bad_alloc();
    const long long now = heap_now.fetch_add(static_cast<long long>(malloc_usable_size(p))) +
                          static_cast<long long>(malloc_usable_size(p));
    long long peak = heap_peak.load();
    while (now > peak && !heap_peak.compare_exchange_weak(peak, now)) {
    }
    return p;
}
void uncounted(void* p) {
    if (!p) return;
    heap_now.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
    std::free(p);
}
void* aligned(std::size_t n, std::align_val_t a) {
    void* p = nullptr;
    const std::size_t al = std::max(static_cast<std::size_t>(a), sizeof(void*));
    if (posix_memalign(&p, al, n == 0 ? 1 : n) != 0) p = nullptr;
    return counted(p);
}
}  // namespace

void* operator new(std::size_t n) { return counted(std::malloc(n == 0 ? 1 : n)); }
void* operator new[](std::size_t n) { return counted(std::malloc(n == 0 ? 1 : n)); }
void* operator new(std::size_t n, std::align_val_t a) { return aligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return aligned(n, a); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }
void operator delete(void* p, std::align_val_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::align_val_t) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { uncounted(p); }

namespace {

using namespace kelvor;
using kelvor::test::cell6;
using kelvor::test::centred_list;

struct grid_case {
    std::string name;
    cell6 cell;
    bool monoclinic;
    double off;
    int count;
    const char* tolerances;  // the answer typed, "" for 1.0 1.0
    uint64_t seed;
    double noise = 0.02;     // of each angle as centred, degrees
    std::vector<kelvor::test::stray_kind> strays = {};  // spots put into the list
    uint64_t stray_seed = 0;                            // their draws
    double badly_off = 0.0;  // where not 0, the crystal's reflection 4 centred so far off, degrees
};

std::string fixed(double v, int decimals) {
    char s[32];
    std::snprintf(s, sizeof s, "%.*f", decimals, v);
    return s;
}

// One line typed and dispatched as the program's loop does.
void type(platform::FakeWindow& win, const std::string& line) {
    win.type_line(line);
    win.wait_event();
    int32_t exitflag = 0;
    KLVR_DISP(exitflag);
    FLOWCOM.IFATAL = 0;
}

// True when the list's indices are those of HKL under one operation of
// the lattice's Laue group (2/m with b unique, or -1); stray spots are
// passed over.
bool true_indices(const centred_list& c, bool monoclinic) {
    const float ops[4][3] = {{1, 1, 1}, {-1, -1, -1}, {-1, 1, -1}, {1, -1, 1}};
    for (int o = 0; o < (monoclinic ? 4 : 2); ++o) {
        bool all = true;
        for (size_t i = 0; i < c.hkl.size(); ++i)
            for (int k = 0; k < 3 && !c.stray[i]; ++k)
                all = all && std::fabs(LISTCOM.IHLST(k + 1, static_cast<int>(i) + 1) - ops[o][k] * c.hkl[i][k]) < 0.5f;
        if (all) return true;
    }
    return false;
}

void run_case(benchmark::State& state, const grid_case& g) {
    double worst_su = 0.0;
    int matches = 0, strays_left = 0, left_out = 0;
    bool right = false, ambiguous = false, indices_right = false, not_confirmed = false, badly_named = false;
    for (auto _ : state) {
        state.PauseTiming();
        test::Env env;
        centred_list c = test::centred_reflections(g.cell, g.off, g.count, g.seed, g.noise);
        if (g.badly_off != 0.0) test::centre_badly(c, 3, g.badly_off);
        if (!g.strays.empty()) test::add_strays(c, g.strays, g.stray_seed, g.noise);
        RUNCOM.RUN_MODE = 0;
        FILECOM.MATFILE_OPEN = 1;
        test::wide_instrument();
        WAVECOM.NWAVEL = 1;
        WAVECOM.WAVEL1 = 0.71073f;
        std::ofstream(env.dir() + "test.mat") << "\n";
        platform::FakeWindow& win = env.win();
        type(win, "CELL");
        std::string cell;
        for (const float p : c.trial) cell += " " + fixed(p, 4);
        type(win, cell);
        type(win, "INA");
        for (const auto& s : c.settings)
            type(win, fixed(s[0], 4) + " " + fixed(s[1], 4) + " " + fixed(s[2], 4) + " " + fixed(s[3], 4));
        type(win, "");
        type(win, "INDC");
        win.clear_record();
        heap_peak.store(heap_now.load());
        state.ResumeTiming();
        type(win, g.tolerances);
        state.PauseTiming();
        ambiguous = not_confirmed = badly_named = false;
        for (const std::string& l : win.console_texts()) {
            if (l.rfind(" The best solution matches", 0) == 0) matches = std::atoi(l.substr(26, 3).c_str());
            if (l.rfind(" The choice is ambiguous", 0) == 0) ambiguous = true;
            if (l.rfind(" The reflections do not confirm", 0) == 0) not_confirmed = true;
            if (l.rfind(" Badly centred", 0) == 0) badly_named = true;
        }
        type(win, "Y");
        strays_left = left_out = 0;
        for (size_t i = 0; i < c.stray.size(); ++i) {
            const bool used = LISTCOM.IUSE(static_cast<int>(i) + 1) != 0;
            if (c.stray[i] && used) ++strays_left;
            if (!c.stray[i] && !used) ++left_out;
        }
        type(win, "LSQ");
        indices_right = LISTCOM.NREFLN == static_cast<int>(c.settings.size()) && true_indices(c, g.monoclinic);
        right = indices_right && strays_left == 0;
        worst_su = 0.0;
        for (int i = 1; i <= 6; ++i) {
            const double d = std::fabs(UBCOM.CELL(i) - c.cell[static_cast<size_t>(i - 1)]);
            const double su = UBCOM.ESDCELL(i);
            worst_su = std::max(worst_su, su > 0.0 ? d / su : (d > 1.0e-4 ? 1.0e9 : 0.0));
        }
        state.ResumeTiming();
    }
    state.counters["true"] = right ? 1.0 : 0.0;
    state.counters["matches"] = matches;
    state.counters["ambiguous"] = ambiguous ? 1.0 : 0.0;
    state.counters["not confirmed"] = not_confirmed ? 1.0 : 0.0;
    state.counters["badly centred"] = badly_named ? 1.0 : 0.0;
    state.counters["su"] = worst_su;
    state.counters["crystal's left out"] = left_out;
    if (!g.strays.empty()) {
        state.counters["strays left"] = strays_left;
        state.counters["indices true"] = indices_right ? 1.0 : 0.0;
    }
    state.counters["heap MB"] = static_cast<double>(heap_peak.load() - heap_now.load()) / 1.0e6;
}

std::vector<grid_case> the_grid() {
    struct crystal {
        const char* name;
        cell6 cell;
        bool monoclinic;
    };
    const crystal crystals[] = {
        {"L10", test::monoclinic_cell(10.0f), true},  {"L25", test::monoclinic_cell(25.0f), true},
        {"L40", test::monoclinic_cell(40.0f), true},  {"L60", test::monoclinic_cell(60.0f), true},
        {"P-1", test::TRICLINIC_CELL, false},         {"L100", test::monoclinic_cell(100.0f), true},
    };
    const int counts[] = {6, 10, 17, 25, 35};
    const double offs[] = {0.0, 0.0008, 0.003, 0.01};
    const char* offs_named[] = {"exact", "0.08%", "0.3%", "1%"};
    const char* tolerances[] = {"", "1.0 0.2", "0.2 0.1"};
    const char* tolerances_named[] = {"1.0 1.0", "1.0 0.2", "0.2 0.1"};
    std::vector<grid_case> grid;
    uint64_t crystal_no = 0;
    for (const crystal& x : crystals) {
        ++crystal_no;
        for (const int n : counts)
            for (int f = 0; f < 4; ++f)
                for (int t = 0; t < 3; ++t) {
                    // The same crystal and reflections whatever the trial
                    // cell and tolerances.
                    const uint64_t seed = 59000 + 100 * crystal_no + static_cast<uint64_t>(n);
                    grid.push_back({std::string("indc ") + x.name + " n" + std::to_string(n) + " " + offs_named[f] +
                                        " tol " + tolerances_named[t],
                                    x.cell, x.monoclinic, offs[f], n, tolerances[t], seed});
                }
    }
    // Centring further off (weak reflections, a coarse centring): 0.05
    // degrees on each angle.
    for (const int n : {17, 35})
        for (const int length : {60, 100})
            for (int f = 0; f < 3; f += 2)
                grid.push_back({std::string("indc noise0.05 L") + std::to_string(length) + " n" +
                                    std::to_string(n) + " " + offs_named[f] + " tol 1.0 1.0",
                                test::monoclinic_cell(static_cast<float>(length)), true, offs[f], n, "",
                                59000 + 100 * static_cast<uint64_t>(length == 60 ? 4 : 6) + static_cast<uint64_t>(n),
                                0.05});
    // Stray spots beside the crystal's reflections ("indc stray "): first
    // the grid's own lists of 60 and 100 A with an ice-ring spot, or a
    // half-wavelength and a twin spot; then lists of 40 to 60 A with one or
    // two spots of each kind.
    using kind = test::stray_kind;
    const kind ice = kind::ice, half = kind::half_wavelength, twin = kind::twin;
    auto named = [](const std::vector<kind>& kinds) {
        std::string s;
        for (const kind k : kinds)
            s += std::string(s.empty() ? "" : "+") + (k == kind::ice ? "ice" : k == kind::twin ? "twin" : "half");
        return s;
    };
    struct stray_row {
        int length, count;
        int f;  // into offs
        std::vector<kind> kinds;
        uint64_t seed;  // of the list
    };
    const stray_row stray_rows[] = {
        {60, 35, 0, {ice}, 59435},         {60, 17, 0, {ice}, 59417},         {60, 17, 0, {half, twin}, 59417},
        {100, 17, 0, {ice}, 59617},        {100, 35, 0, {ice}, 59635},        {40, 17, 0, {ice}, 68117},
        {40, 25, 2, {twin}, 68125},        {40, 35, 0, {half}, 68135},        {40, 17, 2, {ice, twin}, 68217},
        {40, 25, 0, {ice, ice}, 68225},    {50, 17, 0, {twin, twin}, 68317},  {50, 25, 2, {half, half}, 68325},
        {50, 35, 0, {ice, half}, 68335},   {50, 17, 2, {twin}, 68417},        {60, 17, 0, {ice, ice}, 68517},
        {60, 25, 2, {ice}, 68525},         {60, 35, 0, {twin, twin}, 68535},  {60, 25, 0, {half, twin}, 68625},
        {60, 35, 2, {half}, 68635},
    };
    uint64_t row_no = 0;
    for (const stray_row& r : stray_rows) {
        grid_case g{std::string("indc stray L") + std::to_string(r.length) + " n" + std::to_string(r.count) + " " +
                        offs_named[r.f] + " " + named(r.kinds),
                    test::monoclinic_cell(static_cast<float>(r.length)),
                    true,
                    offs[r.f],
                    r.count,
                    "",
                    r.seed};
        g.strays = r.kinds;
        g.stray_seed = 68000 + ++row_no;
        grid.push_back(g);
    }
    // More outliers ("indc outliers "): three spots among 17 and 25
    // reflections of a 40 A cell and 16 and 17 of the triclinic one, two
    // among 16 of the triclinic one, four lists of each; and 24 lists of 20
    // to 25 reflections of 25 and 40 A cells with two spots and the
    // crystal's reflection 4 centred 0.45-0.9 degrees off.
    struct outlier_row {
        const char* name;
        cell6 cell;
        bool monoclinic;
        int count;  // the crystal's
        std::vector<kind> kinds;
    };
    const outlier_row outlier_rows[] = {
        {"L40", test::monoclinic_cell(40.0f), true, 14, {ice, twin, ice}},
        {"L40", test::monoclinic_cell(40.0f), true, 22, {ice, twin, ice}},
        {"P-1", test::TRICLINIC_CELL, false, 13, {ice, ice, twin}},
        {"P-1", test::TRICLINIC_CELL, false, 14, {twin, ice, ice}},
        {"P-1", test::TRICLINIC_CELL, false, 14, {ice, twin}},
    };
    for (const outlier_row& r : outlier_rows)
        for (uint64_t k = 1; k <= 4; ++k) {
            grid_case g{std::string("indc outliers ") + r.name + " n" + std::to_string(r.count) + " " + named(r.kinds) +
                            " #" + std::to_string(k),
                        r.cell, r.monoclinic, offs[2], r.count, "", 76000 + 100 * k + static_cast<uint64_t>(r.count)};
            g.strays = r.kinds;
            g.stray_seed = 76500 + ++row_no;
            grid.push_back(g);
        }
    for (int k = 0; k < 24; ++k) {
        const int length = k % 2 ? 40 : 25, count = 20 + k % 6;
        const std::vector<kind> kinds = {k % 3 ? ice : twin, k % 4 ? ice : twin};
        grid_case g{std::string("indc outliers L") + std::to_string(length) + " n" + std::to_string(count) + " " +
                        named(kinds) + "+badly #" + std::to_string(k + 1),
                    test::monoclinic_cell(static_cast<float>(length)), true, offs[2], count, "",
                    76700 + static_cast<uint64_t>(k)};
        g.strays = kinds;
        g.stray_seed = 76800 + static_cast<uint64_t>(k);
        g.badly_off = 0.45 + 0.45 * (k % 11) / 10.0;
        grid.push_back(g);
    }
    // A search's list of a 100 A cell: 22 reflections, one centred 0.3 to
    // 0.6 degrees off, with a twin's and an ice-ring spot; and 18 with the
    // two spots, centred 0.02 and 0.05 degrees off.
    for (int k = 0; k < 4; ++k) {
        grid_case g{std::string("indc outliers L100 n22 twin+ice+badly #") + std::to_string(k + 1),
                    test::monoclinic_cell(100.0f), true, offs[2], 22, "", 81300 + static_cast<uint64_t>(k)};
        g.strays = {twin, ice};
        g.stray_seed = 81309 + static_cast<uint64_t>(k);
        g.badly_off = 0.3 + 0.1 * k;
        grid.push_back(g);
    }
    for (int k = 0; k < 4; ++k) {
        const double noise = k < 2 ? 0.02 : 0.05;
        grid_case g{
            std::string("indc outliers L100 n18 twin+ice noise") + fixed(noise, 2) + " #" + std::to_string(k + 1),
            test::monoclinic_cell(100.0f), true, offs[2], 18, "", 82001 + 2 * static_cast<uint64_t>(k), noise};
        g.strays = {twin, ice};
        g.stray_seed = 82010 + 2 * static_cast<uint64_t>(k);
        grid.push_back(g);
    }
    return grid;
}

}  // namespace

int main(int argc, char** argv) {
    static const std::vector<grid_case> grid = the_grid();
    for (const grid_case& g : grid)
        benchmark::RegisterBenchmark(g.name.c_str(), [&g](benchmark::State& s) { run_case(s, g); })
            ->Unit(benchmark::kSecond)
            ->Iterations(1)
            ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
