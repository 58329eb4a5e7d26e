#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <map>
#include <string>

namespace miravo::bench {

// The console table as usual, plus each benchmark's CPU seconds per iteration for the headline
// (CPU time: steadier than wall time on a busy machine, and what "on one core" means).
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    // Without colours, so the headline after the table stands alone on its line.
    CollectingReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.iterations <= 0) continue;
            // Single runs, or the "min" statistic where a benchmark repeats (it replaces the repetitions).
            if ((run.run_type == Run::RT_Iteration && !seconds.count(name(run))) ||
                (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min")) {
                seconds[name(run)] = run.cpu_accumulated_time / double(run.iterations);
                realSeconds[name(run)] = run.real_accumulated_time / double(run.iterations);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
    // Wall (or manual) seconds per iteration, by the same rule: for work that waits on other
    // processes or the network, where CPU time of this process says little.
    std::map<std::string, double> realSeconds;

private:
    // "function/args", without the run options (min time, iterations) in the name.
    static std::string name(const Run& run) {
        const auto& n = run.run_name;
        return n.args.empty() ? n.function_name : n.function_name + "/" + n.args;
    }
};

// Kilobytes from a /proc/self/status line such as "VmHWM:   123456 kB" (0 when absent). Writing "5"
// to /proc/self/clear_refs restarts the peak (VmHWM) from the present resident set (VmRSS).
inline long statusKilobytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    }
    return 0;
}

// The fastest of several repetitions: other work on a shared machine only ever adds time.
inline double fastest(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

// CPU seconds of the whole process so far (every thread).
inline double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Each side's fastest round in CPU seconds, the two sides taking turns round by round, so a change in the
// machine's load between them weighs on both alike rather than on whichever ran second.
struct AlternatingFigures {
    double first = 1e300, second = 1e300;
};
template <class First, class Second>
AlternatingFigures alternatingFastest(int rounds, First&& first, Second&& second) {
    AlternatingFigures best;
    for (int round = 0; round < rounds; ++round) {
        double start = processCpuSeconds();
        first();
        best.first = std::min(best.first, processCpuSeconds() - start);
        start = processCpuSeconds();
        second();
        best.second = std::min(best.second, processCpuSeconds() - start);
    }
    return best;
}

struct Timings {
    std::map<std::string, double> cpu;   // CPU seconds per iteration
    std::map<std::string, double> real;  // wall (or manual) seconds per iteration
};

// Runs every registered benchmark and returns both collected timings.
inline Timings runAllTimings(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return Timings{reporter.seconds, reporter.realSeconds};
}

// Runs every registered benchmark and returns the collected CPU timings.
inline std::map<std::string, double> runAll(int argc, char** argv) {
    return runAllTimings(argc, argv).cpu;
}

}  // namespace miravo::bench
