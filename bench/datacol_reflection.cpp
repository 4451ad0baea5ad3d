// The program's own time for one collected reflection: its setting
// calculated, the circles driven there, the scan and its integration, the
// console line and the record appended to the data file, against the
// in-process instrument on simulated time, so that motion and counting take
// no time.  Target: under 1 ms a reflection.  The reference is a plain loop
// that sums the same number of counts, formats the record with the C library
// and appends it to a file opened and closed for it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "datacollection/Datacol.h"
#include "instrument/Drive.h"
#include "orientation/UBCALCS.h"
#include "orientation/Unitcell.h"
#include "sim/instrument_model.h"
#include "sim/sim_clock.h"
#include "sim/test_family.h"
#include "state/all.h"
#include "support/test_env.h"
#include "datacollection/scan_settings.h"

namespace {

using namespace kelvor;

// The instrument on the bench: motors that arrive at once, the test family's
// scan, a cubic crystal of 6 A, omega/2theta scans of about 44 points.
struct Rig {
    test::Env env;
    sim::SimClock clock;
    sim::InstrumentModel model{[this] { return clock.seconds(); }};
    sim::TestFamily family{model};
    std::vector<std::array<float, 3>> reflections;

    Rig() {
        CTRLCOM.INTERFACE_TYPE = sim::TEST_FAMILY;
        RUNCOM.RUN_MODE = 1;
        SCANCOM.MAX_SCAN_POINTS = SCAN_DIM;
        ANGCOM.PARITY.fill(1.0f);
        MOTCOM.OMEGA_RELATIVE = 1;
        MOTCOM.SHUTTER_READABLE = 1;
        const float low[4] = {-100, -90, -1000, -1000}, high[4] = {100, 90, 1000, 1000};
        for (int m = 1; m <= 4; ++m) {
            MOTCOM.IMOTOR(m) = 1;
            MOTCOM.STPDG(m) = 100.0f;
            MOTCOM.LIMITS(m, 1) = low[m - 1];
            MOTCOM.LIMITS(m, 2) = high[m - 1];
        }
        for (int m = 1; m <= sim::MODEL_MOTORS; ++m) model.setup_motor(m, {100.0, 1.0e9});
        const float cell[6] = {6.0f, 6.0f, 6.0f, 90.0f, 90.0f, 90.0f};
        CALCB(cell, UBCOM.UB);
        OMTOB(1);
        WAVECOM.NWAVEL = 1;
        WAVECOM.WAVEL1 = 0.71073f;
        DCCOM_t& D = DCCOM;
        D.SCAN(1) = 2.0f;
        D.SCAN(3) = 0.02f;
        D.SCAN(4) = 0.1f;
        D.SCANWA = 0.8f;
        D.SCANWB = 0.3f;
        test::set_data_file(env.dir(), "bench.rfl");
        for (int h = 0; h <= 4; ++h)
            for (int k = 0; k <= 4; ++k)
                for (int l = 1; l <= 4; ++l) reflections.push_back({float(h), float(k), float(l)});
    }
};

void BM_CollectedReflection(benchmark::State& state) {
    Rig rig;
    size_t next = 0;
    for (auto _ : state) {
        const auto& hkl = rig.reflections[next++ % rig.reflections.size()];
        for (int j = 1; j <= 3; ++j) ANGCOM.FH(j) = hkl[static_cast<size_t>(j - 1)];
        CALPHI(ANGCOM.FH, DCCOM.THPHI);
        int32_t ierr = 0;
        CALCA(DCCOM.THPHI, ANGCOM.CANGL, ierr);
        DRIVEP(0, ierr);
        SCANREF(ierr);
        if (FLOWCOM.IFATAL != 0 || ierr != 0) state.SkipWithError("the reflection was not measured");
        state.PauseTiming();
        rig.model.clear_log();
        rig.env.win().clear_record();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CollectedReflection)->Unit(benchmark::kMicrosecond);

// The plain reference: 44 counts summed and the record written.
void BM_ReferenceRecord(benchmark::State& state) {
    test::TempDir dir;
    const std::string path = dir.dir() + "reference.rfl";
    std::vector<int64_t> counts(44);
    int seq = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < counts.size(); ++i) counts[i] = 5 + static_cast<int64_t>((i * 37 + seq) % 200);
        float b = 0.0f, p = 0.0f;
        for (size_t i = 0; i < counts.size(); ++i) (i < 4 || i >= 40 ? b : p) += static_cast<float>(counts[i]);
        const float in = (p - 4.0f * b) / 4.4f, sig = std::sqrt(p + 16.0f * b) / 4.4f;
        char line[256];
        std::string text;
        int n = std::snprintf(line, sizeof line, "R%6d%4d%4d%4d%10.4f%10.4f%10.5f%10.4f%10.4f%4d%10.5f%10.5f%4d%c\n",
                              ++seq, 1, 2, 3, 0.0, 20.0, 0.005, in, sig, 44, 0.02, 20.0, 0, 'N');
        text.append(line, static_cast<size_t>(n));
        for (size_t i = 0; i < counts.size(); i += 10) {
            text += 'S';
            for (size_t j = i; j < std::min(counts.size(), i + 10); ++j) {
                n = std::snprintf(line, sizeof line, "%8lld", static_cast<long long>(counts[j]));
                text.append(line, static_cast<size_t>(n));
            }
            text += '\n';
        }
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0666);
        if (::write(fd, text.data(), text.size()) < 0) state.SkipWithError("write failed");
        ::close(fd);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReferenceRecord)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
