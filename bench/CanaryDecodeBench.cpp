// One 15-s window of tone-spelled speech (93 words) through CanaryManager on the generated fp16 set,
// against a bare loop replaying the same preprocessor, encoder, decoder and projection predictions on the
// same inputs: what the recogniser adds around its model calls.
#include <cstdio>

#include "bench/BenchReport.h"
#include "DuzudAdeve/ASR/Canary/CanaryConfig.h"
#include "DuzudAdeve/ASR/Canary/CanaryManager.h"
#include "DuzudAdeve/Audio/AudioConverter.h"
#include "platform/foundation/testing/TestPaths.h"
#include "platform/neural/NeuralModel.h"
#include "platform/neural/testing/RecordingModel.h"

namespace {

using namespace DuzudAdeve;

const std::filesystem::path generated = CANARY_TEST_MODELS;
const std::filesystem::path set = generated / "canary-1b-v2";

using CallLog = platform::RecordedCalls;
using platform::RecordingModel;

struct Setup {
    CallLog calls;
    std::vector<std::shared_ptr<RecordingModel>> models;
    std::unique_ptr<CanaryManager> manager;
    std::vector<float> audio;
    std::string text;

    Setup() {
        platform::ModelConfiguration configuration;
        configuration.intraOpThreads = 1;
        for (const char* name : {"Preprocessor", "Encoder", "Decoder", "Projection"})
            models.push_back(std::make_shared<RecordingModel>(
                platform::loadModel(set / (std::string(name) + ".mlmodelc"), configuration), calls));
        const auto& prompt = CanaryConfig::promptEnTranscribePnc;
        manager = std::make_unique<CanaryManager>(
            CanaryModels(models[0], models[1], models[2], models[3], std::make_shared<Tokenizer>(set / "vocab.json")),
            std::vector<int>(prompt.begin(), prompt.end()));
        audio = AudioConverter().resampleAudioFile(generated / "dense-15s.wav");
        text = manager->transcribe(audio);
        for (auto& model : models) model->recording = false;
    }
};

Setup& setup() {
    static Setup instance;
    return instance;
}

void BM_Manager(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        auto text = s.manager->transcribe(s.audio);
        benchmark::DoNotOptimize(text.data());
    }
}

void BM_BareLoop(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        for (const auto& [model, inputs] : s.calls) {
            auto outputs = model->prediction(inputs);
            benchmark::DoNotOptimize(outputs.features().size());
        }
    }
}

BENCHMARK(BM_Manager)->MinTime(0.5)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_BareLoop)->MinTime(0.5)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);

}  // namespace

int main(int argc, char** argv) {
    setup();
    auto seconds = miravo::bench::runAll(argc, argv);
    const double manager = seconds["BM_Manager"];
    const double bare = seconds["BM_BareLoop"];
    if (manager <= 0 || bare <= 0) return 1;
    std::size_t words = 0;
    for (char c : setup().text) words += c == ' ' ? 1 : 0;
    std::printf("one window of %zu words: %.1f ms; the same %zu model calls bare: %.1f ms\n", words + 1,
                manager * 1000, setup().calls.size(), bare * 1000);
    std::printf("canary-decode: %.3f ratio to the bare model calls (goal <= 1.1)\n", manager / bare);
    return 0;
}
