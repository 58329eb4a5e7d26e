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

// The wrappers are handed calls at construction and fill it later, during transcription. It is
// declared ahead of models and manager, so it is destroyed after them.
struct Setup {
    CallLog calls;
    std::vector<std::shared_ptr<RecordingModel>> models;
    std::unique_ptr<CanaryManager> manager;
    std::vector<float> audio;
    std::string text;

    // Loads the four models, wraps each in a recorder and transcribes the window once, which
    // leaves the call sequence in calls and the transcript in text.
    Setup() {
        platform::ModelConfiguration configuration;
        configuration.intraOpThreads = 1;
        // The order of these names matters: models[0] to models[3] are passed to CanaryModels by
        // position below.
        for (const char* name : {"Preprocessor", "Encoder", "Decoder", "Projection"})
            models.push_back(std::make_shared<RecordingModel>(
                platform::loadModel(set / (std::string(name) + ".mlmodelc"), configuration), calls));
        const auto& prompt = CanaryConfig::promptEnTranscribePnc;
        manager = std::make_unique<CanaryManager>(
            CanaryModels(models[0], models[1], models[2], models[3], std::make_shared<Tokenizer>(set / "vocab.json")),
            std::vector<int>(prompt.begin(), prompt.end()));
        audio = AudioConverter().resampleAudioFile(generated / "dense-15s.wav");
        text = manager->transcribe(audio);
        // Recording must stop after this one pass. Otherwise every later transcription would add
        // to calls, and the replay would cover more than one window's predictions.
        for (auto& model : models) model->recording = false;
    }
};

// Built on the first call and shared from then on. main calls it before any benchmark runs, so
// model loading and the recorded pass stay out of the timings.
Setup& setup() {
    static Setup instance;
    return instance;
}

void managerOnce() {
    auto text = setup().manager->transcribe(setup().audio);
    benchmark::DoNotOptimize(text.data());
}

void bareLoopOnce() {
    // Each call gets its recorded inputs, so no output has to be carried from one prediction to
    // the next and no decoding logic runs here.
    for (const auto& [model, inputs] : setup().calls) {
        auto outputs = model->prediction(inputs);
        benchmark::DoNotOptimize(outputs.features().size());
    }
}

void BM_Manager(benchmark::State& state) {
    for (auto _ : state) managerOnce();
}

void BM_BareLoop(benchmark::State& state) {
    for (auto _ : state) bareLoopOnce();
}

BENCHMARK(BM_Manager)->MinTime(0.5);
BENCHMARK(BM_BareLoop)->MinTime(0.5);

}  // namespace

int main(int argc, char** argv) {
    setup();
    miravo::bench::runAll(argc, argv);
    // The pair follows the argument order: first belongs to managerOnce, second to bareLoopOnce.
    const auto best = miravo::bench::alternatingFastest(30, managerOnce, bareLoopOnce);
    const double manager = best.first;
    const double bare = best.second;
    // A time of zero or less would make the ratio below meaningless, so the run fails instead.
    if (manager <= 0 || bare <= 0) return 1;
    std::size_t words = 0;
    // Counts the spaces between words, hence the + 1 when printing: "a b c" has two spaces and
    // three words.
    for (char c : setup().text) words += c == ' ' ? 1 : 0;
    std::printf("one window of %zu words: %.1f ms; the same %zu model calls bare: %.1f ms\n", words + 1,
                manager * 1000, setup().calls.size(), bare * 1000);
    std::printf("canary-decode: %.3f ratio to the bare model calls (goal <= 1.1)\n", manager / bare);
    return 0;
}
