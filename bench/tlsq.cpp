// TLSQ on 100 triclinic reflections, and the cost of its report.
//
// "fit": the refinement's arithmetic (linear estimate, Gauss-Newton cycles
// until a cycle changes nothing) beside a plain linear least-squares fit of
// the same 100 observations (normal equations of the six metric
// coefficients, solved by Cholesky), the work of a library lstsq call.
// "command": the whole command with its table and cell on the console and
// in the experiment log, beside its arithmetic alone.
// "log line": one console line that also goes to the experiment log,
// beside a plain write() of the same line to a file held open, and beside
// the line appended by opening and closing the file for it ("reopened", as
// the log was written before it stayed open).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "compare_reporter.h"
#include "commands/Commands.h"
#include "kit/FILES.h"
#include "state/all.h"
#include "support/test_env.h"
#include "symmetry/REFINE.h"

namespace {

using namespace kelvor;

constexpr int NREFL = 100;

// 100 reflections of a triclinic cell, their 2theta with a fixed pattern of
// errors of up to 0.01 degrees.
void fill_list() {
    const double cell[6] = {12.4, 15.7, 19.8, 72.3, 81.9, 95.4};
    const double r = M_PI / 180.0, a = cell[0], b = cell[1], c = cell[2];
    const double ca = std::cos(cell[3] * r), cb = std::cos(cell[4] * r), cg = std::cos(cell[5] * r);
    const double g[3][3] = {{a * a, a * b * cg, a * c * cb}, {a * b * cg, b * b, b * c * ca}, {a * c * cb, b * c * ca, c * c}};
    double gi[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
            gi[i][j] = g[i1][j1] * g[i2][j2] - g[i1][j2] * g[i2][j1];
        }
    const double det = g[0][0] * gi[0][0] + g[0][1] * gi[1][0] + g[0][2] * gi[2][0];
    LISTCOM = LISTCOM_t{};
    WAVECOM.WAVEL1 = 0.71073f;
    int n = 0;
    for (int h = 0; h <= 3 && n < NREFL; ++h)
        for (int k = -3; k <= 3 && n < NREFL; ++k)
            for (int l = -3; l <= 3 && n < NREFL; ++l) {
                if (h == 0 && (k < 0 || (k == 0 && l <= 0))) continue;
                const double v[3] = {double(h), double(k), double(l)};
                double q = 0.0;
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j) q += v[i] * gi[i][j] * v[j] / det;
                const double tth = 2.0 * std::asin(0.71073 * std::sqrt(q) / 2.0) / r +
                                   0.01 * std::sin(7.0 * (h * 49 + k * 7 + l));
                test::put_list_entry(++n, h, k, l, static_cast<float>(tth), 0.0f, 0.0f, 0.0f, 0, 1);
            }
    LISTCOM.NREFLN = n;
}

// The observations as TLSQ gathers them.
struct Observations {
    ObsInts H, K, L;
    ObsReals DO;
    int n = 0;
};
Observations observations() {
    Observations o;
    const float dtr = 3.1415927f / 180.0f;
    for (int i = 1; i <= LISTCOM.NREFLN; ++i) {
        ++o.n;
        o.H(o.n) = static_cast<int32_t>(std::lround(LISTCOM.IHLST(1, i)));
        o.K(o.n) = static_cast<int32_t>(std::lround(LISTCOM.IHLST(2, i)));
        o.L(o.n) = static_cast<int32_t>(std::lround(LISTCOM.IHLST(3, i)));
        o.DO(o.n) = WAVECOM.WAVEL1 / (2.0 * std::sin(LISTCOM.ANGLST(1, i) * dtr * 0.5));
    }
    return o;
}

void arithmetic(const Observations& o, benchmark::State& state) {
    int32_t npar = 0, ierr = 0;
    Cell6 rcell;
    ObsReals qo;
    Mat6 dtdinv;
    tlsq_stop_t stop;
    ESTIMATE(0, o.DO, o.H, o.K, o.L, o.n, npar, rcell, qo, ierr);
    NONLIN(o.H, o.K, o.L, 0, o.n, npar, rcell, qo, dtdinv, ierr, &stop);
    if (ierr != 0) state.SkipWithError("refinement failed");
    state.counters["cycles"] = stop.cycle;
    benchmark::DoNotOptimize(rcell);
}

void BM_fit_kelvor(benchmark::State& state) {
    test::Env env;
    fill_list();
    const Observations o = observations();
    for (auto _ : state) arithmetic(o, state);
}
BENCHMARK(BM_fit_kelvor)->Name("tlsq fit kelvor")->Unit(benchmark::kMicrosecond);

// Plain linear least squares of Q = C g over the six metric coefficients.
void BM_fit_plain(benchmark::State& state) {
    test::Env env;
    fill_list();
    const Observations o = observations();
    for (auto _ : state) {
        double n[6][6] = {}, rhs[6] = {};
        for (int i = 1; i <= o.n; ++i) {
            const double h = o.H(i), k = o.K(i), l = o.L(i);
            const double c[6] = {h * h, k * k, l * l, 2 * h * k, 2 * h * l, 2 * k * l};
            const double q = 1.0 / (o.DO(i) * o.DO(i));
            for (int a = 0; a < 6; ++a) {
                rhs[a] += c[a] * q;
                for (int b = 0; b <= a; ++b) n[a][b] += c[a] * c[b];
            }
        }
        // Cholesky, then the two triangular solves.
        for (int j = 0; j < 6; ++j) {
            double d = n[j][j];
            for (int k = 0; k < j; ++k) d -= n[j][k] * n[j][k];
            n[j][j] = std::sqrt(d);
            for (int i = j + 1; i < 6; ++i) {
                double s = n[i][j];
                for (int k = 0; k < j; ++k) s -= n[i][k] * n[j][k];
                n[i][j] = s / n[j][j];
            }
        }
        double y[6];
        for (int i = 0; i < 6; ++i) {
            double s = rhs[i];
            for (int k = 0; k < i; ++k) s -= n[i][k] * y[k];
            y[i] = s / n[i][i];
        }
        for (int i = 5; i >= 0; --i) {
            double s = y[i];
            for (int k = i + 1; k < 6; ++k) s -= n[k][i] * y[k];
            y[i] = s / n[i][i];
        }
        benchmark::DoNotOptimize(y);
    }
}
BENCHMARK(BM_fit_plain)->Name("tlsq fit plain")->Unit(benchmark::kMicrosecond);

void BM_command_kelvor(benchmark::State& state) {
    test::Env env;
    fill_list();
    for (auto _ : state) {
        env.win().clear_record();
        FLOWCOM.STRINGIN = " 0";
        RUN_TTHREFINE();
    }
    state.counters["cycles"] = tlsq_work.STOP.cycle;
}
BENCHMARK(BM_command_kelvor)->Name("tlsq command kelvor")->Unit(benchmark::kMicrosecond);

// The command's arithmetic alone.
void BM_command_plain(benchmark::State& state) {
    test::Env env;
    fill_list();
    const Observations o = observations();
    for (auto _ : state) arithmetic(o, state);
}
BENCHMARK(BM_command_plain)->Name("tlsq command plain")->Unit(benchmark::kMicrosecond);

const std::string LINE = " 12   31.7479   1.2906   4  0  0   31.7480    1.2906   -0.0001    0.0000";

void BM_log_kelvor(benchmark::State& state) {
    test::Env env;
    for (auto _ : state) {
        env.win().clear_record();
        WRITE_OUT(LINE);
    }
}
BENCHMARK(BM_log_kelvor)->Name("log line kelvor");

void BM_log_plain(benchmark::State& state) {
    test::Env env;
    const std::string path = env.dir() + "plain.LOG";
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    const std::string text = LINE + "\n";
    for (auto _ : state) benchmark::DoNotOptimize(::write(fd, text.data(), text.size()));
    ::close(fd);
}
BENCHMARK(BM_log_plain)->Name("log line plain");

void BM_log_reopened(benchmark::State& state) {
    test::Env env;
    const std::string path = env.dir() + "reopened.LOG";
    for (auto _ : state) {
        std::ofstream f(path, std::ios::app);
        f << LINE << '\n';
        f.close();
    }
}
BENCHMARK(BM_log_reopened)->Name("log line reopened");

}  // namespace

int main(int argc, char** argv) {
    return kelvor::bench::run_compared(argc, argv, std::vector<std::string>{"plain", "reopened"});
}
