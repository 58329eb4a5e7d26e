// PocketTTS on the bench-sized generated English pack (make_pockettts_models.py --bench).
// pocket-overhead: one-shot synthesis of a 60-word text against a bare loop replaying the same
// conditioner, flow-LM, flow-decoder and Mimi predictions on the recorded inputs: what the engine adds
// around its model calls (chunking, cache copies, noise, the WAV). pocket-first-audio: a three-sentence
// text streamed, the wait for the first frame as a share of the first chunk's audio, median of 10 runs.
// pocket-session: one session fed 20 sentences one at a time, each once the previous one's frames were
// read: the wait from a sentence's enqueue to its first frame as a share of its first chunk's audio,
// median of the 20, on the gpu placement and on the stateful one; beside it the per-chunk copy of a
// 24-layer voice cache against memcpy of its bytes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/BenchReport.h"
#include "DuzudAdeve/src/TTS/PocketTTS/PocketTtsModelStore.h"
#include "DuzudAdeve/src/TTS/PocketTTS/PocketTtsSessionInternals.h"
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

const std::vector<std::string> sessionSentences{
    "The library opens at nine in the morning.", "Please return your books before the end of the month.",
    "Thank you for visiting us today.", "The morning train left the station on time.",
    "Outside, the wide green fields were still wet with dew.", "A quiet conductor walked slowly through every car.",
    "By noon the hills had given way to tall mountains.", "The long dark tunnel came near and the lights went on.",
    "Our meeting starts at half past ten on Monday.", "Bring the printed notes and a pen, if you can.",
    "The weather will turn cold later this week.", "Children played in the park until the sun went down.",
    "She wrote a short letter to her oldest friend.", "The bakery on the corner sells fresh bread at dawn.",
    "We will need more chairs for the evening concert.", "His old bicycle still rides as well as a new one.",
    "The river rose after three days of heavy rain.", "Every window in the house was open to the breeze.",
    "They counted the boxes twice before the truck left.", "Good night, and see you all again tomorrow."};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The median share of the 20 sentences on the store's placement.
std::optional<double> sessionShare(const PocketTtsModelStoreContext& context) {
    const auto voice = context.modelStore->voiceData(std::string(PocketTtsConstants::defaultVoice));
    const auto makeSession = [&] {
        return PocketTtsSynthesizer::makeSession(context, voice, PocketTtsConstants::temperature, 7,
                                                 PocketTtsLanguage::english);
    };
    // A first session learns how many frames each sentence makes (the end of speech does not depend on
    // the noise), so the measured one can feed the next sentence once the last frame was read.
    std::vector<std::int64_t> framesOf(sessionSentences.size()), firstChunkFramesOf(sessionSentences.size());
    {
        const auto session = makeSession();
        auto frames = session->frames();
        for (const auto& sentence : sessionSentences) session->enqueue(sentence);
        session->finish();
        while (auto frame = frames.next()) {
            const auto u = static_cast<std::size_t>(*frame->utteranceIndex);
            ++framesOf[u];
            if (frame->chunkIndex == 0) ++firstChunkFramesOf[u];
        }
    }
    const auto session = makeSession();
    auto frames = session->frames();
    std::vector<double> shares;
    for (std::size_t u = 0; u < sessionSentences.size(); ++u) {
        const auto start = std::chrono::steady_clock::now();
        session->enqueue(sessionSentences[u]);
        for (std::int64_t read = 0; read < framesOf[u]; ++read) {
            const auto frame = frames.next();
            if (!frame) return std::nullopt;
            if (read == 0) {
                const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                const double audio = static_cast<double>(firstChunkFramesOf[u] * PocketTtsConstants::samplesPerFrame) /
                                     PocketTtsConstants::audioSampleRate;
                shares.push_back(waited / audio);
            }
        }
    }
    session->finish();
    return median(shares);
}

int runSession() {
    const Setup& s = setup();
    const auto share = sessionShare(s.context);
    PocketTtsModelStoreContext stateful;
    stateful.modelStore = std::make_shared<PocketTtsModelStore>(
        PocketTtsLanguage::english, std::nullopt, PocketTtsPrecision::fp16, PocketTtsModelPlacement::aneState,
        PocketTtsComputeUnits{}, [](const DownloadProgressHandler&, std::stop_token) { return languageRoot; });
    stateful.modelStore->loadIfNeeded();
    const auto stateShare = sessionShare(stateful);
    if (!share || !stateShare) return 1;

    // The voice cache each chunk copies, at the 24-layer packs' size, against memcpy of the same bytes.
    const auto cache = PocketTtsSynthesizer::emptyKVCacheState(24, false);
    std::size_t bytes = 0;
    for (const auto& array : cache.caches) bytes += static_cast<std::size_t>(array.count()) * sizeof(float);
    std::vector<char> from(bytes, 1), to(bytes);
    std::vector<double> copies, memcpys;
    for (int i = 0; i < 10; ++i) {
        auto start = std::chrono::steady_clock::now();
        auto copy = PocketTtsSynthesizer::cloneKVCacheState(cache);
        benchmark::DoNotOptimize(copy.caches.back().data());
        copies.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        start = std::chrono::steady_clock::now();
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        memcpys.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::printf("24-layer voice cache copy per chunk: %.2f ms for %.1f MB, memcpy %.2f ms (ratio %.2f)\n",
                median(copies) * 1000, static_cast<double>(bytes) / 1e6, median(memcpys) * 1000,
                median(copies) / median(memcpys));
    std::printf("aneState placement: %.4f share of a sentence's first chunk audio, median of %zu\n", *stateShare,
                sessionSentences.size());
    std::printf("pocket-session: %.4f share of a sentence's first chunk audio, median of %zu (goal <= 0.05)\n",
                *share, sessionSentences.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "overhead") return runOverhead(argc - 1, argv + 1);
    if (mode == "first-audio") return runFirstAudio();
    if (mode == "session") return runSession();
    std::fprintf(stderr, "usage: PocketTtsOverheadBench overhead|first-audio|session\n");
    return 2;
}
