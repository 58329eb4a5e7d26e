// The polyphone model's disambiguation of sentences of three polyphones each on the generated g2pW model
// (sequences of 512 tokens), against the model runs inside it, timed by a decorator around the model it is
// given: what the object adds to the model work (the encoding, the input arrays, the choice).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "DuzudAdeve/src/TTS/FrontEnd/Mandarin/MandarinInternals.h"
#include "bench/TimedModel.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/testing/TestPaths.h"

namespace {

using Clock = std::chrono::steady_clock;
using miravo::bench::TimedModel;
// Sum of the wall time around the disambiguate calls, in seconds. It is divided by
// TimedModel::wallNanos in main, so the two totals have to cover the same iterations.
double wholeSeconds = 0;

void BM_G2pwDisambiguate(benchmark::State& state) {
    const std::filesystem::path folder = std::filesystem::path(G2PW_TEST_MODELS) / "g2pw";
    platform::ModelConfiguration configuration;
    configuration.computeUnits = platform::ComputeUnits::cpuAndNeuralEngine;
    configuration.intraOpThreads = 1;
    const DuzudAdeve::MandarinG2pwModel model(
        std::make_shared<TimedModel>(platform::loadModel(folder / "g2pw.mlmodelc", configuration)),
        DuzudAdeve::MandarinBertTokenizer::load(folder / "vocab.txt"),
        DuzudAdeve::MandarinPolyphoneCatalog::load(folder / "POLYPHONIC_CHARS.txt"));
    const std::vector<std::string> sentences{"他们在银行长大，很好。", "长城上行人都很快乐。", "我觉得还好，重新开始。",
                                             "音乐会上他长得好看。"};
    std::vector<std::vector<std::string>> storage;
    std::vector<std::vector<std::string_view>> chars;
    std::vector<std::vector<int>> targets;
    for (const auto& sentence : sentences) {
        storage.push_back(platform::text::graphemes(sentence));
        // The views point into the strings held by storage. When storage grows, its inner vectors
        // are moved with their buffers, so the strings keep their addresses and earlier views stay
        // valid; copying or editing them would leave the views dangling.
        chars.emplace_back(storage.back().begin(), storage.back().end());
        std::vector<int> found;
        // Targets are character indices, not byte offsets, and the scan stops at the third hit.
        // "长城上行人都很快乐。" gives 0, 3 and 5; 乐 at 8 is in the list too but is no longer reached.
        for (int i = 0; i < static_cast<int>(chars.back().size()) && found.size() < 3; ++i)
            if (std::string("行长好重乐觉还得了为都发").find(chars.back()[i]) != std::string::npos) found.push_back(i);
        targets.push_back(found);
    }
    // The library may call this function several times with growing iteration counts. Clearing
    // both totals here, after the model is loaded, leaves main with the last call's figures alone.
    TimedModel::wallNanos = 0;
    wholeSeconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (std::size_t s = 0; s < chars.size(); ++s)
            benchmark::DoNotOptimize(DuzudAdeve::MandarinG2pwModelInternals::disambiguate(model, chars[s], targets[s]));
        wholeSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
}
BENCHMARK(BM_G2pwDisambiguate)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Both totals span the same iterations, so their quotient needs no division by a run count:
    // 1050 ms in all over 1000 ms of model runs prints 1.050.
    const double modelSeconds = static_cast<double>(TimedModel::wallNanos) * 1e-9;
    std::printf("model runs %.1f ms of %.1f ms in all\n", modelSeconds * 1e3, wholeSeconds * 1e3);
    std::printf("g2pw-disambiguate: %.3f ratio of disambiguate to its model runs on sentences of three polyphones "
                "(goal <= 1.1)\n",
                wholeSeconds / modelSeconds);
    return 0;
}
