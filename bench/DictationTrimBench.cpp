// Trim of 10 minutes of 16 kHz speech-like audio against one plain pass computing the same 20 ms
// RMS frames: the trim's own work (sort, marking, copying) should cost little beyond that pass.
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "LorvanCore/Dictation/SpeechTrim.h"
#include "bench/BenchReport.h"

namespace {

constexpr double kRate = 16000;
constexpr double kSeconds = 600;

// Syllable-like bursts of modulated noise between pauses, some over two seconds, on a noise floor.
const std::vector<float>& speechLike() {
    static const std::vector<float> audio = [] {
        std::mt19937 random(7);
        std::normal_distribution<float> noise(0.0f, 1.0f);
        std::uniform_real_distribution<double> pick(0.0, 1.0);
        std::vector<float> out(static_cast<std::size_t>(kRate * kSeconds));
        std::size_t i = 0;
        while (i < out.size()) {
            const bool pause = pick(random) < 0.3;
            const double length = pause ? (pick(random) < 0.2 ? 2.5 : 0.4) : 0.2 + pick(random) * 1.5;
            const auto end = std::min(out.size(), i + static_cast<std::size_t>(length * kRate));
            for (; i < end; ++i) {
                const double envelope = pause ? 0.002 : 0.2 * (0.6 + 0.4 * std::sin(i * 2 * M_PI * 4 / kRate));
                out[i] = static_cast<float>(envelope) * noise(random);
            }
        }
        return out;
    }();
    return audio;
}

void BM_RMSFrames(benchmark::State& state) {
    const auto& audio = speechLike();
    std::vector<float> levels(audio.size() / 320);
    for (auto _ : state) {
        const float* p = audio.data();
        for (std::size_t f = 0; f < levels.size(); ++f, p += 320) {
            float sum = 0;
            for (std::size_t k = 0; k < 320; ++k) sum += p[k] * p[k];
            levels[f] = std::sqrt(sum / 320.0f);
        }
        benchmark::DoNotOptimize(levels.data());
        benchmark::ClobberMemory();
    }
}

void BM_Trim(benchmark::State& state) {
    const auto& audio = speechLike();
    std::size_t kept = 0;
    std::vector<float> recording;
    for (auto _ : state) {
        // The recorder hands its buffer over, so the copy made here stands for the recording.
        state.PauseTiming();
        recording.assign(audio.begin(), audio.end());
        state.ResumeTiming();
        auto out = LorvanCore::SpeechTrim::trimmed(std::move(recording), kRate);
        kept = out.size();
        benchmark::DoNotOptimize(out.data());
        recording = std::move(out);
    }
    state.counters["kept_seconds"] = static_cast<double>(kept) / kRate;
}

BENCHMARK(BM_RMSFrames)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_Trim)->Unit(benchmark::kMillisecond)->Repetitions(7)->ComputeStatistics("min", miravo::bench::fastest);

}  // namespace

int main(int argc, char** argv) {
    const auto seconds = miravo::bench::runAll(argc, argv);
    const double trim = seconds.at("BM_Trim");
    std::printf(
        "dictation-trim: %.2f ratio to one pass of 20 ms RMS frames (goal <= 3); %.0fx real time on one core "
        "(goal >= 2000x)\n",
        trim / seconds.at("BM_RMSFrames"), kSeconds / trim);
    return 0;
}
