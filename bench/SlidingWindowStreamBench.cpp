// Ten minutes of generated speech streamed in 20-ms blocks, unpaced, through the sliding-window
// recogniser over the generated Parakeet v3 set, against the same windows decoded directly by the
// recogniser's window call in the same run: what the sliding window adds (input loop, conversion, window
// cutting, seam repair, transcript and updates) as a share of the audio.
#include <chrono>
#include <cstdio>
#include <mutex>

#include "bench/BenchReport.h"
#include "DuzudAdeve/ASR/Streaming/SlidingWindowAsrManager.h"
#include "DuzudAdeve/testing/GeneratedParakeetSet.h"
#include "DuzudAdeve/testing/GeneratedSpeech.h"

namespace {

using namespace DuzudAdeve;
using Clock = std::chrono::steady_clock;

constexpr int audioSeconds = 600;

// The arguments of one transcribeChunk call as they stood before the decode, held by value so that
// the replay does not depend on the caller's buffers. The member order matters: the recorder fills
// it by position.
struct Window {
    std::vector<float> samples;
    TdtDecoderState state{2};
    std::vector<int> previous;
    std::optional<std::vector<int>> previousTimestamps;
    int offset = 0;
    bool isLast = false;
};

// Shared by the feeding loop and the recogniser, which may work on different threads. The lock
// covers the fields written after a decode; streamed is atomic because the feeding loop adds to it
// without the lock.
struct Run {
    std::mutex lock;
    std::vector<Window> windows;
    double decodeSeconds = 0;
    double largestGap = 0;  // the manager's own time between one decode and the next
    double largestBacklog = 0;
    // Empty until the first decode ends, so the start-up time before it is not counted as a gap.
    std::optional<Clock::time_point> lastEnd;
    std::atomic<std::int64_t> streamed{0};
};

// The Parakeet window recogniser, recording each window it is given and timing its decodes.
class RecordingRecognizer final : public SlidingWindowRecognizer {
public:
    // Keeps only a reference to run, which must outlive the recogniser; here it belongs to the
    // static Setup.
    RecordingRecognizer(const ASRConfig& config, Run& run) : inner_(parakeetWindowRecognizer()(config)), run_(run) {}
    void loadModels(AsrModels models) override { inner_->loadModels(std::move(models)); }
    int decoderLayerCount() const override { return inner_->decoderLayerCount(); }
    TokenVocabulary vocabulary() const override { return inner_->vocabulary(); }
    AsrManager::ChunkTranscription transcribeChunk(std::span<const float> samples, TdtDecoderState& state,
                                                   const std::vector<int>& previous,
                                                   const std::optional<std::vector<int>>& timestamps, int offset,
                                                   bool isLast, std::optional<Language> language,
                                                   std::stop_token stop) override {
        // Copied before the decode because the inner call receives the state by mutable reference,
        // while the replay must start from the same state. The copying falls outside decodeSeconds
        // but inside the streamed total.
        Window window{{samples.begin(), samples.end()}, TdtDecoderState::deepCopy(state), previous, timestamps, offset, isLast};
        const auto start = Clock::now();
        auto result = inner_->transcribeChunk(samples, state, previous, timestamps, offset, isLast, language, stop);
        const auto end = Clock::now();
        // Taken only after the decode, so the lock is not held while the model runs.
        std::lock_guard guard(run_.lock);
        run_.decodeSeconds += std::chrono::duration<double>(end - start).count();
        if (run_.lastEnd)
            run_.largestGap = std::max(run_.largestGap, std::chrono::duration<double>(start - *run_.lastEnd).count());
        run_.lastEnd = end;
        // The offset counts frames of 1,280 samples, 80 ms at 16 kHz. With offset 125 and 174,080
        // samples the window ends at 160,000 + 174,080 = 334,080; if 480,000 samples were streamed
        // by then, the backlog is 145,920 / 16,000 = 9.12 s.
        const double windowEnd = static_cast<double>(offset) * 1280 + static_cast<double>(samples.size());
        run_.largestBacklog = std::max(run_.largestBacklog, (static_cast<double>(run_.streamed) - windowEnd) / 16000);
        run_.windows.push_back(std::move(window));
        return result;
    }
    void cleanup() override { inner_->cleanup(); }

private:
    std::unique_ptr<SlidingWindowRecognizer> inner_;
    Run& run_;
};

struct Setup {
    testing::GeneratedSpeech speech = testing::generatedSpeech(audioSeconds * 1000 / 80);
    AsrModels models = testing::loadGeneratedSet(AsrModelVersion::v3);
    SlidingWindowAsrConfig config = SlidingWindowAsrConfig::custom(10.88, 0.85);  // windows on frame boundaries
    Run run;
    // Integer division drops the samples after the last whole frame of 1,280. The member
    // initialisers have already run, so speech is filled here.
    Setup() { speech.samples.resize(speech.samples.size() / 1280 * 1280); }
};

Setup& setup() {
    static Setup instance;
    return instance;
}

void BM_SlidingWindow(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        Run& run = s.run;
        {
            // Cleared on every pass, so the windows and totals left for the replay and the closing
            // report are those of the last stream alone.
            std::lock_guard guard(run.lock);
            run.windows.clear();
            run.decodeSeconds = run.largestGap = run.largestBacklog = 0;
            run.lastEnd.reset();
            run.streamed = 0;
        }
        const auto start = Clock::now();
        // The factory puts the recorder between the manager and the real recogniser. The timed
        // span includes creating the manager and handing it the models.
        SlidingWindowAsrManager manager(s.config, [&run](const ASRConfig& config) {
            return std::make_unique<RecordingRecognizer>(config, run);
        });
        manager.loadModels(s.models);
        manager.startStreaming();
        // 320 samples are 20 ms at 16 kHz. The trimmed length is a multiple of 1,280, so every
        // block is full; the min() only guards the end.
        for (std::size_t at = 0; at < s.speech.samples.size(); at += 320) {
            const auto block = std::span(s.speech.samples).subspan(at, std::min<std::size_t>(320, s.speech.samples.size() - at));
            manager.streamAudio(platform::PcmBlock::mono(block, 16000));
            run.streamed += static_cast<std::int64_t>(block.size());
        }
        // Inside the timed span, so work still outstanding when the last block has been handed
        // over is counted as well.
        benchmark::DoNotOptimize(manager.finish());
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

// Needs BM_SlidingWindow to have run first: without recorded windows the inner loop does nothing
// and the time is zero.
void BM_DirectWindows(benchmark::State& state) {
    Setup& s = setup();
    AsrManager direct(s.config.asrConfig(), s.models);
    for (auto _ : state) {
        double seconds = 0;
        for (const auto& window : s.run.windows) {
            // Each decode gets its own copy, made outside the clock, so the recorded state stays
            // as it was for the next repetition.
            auto decoder = TdtDecoderState::deepCopy(window.state);
            const auto start = Clock::now();
            benchmark::DoNotOptimize(direct.transcribeChunk(window.samples, decoder, window.previous,
                                                            window.previousTimestamps, window.offset, window.isLast));
            seconds += std::chrono::duration<double>(Clock::now() - start).count();
        }
        state.SetIterationTime(seconds);
    }
}

// Registered before the replay, since benchmarks run in order of registration and the replay reads
// what this one records.
BENCHMARK(BM_SlidingWindow)->UseManualTime()->Iterations(1)->Repetitions(3)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_DirectWindows)->UseManualTime()->Iterations(1)->Repetitions(3)->ComputeStatistics("min", miravo::bench::fastest);

}  // namespace

int main(int argc, char** argv) {
    // Loads the models and generates the speech before any timing begins.
    setup();
    const auto timings = miravo::bench::runAllTimings(argc, argv);
    const double streamed = timings.real.at("BM_SlidingWindow");
    // For example, 12.12 s streamed less 12.00 s direct leaves 0.12 s, which over 600 s of audio
    // is 0.0002 s per second and meets the goal.
    const double direct = timings.real.at("BM_DirectWindows");
    const Run& run = setup().run;
    std::printf("windows: %zu, decoding inside the stream %.3f s; largest backlog %.1f s of audio (unpaced input); "
                "slowest window's added latency %.1f ms\n",
                run.windows.size(), run.decodeSeconds, run.largestBacklog, run.largestGap * 1000);
    // The decodes timed inside the last stream share its moment's machine load, which a busy machine
    // makes differ from the replay's; both figures are given.
    std::printf("sliding-window-stream: %.5f s added per second of audio (%.3f s streamed - %.3f s decoding the same "
                "windows directly, over %d s; %.5f against the decodes inside the stream) (goal <= 0.0003)\n",
                (streamed - direct) / audioSeconds, streamed, direct, audioSeconds,
                (streamed - run.decodeSeconds) / audioSeconds);
    return 0;
}
