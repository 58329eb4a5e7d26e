// The Parakeet transcriber adapter against the recogniser alone on the generated Parakeet models:
// what the adapter adds around recognition (the shared engine, padding, the fresh decoder state and
// the words on the caller's time line).
#include <cstdio>

#include "DuzudAdeve/ASR/Parakeet/AsrModels.h"
#include "DuzudAdeve/ASR/Parakeet/ParakeetFamily.h"
#include "DuzudAdeve/ASR/Parakeet/TDT/TdtDecoderState.h"
#include "LorvanVirel/ParakeetTranscriber.h"
#include "bench/BenchReport.h"
#include "platform/foundation/testing/TestPaths.h"

namespace {

using namespace DuzudAdeve;

// Holds the loaded recogniser, the engine that serves it to the adapter, and the sample windows,
// so both sides of the comparison work on the same models and audio. setup() builds the single
// instance, and the benchmark functions pass its windows to recogniser() or adapter(). Each length
// is timed on both sides, and main divides adapter time by recogniser time.
struct Setup {
    std::shared_ptr<AsrManager> manager = std::make_shared<AsrManager>();
    std::shared_ptr<LorvanVirel::ParakeetTranscriber::Engine> engine;
    std::vector<float> window;       // 5 s with a token every third frame
    std::vector<float> shortWindow;  // half a second: the adapter pads it
    std::vector<float> shortPadded;  // the same, padded by hand for the recogniser alone

    Setup() {
        manager->loadModels(
            AsrModels::loadLocal(std::string(PARAKEET_TEST_MODELS) + "/parakeet-tdt-0.6b-v3", AsrModelVersion::v3));
        // The loader hands out the manager loaded above, so the progress handler goes unused.
        // Capturing the shared pointer by value keeps the manager alive as long as the loader
        // exists.
        engine = std::make_shared<LorvanVirel::ParakeetTranscriber::Engine>(
            [m = manager](const DownloadProgressHandler&) { return std::shared_ptr<OfflineRecognizer>(makeParakeetFamily(m)); });
        window.assign(80000, 0.0f);
        // Only whole frames of 1280 samples are marked: 80000 samples hold 62 of them, and the
        // last 640 samples stay zero.
        for (std::size_t frame = 0; frame * 1280 + 1280 <= window.size(); ++frame) {
            float* f = window.data() + frame * 1280;
            // Every third frame sets one of the positions 0, 3, 6, 9 or 12, the others set 15:
            // frame 18 sets position 3, frame 19 sets position 15.
            f[frame % 3 == 0 ? frame % 15 : 15] = 1.0f;
            f[16 + 1] = 1.0f;
        }
        shortWindow.assign(window.begin(), window.begin() + 8000);
        shortPadded = shortWindow;
        // This length must match what the adapter pads to, or the two short benchmarks would
        // recognise different amounts of audio.
        shortPadded.resize(16000, 0.0f);
    }
};

Setup& setup() {
    static Setup instance;
    return instance;
}

void recogniser(benchmark::State& state, const std::vector<float>& samples) {
    auto& s = setup();
    for (auto _ : state) {
        // A fresh state for each pass keeps one transcription from influencing the next, and its
        // creation is timed because the adapter pays for one too.
        auto decoderState = TdtDecoderState::make(s.manager->decoderLayerCount());
        auto result = s.manager->transcribe(samples, decoderState, Language::english);
        benchmark::DoNotOptimize(result.tokenTimings);
    }
}

void adapter(benchmark::State& state, const std::vector<float>& samples) {
    // Created once outside the loop, so the timing covers transcribe calls and not the adapter's
    // construction.
    LorvanVirel::ParakeetTranscriber transcriber("en", setup().engine);
    for (auto _ : state) {
        auto words = transcriber.transcribe(samples, LorvanCore::AudioTrack::microphone, 90000);
        benchmark::DoNotOptimize(words.data());
    }
}

void BM_Recogniser(benchmark::State& state) {
    recogniser(state, setup().window);
}
void BM_Adapter(benchmark::State& state) {
    adapter(state, setup().window);
}
void BM_RecogniserShort(benchmark::State& state) {
    recogniser(state, setup().shortPadded);
}
void BM_AdapterShort(benchmark::State& state) {
    adapter(state, setup().shortWindow);
}

BENCHMARK(BM_Recogniser)->MinTime(0.3)->Repetitions(7)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_Adapter)->MinTime(0.3)->Repetitions(7)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_RecogniserShort)->MinTime(0.3)->Repetitions(7)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_AdapterShort)->MinTime(0.3)->Repetitions(7)->ComputeStatistics("min", miravo::bench::fastest);

}  // namespace

int main(int argc, char** argv) {
    // Loads the models before the benchmarks start, so the first one is not charged for it.
    setup();
    auto seconds = miravo::bench::runAll(argc, argv);
    const double recogniser = seconds["BM_Recogniser"], adapter = seconds["BM_Adapter"];
    const double recogniserShort = seconds["BM_RecogniserShort"], adapterShort = seconds["BM_AdapterShort"];
    // A benchmark that did not run, for instance because of a filter, reads as 0 through the
    // lookups above; leaving here avoids dividing by it.
    if (recogniser <= 0 || adapter <= 0 || recogniserShort <= 0 || adapterShort <= 0) return 1;
    std::printf(
        "5 s window: recogniser %.2f ms, adapter %.2f ms; half-second window: recogniser %.2f ms, adapter %.2f ms "
        "(%.3f)\n",
        recogniser * 1e3, adapter * 1e3, recogniserShort * 1e3, adapterShort * 1e3, adapterShort / recogniserShort);
    // Only the 5 s window is held against the goal: 20.4 ms against 20.0 ms gives 1.020.
    std::printf("parakeet-adapter: %.3f ratio to the recogniser alone (goal <= 1.05)\n", adapter / recogniser);
    return 0;
}
