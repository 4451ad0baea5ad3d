// A console reporter that also prints, for every benchmark named
// "<case> kelvor" with a partner "<case> <reference>", the ratio of the two
// times per iteration, so that one run shows how far our code is from the
// reference it is measured against.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kelvor::bench {

class CompareReporter : public benchmark::ConsoleReporter {
public:
    explicit CompareReporter(std::string reference) : references_{std::move(reference)} {}
    explicit CompareReporter(std::vector<std::string> references) : references_(std::move(references)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With repetitions the median stands for the case; without, its run.
        for (const Run& r : runs) {
            const std::string& name = r.run_name.function_name;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                times_[name] = r.GetAdjustedRealTime();
                medians_.insert(name);
            } else if (r.run_type == Run::RT_Iteration && r.iterations != 0 && medians_.count(name) == 0) {
                times_[name] = r.GetAdjustedRealTime();
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        const std::string ours = " kelvor";
        for (const auto& [name, t] : times_) {
            if (name.size() <= ours.size() || name.compare(name.size() - ours.size(), ours.size(), ours) != 0) continue;
            const std::string base = name.substr(0, name.size() - ours.size());
            for (const std::string& reference : references_) {
                const auto ref = times_.find(base + " " + reference);
                if (ref == times_.end() || !(ref->second > 0.0)) continue;
                std::printf("%-40s kelvor / %s = %.2f\n", base.c_str(), reference.c_str(), t / ref->second);
            }
        }
        std::fflush(stdout);
    }

private:
    std::vector<std::string> references_;
    std::map<std::string, double> times_;
    std::set<std::string> medians_;
};

// Runs the registered benchmarks with the reporter; the body of main().
// Each "<case> kelvor" is compared with every "<case> <reference>".
inline int run_compared(int argc, char** argv, std::vector<std::string> references) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    CompareReporter reporter(std::move(references));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

inline int run_compared(int argc, char** argv, const std::string& reference) {
    return run_compared(argc, argv, std::vector<std::string>{reference});
}

}  // namespace kelvor::bench
