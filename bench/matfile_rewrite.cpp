// Rewrite of the experiment file in a working folder that also holds 10,000
// other files, beside a plain rewrite of the same text (a new file written,
// flushed to disk and renamed over the old one) in the same folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "compare_reporter.h"
#include "reflections/MATFILE.h"
#include "state/all.h"
#include "support/test_env.h"

namespace {

using namespace kelvor;

constexpr int OTHER_FILES = 10000;

void crowd(const test::Env& env) {
    for (int i = 0; i < OTHER_FILES; ++i) std::ofstream(env.dir() + "frame" + std::to_string(i) + ".img") << "x";
    std::ofstream(env.dir() + "test.mat") << "\n";
}

void BM_rewrite_kelvor(benchmark::State& state) {
    test::Env env;
    crowd(env);
    for (auto _ : state) WRITE_MATFILE();
}
BENCHMARK(BM_rewrite_kelvor)->Name("rewrite among 10000 files kelvor")->Unit(benchmark::kMicrosecond);

void BM_rewrite_plain(benchmark::State& state) {
    test::Env env;
    crowd(env);
    WRITE_MATFILE();
    std::stringstream ss;
    ss << std::ifstream(env.dir() + "test.mat").rdbuf();
    const std::string text = ss.str(), path = env.dir() + "test.mat", tmp = path + ".new";
    for (auto _ : state) {
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        benchmark::DoNotOptimize(::write(fd, text.data(), text.size()));
        ::fsync(fd);
        ::close(fd);
        std::rename(tmp.c_str(), path.c_str());
    }
}
BENCHMARK(BM_rewrite_plain)->Name("rewrite among 10000 files plain")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return kelvor::bench::run_compared(argc, argv, "plain"); }
