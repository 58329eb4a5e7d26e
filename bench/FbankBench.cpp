// fbank: the Kaldi filterbank and the MFCC voice features over 10 minutes of audio, one core.
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "audio/Voice/KaldiFbank.h"
#include "audio/Voice/VoiceFeatures.h"
#include "bench/BenchReport.h"

namespace {

// Length of the audio in seconds. It sizes the input, scales both xRealTime counters and is
// divided by the measured time at the end, so a pass that takes 0.5 s prints as 1200x.
constexpr double seconds = 600;

const std::vector<float>& audio() {
    // The static is filled once, with 600 * 16000 = 9,600,000 samples, and both benchmarks then
    // read the same vector.
    static const std::vector<float> samples = [] {
        std::vector<float> x(std::size_t(seconds * 16000));
        // The seed is fixed so that repeated runs of one build measure the same samples.
        std::mt19937 random(3);
        std::normal_distribution<float> noise(0, 0.1f);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = float(0.3 * std::sin(2 * M_PI * 180 * double(i) / 16000)) + noise(random);
        return x;
    }();
    return samples;
}

void kaldiFbank(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(LorvanAudio::KaldiFbank::features(audio()));
    // kIsRate divides by the elapsed time: 5 iterations in 2 s give 600 * 5 / 2 = 1500.
    state.counters["xRealTime"] = benchmark::Counter(seconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

void mfcc(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(LorvanAudio::VoiceFeatures::mfccFrames(audio()));
    state.counters["xRealTime"] = benchmark::Counter(seconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(kaldiFbank)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(mfcc)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);

int main(int argc, char** argv) {
    auto t = miravo::bench::runAll(argc, argv);
    // A time that is not above zero would make the speeds below infinite or negative, so the run
    // ends with status 1 and no headline.
    if (t["kaldiFbank"] <= 0 || t["mfcc"] <= 0) return 1;
    std::printf(
        "fbank: %.0fx real time (Kaldi filterbank over 10 min of 16 kHz audio on one core; MFCC frames %.0fx; "
        "no goal set)\n",
        seconds / t["kaldiFbank"], seconds / t["mfcc"]);
    return 0;
}
