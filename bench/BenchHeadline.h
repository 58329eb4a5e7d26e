#pragma once
// Runs the registered benchmarks and keeps each one's best mean real time per iteration over its
// repetitions (the least disturbed by other load on the machine), so a program can print its
// headline ratio as its last line. Repetitions of different benchmarks are interleaved.
#include <benchmark/benchmark.h>

#include <map>
#include <vector>
#include <string>

namespace bench {

class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.iterations == 0 || run.run_type != Run::RT_Iteration) continue;
            const double perIteration = run.real_accumulated_time * 1e9 / static_cast<double>(run.iterations);
            auto [it, inserted] = nanoseconds.emplace(run.run_name.function_name, perIteration);
            if (!inserted && perIteration < it->second) it->second = perIteration;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> nanoseconds;
};

inline double nanosecondsOf(const std::map<std::string, double>& results, const std::string& name) {
    auto it = results.find(name);
    return it == results.end() ? 0 : it->second;
}

inline std::map<std::string, double> runAll(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    argc = static_cast<int>(args.size());
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.nanoseconds;
}

}  // namespace bench
