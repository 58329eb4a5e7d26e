// The unified Parakeet recognisers on their generated set.
//   UnifiedBench decode: UnifiedRnntDecoder::decode over one 15-s chunk's 187 encoder frames (about 93
//     tokens) against a bare loop replaying the same prediction-network and joint predictions.
//   UnifiedBench stream: ten minutes of tone-spelled speech over faint noise fed unpaced in 20-ms blocks to
//     the 2080-ms streaming recogniser: the streaming thread's CPU time outside its model predictions (timed
//     by a wrapper) against the same windows' mel features alone, what a recogniser without an encoder cache
//     must pay, the two sides taking turns window by window, the median of five rounds; the 320-ms recogniser
//     as a second line. Every model runs on the streaming thread alone, as the recogniser is asked to.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "DuzudAdeve/src/ASR/ParakeetUnified/ParakeetUnifiedInternals.h"
#include "DuzudAdeve/testing/ToneSpelledSpeech.h"
#include "bench/BenchReport.h"
#include "bench/TimedModel.h"
#include "platform/foundation/testing/TestPaths.h"
#include "platform/neural/testing/RecordingModel.h"

namespace {

using namespace DuzudAdeve;
namespace fs = std::filesystem;
const fs::path set = fs::path(PARAKEETUNIFIED_TEST_MODELS) / "parakeet-unified-en-0.6b";
const UnifiedConfig config = UnifiedConfig::published(70, 13, 13);

platform::ModelConfiguration oneThread() {
    platform::ModelConfiguration configuration;
    configuration.intraOpThreads = 1;
    return configuration;
}

// ---------------------------------------------------------------- decode

struct DecodeSetup {
    platform::RecordedCalls calls;
    std::shared_ptr<platform::RecordingModel> decoder, joint;
    std::optional<UnifiedRnntDecoder> rnnt;
    platform::MultiArray encoded{{1, 64, 187}, platform::ArrayDataType::float32};
    std::size_t tokens = 0;

    DecodeSetup() {
        decoder = std::make_shared<platform::RecordingModel>(
            platform::loadModel(set / "parakeet_unified_decoder.mlmodelc", oneThread()), calls);
        joint = std::make_shared<platform::RecordingModel>(
            platform::loadModel(set / "parakeet_unified_joint_decision_single_step.mlmodelc", oneThread()), calls);
        // A class lit every other frame, cycling through the thirteen: about one token per two frames.
        for (std::int64_t t = 0; t < 187; ++t) {
            const std::int64_t at[] = {0, t % 2 == 0 ? (t / 2) % 13 : 63, t};
            encoded.setValue(at, 1.0);
        }
        rnnt.emplace(decoder, joint, config);
        tokens = rnnt->decode(encoded, 0, 187, 0).size();
        decoder->recording = joint->recording = false;
    }
};

DecodeSetup& decodeSetup() {
    static DecodeSetup instance;
    return instance;
}

void BM_Decode(benchmark::State& state) {
    auto& s = decodeSetup();
    for (auto _ : state) {
        s.rnnt->reset();
        auto emissions = s.rnnt->decode(s.encoded, 0, 187, 0);
        benchmark::DoNotOptimize(emissions.data());
    }
}

void BM_BareLoop(benchmark::State& state) {
    auto& s = decodeSetup();
    for (auto _ : state) {
        for (const auto& [model, inputs] : s.calls) {
            auto outputs = model->prediction(inputs);
            benchmark::DoNotOptimize(outputs.features().size());
        }
    }
}

int runDecode(int argc, char** argv) {
    benchmark::RegisterBenchmark("BM_Decode", BM_Decode)->MinTime(0.5)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);
    benchmark::RegisterBenchmark("BM_BareLoop", BM_BareLoop)->MinTime(0.5)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);
    decodeSetup();
    auto seconds = miravo::bench::runAll(argc, argv);
    const double decode = seconds["BM_Decode"], bare = seconds["BM_BareLoop"];
    if (decode <= 0 || bare <= 0) return 1;
    std::printf("187 frames, %zu tokens: %.2f ms; the same %zu model calls bare: %.2f ms\n", decodeSetup().tokens,
                decode * 1000, decodeSetup().calls.size(), bare * 1000);
    std::printf("unified-decode: %.3f ratio to the bare model calls (goal <= 1.1)\n", decode / bare);
    return 0;
}

// ---------------------------------------------------------------- stream

constexpr double audioSeconds = 600;

std::vector<float> speech() {
    std::vector<testing::SpelledTone> tones;
    const int frames = static_cast<int>(audioSeconds / 0.08);
    for (int frame = 10, k = 0; frame < frames - 4; frame += (k % 8 == 7 ? 15 : 3), ++k) tones.push_back({24 + 8 * (k % 13), frame});
    auto samples = testing::toneSpelledSpeech(tones, static_cast<std::size_t>(audioSeconds * 16000));
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.03f);
    for (auto& sample : samples) sample += noise(random);
    return samples;
}

// CPU seconds of the streaming thread (what the code costs, whatever else the machine runs) and wall seconds.
struct Spent {
    double cpu = 0, wall = 0;
    Spent& operator+=(const Spent& other) {
        cpu += other.cpu;
        wall += other.wall;
        return *this;
    }
};

class Stopwatch {
public:
    Spent lap() {
        const double cpu = miravo::bench::threadCpuSeconds();
        const auto wall = std::chrono::steady_clock::now();
        const Spent spent{cpu - cpu_, std::chrono::duration<double>(wall - wall_).count()};
        cpu_ = cpu;
        wall_ = wall;
        return spent;
    }

private:
    double cpu_ = miravo::bench::threadCpuSeconds();
    std::chrono::steady_clock::time_point wall_ = std::chrono::steady_clock::now();
};

struct StreamRound {
    Spent outside, features;
    double ratio() const { return outside.cpu / features.cpu; }
};

struct StreamFigures {
    std::vector<StreamRound> rounds;  // in order of their ratio
    std::size_t characters = 0;
    const StreamRound& median() const { return rounds[rounds.size() / 2]; }
};

StreamFigures streamOnce(const UnifiedConfig& geometry, const std::vector<float>& samples) {
    StreamingUnifiedAsrManager manager(oneThread(), geometry, UnifiedEncoderPrecision::int8,
                                       [](const fs::path& bundle, const platform::ModelConfiguration& configuration) {
                                           return std::shared_ptr<platform::NeuralModel>(
                                               std::make_shared<miravo::bench::TimedModel>(
                                                   platform::loadModel(bundle, configuration)));
                                       });
    manager.loadModels(set);
    UnifiedMelExtractor extractor(geometry.melFeatures, geometry.windowSamples());
    std::vector<float> window(static_cast<std::size_t>(geometry.windowSamples()));
    StreamFigures figures;
    for (int round = 0; round < 5; ++round) {
        manager.reset();
        miravo::bench::TimedModel::wallNanos = 0;
        miravo::bench::TimedModel::cpuNanos = 0;
        StreamRound figure;
        // The reference featurises each window right after the recogniser has taken the block that
        // completed it, each window copied into its zero-padded buffer, so the two sides take turns every
        // window and a change in the machine's load weighs on both alike.
        UnifiedStreamingWindower windower{geometry};
        Stopwatch watch;
        const auto reference = [&](std::int64_t received, bool final) {
            auto plan = windower.nextWindow(received, final);
            if (!plan) return;
            figure.outside += watch.lap();
            do {
                std::fill(window.begin(), window.end(), 0.0f);
                std::copy(samples.begin() + plan->startSample, samples.begin() + plan->endSample, window.begin());
                auto features = extractor.features(window, plan->endSample - plan->startSample);
                benchmark::DoNotOptimize(features.mel.data());
            } while ((plan = windower.nextWindow(received, final)));
            figure.features += watch.lap();
        };
        for (std::size_t at = 0; at < samples.size(); at += 320) {
            const auto count = std::min<std::size_t>(320, samples.size() - at);
            manager.appendAudio(platform::PcmBlock::mono(std::span(samples).subspan(at, count), 16000));
            manager.processBufferedAudio();
            reference(static_cast<std::int64_t>(at + count), false);
        }
        figures.characters = manager.finish().size();
        reference(static_cast<std::int64_t>(samples.size()), true);
        figure.outside += watch.lap();  // the finish, when it left the reference no window
        figure.outside.cpu -= static_cast<double>(miravo::bench::TimedModel::cpuNanos.load()) * 1e-9;
        figure.outside.wall -= static_cast<double>(miravo::bench::TimedModel::wallNanos.load()) * 1e-9;
        figures.rounds.push_back(figure);
    }
    std::sort(figures.rounds.begin(), figures.rounds.end(),
              [](const StreamRound& a, const StreamRound& b) { return a.ratio() < b.ratio(); });
    return figures;
}

void printStream(const char* name, const StreamFigures& figures) {
    const auto& median = figures.median();
    std::printf(
        "%s recogniser, median round: %.3f CPU s outside the model predictions (%.3f s wall), the same "
        "windows' features alone %.3f CPU s (%.3f s wall): %.3f, rounds %.3f to %.3f (%zu characters)\n",
        name, median.outside.cpu, median.outside.wall, median.features.cpu, median.features.wall, median.ratio(),
        figures.rounds.front().ratio(), figures.rounds.back().ratio(), figures.characters);
}

int runStream() {
    const auto samples = speech();
    printStream("320-ms", streamOnce(UnifiedConfig::published(70, 2, 2), samples));
    const auto main = streamOnce(config, samples);
    printStream("2080-ms", main);
    std::printf(
        "unified-stream: %.3f ratio of the time outside the model predictions to the windows' features "
        "(10 minutes in 20-ms blocks, 2080 ms, CPU time, median of 5 rounds; goal <= 1.25)\n",
        main.median().ratio());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "decode") return runDecode(argc - 1, argv + 1);
    if (mode == "stream") return runStream();
    std::fprintf(stderr, "usage: UnifiedBench decode|stream\n");
    return 2;
}
