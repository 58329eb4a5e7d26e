// The cross-talk filter on a long meeting: 3,000 microphone and 3,000 call turns, 30 % of the microphone
// turns repeating a call turn close in time, against the literal filter on the same turns.
#include <cstdio>
#include <random>
#include <stdexcept>

#include "BenchReport.h"
#include "LorvanCore/Live/CrossTalkFilter.h"
#include "LorvanCore/testing/LiteralCrossTalkFilter.h"

namespace {

using LorvanCore::AudioTrack;
using LorvanCore::TurnRecord;

// Both filters run over one shared list of synthetic turns, and this object supplies the settings
// to each, so the timed passes differ in algorithm and not in input. The list is built on the
// first call to turns() and stays unchanged afterwards. main makes that first call while comparing
// the two outputs, which keeps the building out of the timings and means no ratio is printed for
// filters that disagree. The registered benchmarks run after that, and main divides their times.
const LorvanCore::CrossTalkFilter filter{0.45, 4.0, 2};

const std::vector<TurnRecord>& turns() {
    static const std::vector<TurnRecord> all = [] {
        // The fixed seed repeats the same turns on each run with one standard library; the
        // distributions' algorithms are left to the library, so another may draw other sentences.
        std::mt19937 random(11);
        const std::vector<std::string> vocabulary{
            "budget", "quarter", "release", "customer", "meeting", "schedule", "numbers", "design", "review",
            "we",     "the",     "and",     "planning", "launch",  "feedback", "team",    "Woche",  "Zahlen",
            "ok",     "next",    "week",    "question", "answer",  "product",  "roadmap", "risk",   "über"};
        auto sentence = [&] {
            std::string text;
            const int n = std::uniform_int_distribution(3, 14)(random);
            for (int w = 0; w < n; ++w)
                text += vocabulary[std::uniform_int_distribution<std::size_t>(0, vocabulary.size() - 1)(random)] +
                        (w + 1 < n ? " " : ".");
            return text;
        };
        std::vector<TurnRecord> out;
        for (int i = 0; i < 3000; ++i) {
            // Call turn 0 ends at 2500 and call turn 1 starts at 1200, so neighbours overlap. Each
            // microphone turn starts 300 after its call turn, which keeps the list ordered by
            // start: 0, 300, 1200, 1500.
            const std::int64_t start = i * 1200;
            TurnRecord call{"c" + std::to_string(i),
                            AudioTrack::systemAudio,
                            "PENDING",
                            start,
                            start + 2500,
                            sentence(),
                            LorvanCore::TurnState::provisional,
                            LorvanCore::AttributionSource::unknown,
                            std::nullopt};
            // Indices ending in 0, 1 or 2 repeat, 900 of the 3,000. A repeat copies the text word
            // for word and draws nothing from the generator, so changing this share also shifts
            // the sentences drawn later.
            const bool repeat = i % 10 < 3;
            TurnRecord microphone{"m" + std::to_string(i),
                                  AudioTrack::microphone,
                                  "LOCAL_USER",
                                  start + 300,
                                  start + 2800,
                                  repeat ? call.rawText : sentence(),
                                  LorvanCore::TurnState::final,
                                  LorvanCore::AttributionSource::localMicrophone,
                                  std::nullopt};
            // Moved only now, because the microphone turn may copy call.rawText above.
            out.push_back(std::move(call));
            out.push_back(std::move(microphone));
        }
        return out;
    }();
    return all;
}

void BM_LiteralFilter(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(LorvanCore::testing::literalFilter(filter, turns(), nullptr));
}

void BM_CrossTalkFilter(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(filter.filter(turns(), nullptr));
}

BENCHMARK(BM_LiteralFilter)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_CrossTalkFilter)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", miravo::bench::fastest);

}  // namespace

int main(int argc, char** argv) {
    const auto fast = filter.filter(turns(), nullptr);
    // Nothing catches this, so a mismatch ends the program before any benchmark runs.
    if (fast != LorvanCore::testing::literalFilter(filter, turns(), nullptr))
        throw std::logic_error("the filters disagree");
    std::printf("kept %zu of %zu turns\n", fast.size(), turns().size());
    const auto seconds = miravo::bench::runAll(argc, argv);
    std::printf(
        "crosstalk-filter: %.3f ratio to the literal filter, 3,000 microphone and 3,000 call turns with 30 %% "
        "repeats, identical output (goal <= 0.1)\n",
        seconds.at("BM_CrossTalkFilter") / seconds.at("BM_LiteralFilter"));
    return 0;
}
