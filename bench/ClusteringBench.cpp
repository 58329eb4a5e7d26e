// clustering: the speaker clustering for 200, 500 and 1000 segments, with its distances cached,
// against the from-scratch computation that recomputes every pair at every step.
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "audio/Speakers/SpeakerDiarizer.h"
#include "audio/testing/NaiveClustering.h"
#include "bench/BenchReport.h"

namespace {

using LorvanAudio::SpeakerDiarizer;
using Embedding = LorvanAudio::VoiceFeatures::Embedding;

// Neural-size vectors around eight voices, spread so most segments merge within the threshold.
std::vector<Embedding> segments(int count) {
    // The fixed seed makes every call with the same count return the same vectors, so both timed
    // functions and the comparison in main work on equal input. The count only limits the loop, so
    // the 200 segments are also the first 200 of the 500.
    std::mt19937 random(11);
    std::normal_distribution<float> noise(0, 1);
    std::vector<std::vector<float>> voices(8, std::vector<float>(256));
    for (auto& v : voices)
        for (float& x : v) x = noise(random);
    std::vector<Embedding> out;
    for (int i = 0; i < count; ++i) {
        // A copy of the voice, because the noise is added in place and the centre must stay intact
        // for later segments.
        auto v = voices[random() % voices.size()];
        float norm = 0;
        for (float& x : v) {
            x += 0.7f * noise(random);
            norm += x * x;
        }
        // Scales the vector to unit length. norm holds the sum of squares, hence the root.
        for (float& x : v) x /= std::sqrt(norm);
        out.push_back({v});
    }
    return out;
}

// Both sides use this one diarizer, so the cached and the from-scratch clustering run with the
// same settings.
const SpeakerDiarizer diarizer(0.35f, 3.0, 3.0f, 0.5f, nullptr, "local");

// The vectors are made before the loop, so generating them is not timed.
void cached(benchmark::State& state) {
    const auto vectors = segments(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(diarizer.cluster(vectors, true));
}

void fromScratch(benchmark::State& state) {
    const auto vectors = segments(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(LorvanAudio::testing::naiveCluster(diarizer, vectors, true));
}

}  // namespace

BENCHMARK(cached)->Arg(200)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(fromScratch)->Arg(200)->Arg(500)->Unit(benchmark::kMillisecond);
// Iterations applies to a whole registration, so the 1000-segment case has its own: it runs once,
// while the smaller sizes repeat as often as the library decides.
BENCHMARK(fromScratch)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    auto t = miravo::bench::runAll(argc, argv);
    for (int n : {200, 500, 1000}) {
        const auto vectors = segments(n);
        // Clusters each size again by both methods, outside the timings. A single difference ends
        // the program with 1 before the summary is printed, so no speed-up is reported for unequal
        // results.
        if (diarizer.cluster(vectors, true) != LorvanAudio::testing::naiveCluster(diarizer, vectors, true)) {
            std::printf("clustering: results differ at %d segments\n", n);
            return 1;
        }
    }
    // Builds the key of a timed case from function name and size: "cached" and 200 give
    // "cached/200".
    auto at = [&](const char* name, int n) { return t[std::string(name) + "/" + std::to_string(n)]; };
    std::printf(
        "clustering: %.3f s for 1000 segments (identical results; cached 200/500/1000 = %.4f/%.4f/%.3f s, "
        "from scratch %.3f/%.2f/%.1f s: %.0fx faster at 1000; no goal set)\n",
        at("cached", 1000), at("cached", 200), at("cached", 500), at("cached", 1000), at("fromScratch", 200),
        at("fromScratch", 500), at("fromScratch", 1000), at("fromScratch", 1000) / at("cached", 1000));
    return 0;
}
