// Log-mel spectrogram of the recognisers' configuration (16 kHz, FFT 512, window 400, hop 160,
// 128 bands) over 10 minutes of audio on one core.
#include <benchmark/benchmark.h>

#include <ctime>
#include <cmath>
#include <cstdio>
#include <vector>

#include "DuzudAdeve/Audio/AudioMelSpectrogram.h"

namespace {

constexpr double kSeconds = 600;
// Written by BM_Mel and read by main once the benchmarks have finished.
double secondsPerRun = 0;

// Thread CPU time: the work is single-threaded, and CPU time stays honest on a loaded machine.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::vector<float> speechLikeAudio() {
    // 600 s at 16,000 samples a second makes 9,600,000 samples.
    std::vector<float> x(static_cast<std::size_t>(kSeconds * 16000));
    std::uint32_t noise = 1;
    for (std::size_t i = 0; i < x.size(); ++i) {
        // Unsigned arithmetic wraps modulo 2^32 by definition, so the fixed seed gives the same
        // samples on every run.
        noise = noise * 1664525u + 1013904223u;
        const double t = static_cast<double>(i) / 16000;
        // A 180 Hz tone whose loudness swings between 0 and full three times a second, peaking at
        // 0.3. The top 24 bits of the noise divided by 2^24 lie in [0, 1), so the second term
        // stays within 0.01 of zero.
        x[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 180 * t) * (0.5 + 0.5 * std::sin(2 * M_PI * 3 * t)) +
                                  0.02 * (static_cast<double>(noise >> 8) / 16777216.0 - 0.5));
    }
    return x;
}

void BM_Mel(benchmark::State& state) {
    // Static because the library may call this function several times while it settles the
    // iteration count; the audio is then built once, outside the timed loop.
    static const std::vector<float> audio = speechLikeAudio();
    DuzudAdeve::AudioMelSpectrogram mel(16000, 128, 512, 160, 400);
    double total = 0;
    for (auto _ : state) {
        const double start = threadSeconds();
        auto result = mel.computeFlatTransposed(audio);
        // The clock is read before result goes out of scope, so freeing the spectrogram is not
        // counted.
        total += threadSeconds() - start;
        benchmark::DoNotOptimize(result.mel.data());
    }
    secondsPerRun = total / static_cast<double>(state.iterations());
    state.counters["x_real_time"] = kSeconds / secondsPerRun;
}
BENCHMARK(BM_Mel)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("mel: %.0fx real time (10 min of 16 kHz audio, one core, CPU time; goal >= 500x)\n",
                kSeconds / secondsPerRun);
    return 0;
}
