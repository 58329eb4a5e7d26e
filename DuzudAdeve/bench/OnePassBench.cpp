// The one-pass recognisers' own work against the arithmetic or the model calls it cannot avoid.
//   OnePassBench cif: Paraformer's integrate-and-fire over 512 frames of 512 values whose weights fire
//     about 128 times, against a plain pass that scales each row by its weight into one accumulator (the
//     same multiply-adds without fires).
//   OnePassBench sensevoice: a 30-s recording (the generated set's sample repeated) through
//     SenseVoiceManager::transcribeDetailed, less a bare loop replaying the same two predictions on the
//     same inputs (recorded by a wrapper): our own time per 30 s of audio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>

#include "DuzudAdeve/ASR/SenseVoice/SenseVoiceManager.h"
#include "DuzudAdeve/Audio/AudioConverter.h"
#include "DuzudAdeve/src/ASR/Paraformer/ParaformerInternals.h"
#include "bench/BenchReport.h"
#include "platform/foundation/testing/TestPaths.h"
#include "platform/neural/testing/RecordingModel.h"

namespace {

using namespace DuzudAdeve;
namespace fs = std::filesystem;

// ---------------------------------------------------------------- cif

constexpr int cifFrames = 512;
constexpr int cifWidth = 512;

struct CifInput {
    std::vector<float> rows;
    std::vector<float> alphas;
    CifInput() : rows(static_cast<std::size_t>(cifFrames) * cifWidth), alphas(cifFrames) {
        std::mt19937 random(11);
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        for (auto& v : rows) v = value(random);
        // Weights around 0.25: about 128 fires over 512 frames.
        std::uniform_real_distribution<float> weight(0.1f, 0.4f);
        for (auto& w : alphas) w = weight(random);
    }
};

const CifInput& cifInput() {
    static const CifInput input;
    return input;
}

void BM_IntegrateAndFire(benchmark::State& state) {
    const auto& in = cifInput();
    for (auto _ : state) {
        auto fired = ParaformerInternals::integrateAndFire(in.rows, cifWidth, in.alphas);
        benchmark::DoNotOptimize(fired.embeddings.data());
    }
}

void BM_PlainAccumulation(benchmark::State& state) {
    const auto& in = cifInput();
    std::vector<float> acc(cifWidth);
    for (auto _ : state) {
        std::fill(acc.begin(), acc.end(), 0.0f);
        for (int i = 0; i < cifFrames; ++i) {
            const float w = in.alphas[i];
            const float* row = in.rows.data() + static_cast<std::size_t>(i) * cifWidth;
            for (int k = 0; k < cifWidth; ++k) acc[k] += w * row[k];
        }
        benchmark::DoNotOptimize(acc.data());
        benchmark::ClobberMemory();
    }
}

int runCif(int argc, char** argv) {
    benchmark::RegisterBenchmark("BM_IntegrateAndFire", BM_IntegrateAndFire)->MinTime(0.3)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);
    benchmark::RegisterBenchmark("BM_PlainAccumulation", BM_PlainAccumulation)->MinTime(0.3)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);
    const auto fires = ParaformerInternals::integrateAndFire(cifInput().rows, cifWidth, cifInput().alphas).count();
    auto seconds = miravo::bench::runAll(argc, argv);
    const double cif = seconds["BM_IntegrateAndFire"], plain = seconds["BM_PlainAccumulation"];
    if (cif <= 0 || plain <= 0) return 1;
    std::printf("512 frames of 512 values, %zu fires: %.1f us; the plain pass: %.1f us\n", fires, cif * 1e6, plain * 1e6);
    std::printf("paraformer-cif: %.3f ratio to the plain pass (goal <= 1.5)\n", cif / plain);
    return 0;
}

// ---------------------------------------------------------------- sensevoice

const fs::path senseVoiceModels = SENSEVOICE_TEST_MODELS;

platform::ModelConfiguration oneThread() {
    platform::ModelConfiguration configuration;
    configuration.intraOpThreads = 1;
    return configuration;
}

struct SenseVoiceSetup {
    platform::RecordedCalls calls;
    std::shared_ptr<platform::RecordingModel> preprocessor, encoder;
    std::optional<SenseVoiceManager> manager;
    std::vector<float> audio;
    std::string text;

    SenseVoiceSetup() {
        const auto set = senseVoiceModels / "sensevoice-small";
        preprocessor = std::make_shared<platform::RecordingModel>(
            platform::loadModel(set / "SenseVoicePreprocessor.mlmodelc", oneThread()), calls);
        encoder = std::make_shared<platform::RecordingModel>(
            platform::loadModel(set / "SenseVoiceSmall.mlmodelc", oneThread()), calls);
        auto vocabulary = SenseVoiceModels::load(set, SenseVoiceEncoderPrecision::fp16).vocabulary();
        manager.emplace(SenseVoiceModels(preprocessor, encoder, std::move(vocabulary)), 4, 14);
        const auto sample = AudioConverter().resampleAudioFile(senseVoiceModels / "sample.wav");
        while (audio.size() < 30 * 16000) audio.insert(audio.end(), sample.begin(), sample.end());
        audio.resize(30 * 16000);
        text = manager->transcribeDetailed(audio).text;
        preprocessor->recording = encoder->recording = false;
    }
};

SenseVoiceSetup& senseVoiceSetup() {
    static SenseVoiceSetup instance;
    return instance;
}

void BM_TranscribeDetailed(benchmark::State& state) {
    auto& s = senseVoiceSetup();
    for (auto _ : state) {
        auto result = s.manager->transcribeDetailed(s.audio);
        benchmark::DoNotOptimize(result.text.data());
    }
}

void BM_BarePredictions(benchmark::State& state) {
    auto& s = senseVoiceSetup();
    for (auto _ : state) {
        for (const auto& [model, inputs] : s.calls) {
            auto outputs = model->prediction(inputs);
            benchmark::DoNotOptimize(outputs.features().size());
        }
    }
}

int runSenseVoice(int argc, char** argv) {
    benchmark::RegisterBenchmark("BM_TranscribeDetailed", BM_TranscribeDetailed)->MinTime(0.5)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);
    benchmark::RegisterBenchmark("BM_BarePredictions", BM_BarePredictions)->MinTime(0.5)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);
    senseVoiceSetup();
    auto seconds = miravo::bench::runAll(argc, argv);
    const double whole = seconds["BM_TranscribeDetailed"], bare = seconds["BM_BarePredictions"];
    if (whole <= 0 || bare <= 0) return 1;
    std::printf("30 s (%zu characters of text): %.2f ms; the same %zu predictions bare: %.2f ms (ratio %.3f, no goal)\n",
                senseVoiceSetup().text.size(), whole * 1000, senseVoiceSetup().calls.size(), bare * 1000, whole / bare);
    // Against a generated model this small a ratio measures the model's smallness; the excess itself scales
    // with the audio (resampling, copying the features), so it is the figure.
    std::printf("sensevoice-decode: %.3f ms of our own time per 30 s of audio (the transcription less its bare "
                "predictions; goal <= 1 ms)\n",
                (whole - bare) * 1000);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "cif") return runCif(argc - 1, argv + 1);
    if (mode == "sensevoice") return runSenseVoice(argc - 1, argv + 1);
    std::fprintf(stderr, "usage: OnePassBench cif|sensevoice [benchmark options]\n");
    return 2;
}
