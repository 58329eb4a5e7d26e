// launch-ready: time from starting Miravo to its tray item registered, its launch run, the main window
// it opens (there is no tray here) whole and shown, and its event loop idle (the binary ends there when
// MIRAVO_QUIT_WHEN_READY is set; the window is made between events, so the loop alone is idle first),
// against the smallest Qt Quick program that shows one window and ends when idle. Both run on the
// offscreen platform in a scratch home, interleaved; the fastest of the repetitions counts for each. A line
// without a goal sets Miravo against the same program showing a window of Qt Quick Controls with text.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/BenchReport.h"
#include "bench/LaunchTiming.h"
#include "platform/foundation/testing/TestPaths.h"

namespace {

namespace fs = std::filesystem;

fs::path scratch() {
    return fs::path(MIRAVO_BINARY_DIR) / "bench-scratch" / ("launch-ready-" + std::to_string(::getpid()));
}

void BM_Miravo(benchmark::State& state) {
    miravo::bench::timeStarts(state, MIRAVO_APP_BINARY, scratch());
}
void BM_QtQuickWindow(benchmark::State& state) {
    miravo::bench::timeStarts(state, MIRAVO_REFERENCE_BINARY, scratch());
}
void BM_QtQuickControlsWindow(benchmark::State& state) {
    miravo::bench::timeStarts(state, MIRAVO_REFERENCE_BINARY, scratch(), {"controls"});
}
// Five starts an iteration, four repetitions. The "min" statistic is what the report takes as each side's
// figure; without it the headline was the first repetition.
void starts(benchmark::internal::Benchmark* b) {
    b->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5)
        ->Repetitions(4)
        ->ComputeStatistics("min", miravo::bench::fastest);
}
BENCHMARK(BM_Miravo)->Apply(starts);
BENCHMARK(BM_QtQuickWindow)->Apply(starts);
BENCHMARK(BM_QtQuickControlsWindow)->Apply(starts);

}  // namespace

int main(int argc, char** argv) {
    const auto timings = miravo::bench::runAllTimings(argc, argv);
    fs::remove_all(scratch());
    if (!timings.real.contains("BM_Miravo") || !timings.real.contains("BM_QtQuickWindow")) return 1;
    const double miravo = timings.real.at("BM_Miravo");
    const double reference = timings.real.at("BM_QtQuickWindow");
    std::printf("Miravo ready: %.1f ms; one Qt Quick window: %.1f ms\n", miravo * 1e3, reference * 1e3);
    if (timings.real.contains("BM_QtQuickControlsWindow")) {
        const double controls = timings.real.at("BM_QtQuickControlsWindow");
        std::printf("a Qt Quick window of controls with text: %.1f ms (Miravo %.2f of it, no goal)\n", controls * 1e3,
                    miravo / controls);
    }
    std::printf("launch-ready: %.2f ratio to a minimal Qt Quick window (goal <= 3)\n", miravo / reference);
    return 0;
}
