// A console reporter that also prints, for every benchmark named
// "<case> kelvor" with a partner "<case> <reference>", the ratio of the two
// times per iteration, so that one run shows how far our code is from the
// reference it is measured against.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace kelvor::bench {

class CompareReporter : public benchmark::ConsoleReporter {
public:
    explicit CompareReporter(std::string reference) : reference_(std::move(reference)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.iterations == 0) continue;
            times_[r.run_name.function_name] = r.GetAdjustedRealTime();
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        const std::string ours = " kelvor";
        for (const auto& [name, t] : times_) {
            if (name.size() <= ours.size() || name.compare(name.size() - ours.size(), ours.size(), ours) != 0) continue;
            const std::string base = name.substr(0, name.size() - ours.size());
            const auto ref = times_.find(base + " " + reference_);
            if (ref == times_.end() || !(ref->second > 0.0)) continue;
            std::printf("%-40s kelvor / %s = %.2f\n", base.c_str(), reference_.c_str(), t / ref->second);
        }
        std::fflush(stdout);
    }

private:
    std::string reference_;
    std::map<std::string, double> times_;
};

// Runs the registered benchmarks with the reporter; the body of main().
inline int run_compared(int argc, char** argv, const std::string& reference) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    CompareReporter reporter(reference);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace kelvor::bench
