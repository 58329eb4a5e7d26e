// PocketTTS on the bench-sized generated English pack (make_pockettts_models.py --bench).
// pocket-overhead: one-shot synthesis of a 60-word text against a bare loop replaying the same
// conditioner, flow-LM, flow-decoder and Mimi predictions on the recorded inputs: what the engine adds
// around its model calls (chunking, cache copies, noise, the WAV). pocket-first-audio: a three-sentence
// text streamed, the wait for the first frame as a share of the first chunk's audio, median of 10 runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchReport.h"
#include "DuzudAdeve/src/TTS/PocketTTS/PocketTtsModelStore.h"
#include "platform/foundation/testing/TestPaths.h"
#include "platform/neural/NeuralModel.h"
#include "platform/neural/testing/RecordingModel.h"

namespace {

using namespace DuzudAdeve;

const std::filesystem::path languageRoot =
    std::filesystem::path(POCKETTTS_BENCH_MODELS) / "pocket-tts-coreml" / "v2.1" / "english";

const std::string text =
    "The morning train left the station on time, full of sleepy people who held their warm coffee close. "
    "Outside, the wide green fields were still wet with dew. A quiet conductor walked slowly through every car, "
    "checking each ticket twice. By noon the hills had given way to tall mountains, and everyone looked up "
    "from their books as the long dark tunnel came near and the lights went on.";

const std::string threeSentences =
    "The library opens at nine in the morning. Please return your books before the end of the month. "
    "Thank you for visiting us today.";

// Two chunks for the 60 words: the generated tokenizer's pieces are short.
constexpr std::int64_t maxTokensPerChunk = 200;

struct Setup {
    platform::RecordedCalls calls;
    std::vector<std::shared_ptr<platform::RecordingModel>> models;
    PocketTtsModelStoreContext context;
    PocketTtsSynthesizer::SynthesisResult first;

    Setup() {
        const auto loader = platform::recordingLoader(calls, models);
        context.modelStore = std::make_shared<PocketTtsModelStore>(
            PocketTtsLanguage::english, std::nullopt, PocketTtsPrecision::fp16, PocketTtsModelPlacement::gpu,
            PocketTtsComputeUnits{}, [](const DownloadProgressHandler&, std::stop_token) { return languageRoot; },
            AppLogger("vir.ovoverodev.tts", "PocketTtsModelStore"), loader);
        context.modelStore->loadIfNeeded();
        first = synthesize();
        for (auto& model : models) model->recording = false;
    }

    PocketTtsSynthesizer::SynthesisResult synthesize() const {
        return PocketTtsSynthesizer::synthesize(context, text, PocketTtsConstants::defaultVoice,
                                                PocketTtsConstants::temperature, 7, false, maxTokensPerChunk,
                                                PocketTtsLanguage::english);
    }
};

Setup& setup() {
    static Setup instance;
    return instance;
}

void BM_Synthesize(benchmark::State& state) {
    const Setup& s = setup();
    for (auto _ : state) {
        auto result = s.synthesize();
        benchmark::DoNotOptimize(result.audio.data());
    }
}

void BM_BareLoop(benchmark::State& state) {
    const Setup& s = setup();
    for (auto _ : state) {
        for (const auto& [model, inputs] : s.calls) {
            // inputs: the recorded float32 tensors (caches [2, 1, 512, 16, 64], positions [1], ...) -> outputs:
            // as the model returns them.
            auto outputs = model->prediction(inputs);
            benchmark::DoNotOptimize(outputs.features().size());
        }
    }
}

BENCHMARK(BM_Synthesize)->UseRealTime()->Iterations(1)->Repetitions(3)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_BareLoop)->UseRealTime()->Iterations(1)->Repetitions(3)->ComputeStatistics("min", miravo::bench::fastest);

struct FirstAudio {
    double seconds = 0;
    std::int64_t firstChunkFrames = 0;
};

FirstAudio streamOnce(const Setup& s) {
    FirstAudio run;
    const auto start = std::chrono::steady_clock::now();
    auto frames = PocketTtsSynthesizer::synthesizeStreaming(s.context, threeSentences, PocketTtsConstants::defaultVoice,
                                                            PocketTtsConstants::temperature, 7, maxTokensPerChunk,
                                                            PocketTtsLanguage::english);
    bool first = true;
    while (auto frame = frames.next()) {
        if (first) {
            run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            first = false;
        }
        if (frame->chunkIndex == 0) ++run.firstChunkFrames;
    }
    return run;
}

int runOverhead(int argc, char** argv) {
    const Setup& s = setup();
    // Wall time: one-shot synthesis generates on a thread of its own while the caller waits.
    auto seconds = miravo::bench::runAllTimings(argc, argv).real;
    const double synthesis = seconds["BM_Synthesize"];
    const double bare = seconds["BM_BareLoop"];
    if (synthesis <= 0 || bare <= 0) return 1;
    const double audio = static_cast<double>(s.first.samples.size()) / PocketTtsConstants::audioSampleRate;
    std::printf("%lld frames (%.2f s of audio): %.1f ms through the synthesizer; the same %zu model calls bare: "
                "%.1f ms (%.1f ms per second of audio)\n",
                static_cast<long long>(s.first.frameCount), audio, synthesis * 1000, s.calls.size(), bare * 1000,
                bare * 1000 / audio);
    std::printf("pocket-overhead: %.3f ratio to the bare model calls (goal <= 1.15)\n", synthesis / bare);
    return 0;
}

int runFirstAudio() {
    const Setup& s = setup();
    streamOnce(s);  // warm
    std::vector<FirstAudio> runs;
    for (int i = 0; i < 10; ++i) runs.push_back(streamOnce(s));
    std::sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.seconds < b.seconds; });
    const FirstAudio median = runs[runs.size() / 2];
    const double chunkAudio = static_cast<double>(median.firstChunkFrames * PocketTtsConstants::samplesPerFrame) /
                              PocketTtsConstants::audioSampleRate;
    if (chunkAudio <= 0) return 1;
    std::printf("first frame after %.2f ms (median of 10); first chunk %lld frames, %.2f s of audio\n",
                median.seconds * 1000, static_cast<long long>(median.firstChunkFrames), chunkAudio);
    std::printf("pocket-first-audio: %.4f share of the first chunk's audio (goal <= 0.05)\n",
                median.seconds / chunkAudio);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "overhead") return runOverhead(argc - 1, argv + 1);
    if (mode == "first-audio") return runFirstAudio();
    std::fprintf(stderr, "usage: PocketTtsOverheadBench overhead|first-audio\n");
    return 2;
}
