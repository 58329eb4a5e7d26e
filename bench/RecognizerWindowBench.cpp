// One 15 s window through the recogniser manager against the same generated Parakeet models called
// directly (preprocessor, encoder, transducer decode): what the manager adds per window. Also the peak
// memory one window takes above what the loaded manager holds.
#include <cstdio>
#include <fstream>
#include <string>

#include "DuzudAdeve/ASR/ASRConstants.h"
#include "DuzudAdeve/ASR/Parakeet/AsrManager.h"
#include "DuzudAdeve/ASR/Parakeet/TDT/TdtDecoderV3.h"
#include "DuzudAdeve/testing/GeneratedParakeetFrames.h"
#include "bench/BenchReport.h"
#include "platform/foundation/testing/TestPaths.h"

namespace {

using namespace DuzudAdeve;
using platform::MultiArray;

constexpr int windowSamples = ASRConstants::maxModelSamples;

struct Setup {
    AsrModels models;
    std::vector<float> samples = std::vector<float>(windowSamples, 0.0f);
    std::unique_ptr<AsrManager> manager;
    std::unordered_set<int> punctuation;

    Setup() {
        platform::ModelConfiguration configuration;
        configuration.intraOpThreads = 1;
        models = AsrModels::loadLocal(std::string(PARAKEET_TEST_MODELS) + "/parakeet-tdt-0.6b-v3", AsrModelVersion::v3,
                                      configuration);
        // A token every third frame, two at once every ninth, blanks between: speech-like density.
        testing::FrameScript script;
        for (int t = 0; t < windowSamples / testing::frameSamples; ++t) {
            if (t % 9 == 0) script[t] = {{{t % 15, 1.0f}, {(t + 4) % 15, 0.8f}}, 0};
            else if (t % 3 == 0) script[t] = {{{t % 15, 1.0f}}, 1};
        }
        testing::writeFrames(samples.data(), testing::frameSamples, 1, script, windowSamples / testing::frameSamples);
        manager = std::make_unique<AsrManager>(ASRConfig::standard(), models);
        const auto ids = manager->punctuationTokenIds();
        punctuation.insert(ids.begin(), ids.end());
    }

    ASRResult managerWindow() const {
        TdtDecoderState state = TdtDecoderState::make(manager->decoderLayerCount());
        return manager->transcribe(samples, state);
    }

    // The same models with inputs built by hand and the decoder called as the manager calls it.
    TdtHypothesis rawWindow() const {
        const platform::DictionaryFeatureProvider input(
            {{"audio_signal", MultiArray::of<float>({1, windowSamples}, samples)},
             {"audio_length", MultiArray::of<std::int32_t>({1}, {windowSamples})}});
        const auto mel = models.preprocessor->prediction(input);
        const auto encoded = models.encoder->prediction(mel);
        const int frames = static_cast<int>(encoded.require("encoder_length").value(std::int64_t{0}));
        TdtDecoderState state(2);
        return TdtDecoderV3(ASRConfig::standard())
            .decodeWithTimings(encoded.require("encoder"), frames,
                               (windowSamples + testing::frameSamples - 1) / testing::frameSamples, *models.decoder,
                               *models.joint, state, 0, true, 0, std::nullopt, &models.vocabulary, punctuation);
    }
};

Setup& setup() {
    static Setup instance;
    return instance;
}

void BM_ManagerWindow(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(setup().managerWindow().text.data());
}

void BM_RawModels(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(setup().rawWindow().ySequence.data());
}

BENCHMARK(BM_ManagerWindow)->MinTime(0.5)->Repetitions(7)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_RawModels)->MinTime(0.5)->Repetitions(7)->ComputeStatistics("min", miravo::bench::fastest);

// kB from a /proc/self/status line such as "VmHWM:   123456 kB".
double statusKiB(const std::string& key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(key + ":")) return std::stod(line.substr(key.size() + 1));
    }
    return -1;
}

// The resident-set peak of one window above the resident set of the loaded manager before it (the
// kernel's peak mark is reset first).
std::pair<double, double> windowPeakMiB() {
    std::ofstream("/proc/self/clear_refs") << "5";
    const double before = statusKiB("VmRSS");
    setup().managerWindow();
    const double peak = statusKiB("VmHWM");
    return {(peak - before) / 1024.0, peak / 1024.0};
}

}  // namespace

int main(int argc, char** argv) {
    setup();
    const auto [windowMiB, peakMiB] = windowPeakMiB();  // the first window, with everything it first allocates
    const ASRResult check = setup().managerWindow();
    const std::size_t tokens = check.tokenTimings ? check.tokenTimings->size() : 0;
    if (tokens != setup().rawWindow().ySequence.size()) {
        std::printf("recognizer-window: the manager and the raw path decoded different tokens\n");
        return 1;
    }
    const auto seconds = miravo::bench::runAll(argc, argv);
    const double manager = seconds.at("BM_ManagerWindow");
    const double raw = seconds.at("BM_RawModels");
    std::printf("one window (%zu tokens): manager %.2f ms, raw models %.2f ms, overhead %.3f ms\n", tokens,
                manager * 1e3, raw * 1e3, (manager - raw) * 1e3);
    std::printf("peak memory of one window: %.1f MiB above the loaded manager (%.1f MiB resident at the peak)\n",
                windowMiB, peakMiB);
    std::printf(
        "recognizer-window: %.3f ratio to the raw model calls per window (goal <= 1.1; peak %.1f MiB for one "
        "window)\n",
        manager / raw, windowMiB);
    return 0;
}
