// One evaluation of the call watcher (the ranked candidates and which of them hold the microphone)
// over a desktop of 60 meeting applications and browsers with 5 window titles each, against
// classifying the same 300 titles directly. The titles name no service, so every one of them goes
// through every rule: the watcher's worst case.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench/BenchReport.h"
#include "meet/Calls/MeetWindowFinder.h"
#include "meet/Calls/MeetingWatcher.h"
#include "meet/testing/FakeMeetingDesktop.h"

using namespace LorvanMeet;

namespace {

const char* const kIdentifiers[] = {"com.google.Chrome",    "org.mozilla.firefox",        "us.zoom.xos",
                                    "com.microsoft.teams2", "com.brave.Browser.app.docs", "com.vivaldi.Vivaldi"};

FakeMeetingDesktop& desktop() {
    static FakeMeetingDesktop fake;
    static const bool filled = [] {
        for (int i = 0; i < 60; ++i) {
            std::vector<std::string> titles;
            for (int t = 0; t < 5; ++t)
                titles.push_back("Quarterly planning notes " + std::to_string(i) + "." + std::to_string(t) +
                                 " \u2014 draft for review 2024-0" + std::to_string(t + 1));
            fake.add(kIdentifiers[i % 6], "Application " + std::to_string(i), 1000 + i, titles);
            fake.addStream(1000 + i, true, i % 7 == 0);
            fake.addStream(1000 + i, false, i == 42);
        }
        fake.setMicrophone(true);
        return true;
    }();
    (void)filled;
    return fake;
}

std::vector<std::string> allTitles() {
    std::vector<std::string> titles;
    for (const auto& app : desktop().apps) titles.insert(titles.end(), app.titles.begin(), app.titles.end());
    return titles;
}

void BM_ClassifyTitles(benchmark::State& state) {
    const auto titles = allTitles();
    for (auto _ : state)
        for (const auto& t : titles) benchmark::DoNotOptimize(MeetWindowFinder::classify(t));
}

void BM_Evaluation(benchmark::State& state) {
    MeetingWatcher watcher(desktop(), [](std::function<void()>) {});
    for (auto _ : state) benchmark::DoNotOptimize(watcher.callsHoldingMicrophone());
}

BENCHMARK(BM_ClassifyTitles)->MinTime(0.2)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_Evaluation)->MinTime(0.2)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);

}  // namespace

int main(int argc, char** argv) {
    const auto cpu = miravo::bench::runAll(argc, argv);
    const double reference = cpu.at("BM_ClassifyTitles");
    const double evaluation = cpu.at("BM_Evaluation");
    std::printf("one evaluation: %.1f us, %.4f%% of the 2 s poll; 300 titles classified: %.1f us\n", evaluation * 1e6,
                evaluation / 2.0 * 100, reference * 1e6);
    std::printf("call-watch: %.2f ratio to classifying the 300 titles (goal <= 2)\n", evaluation / reference);
    return 0;
}
