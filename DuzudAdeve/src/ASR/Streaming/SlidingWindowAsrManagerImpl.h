#pragma once
#include <atomic>
#include <mutex>
#include <thread>

#include "DuzudAdeve/ASR/Streaming/SlidingWindowAsrManager.h"
#include "DuzudAdeve/Audio/AudioIntake.h"
#include "DuzudAdeve/Shared/AppLogger.h"

namespace DuzudAdeve {

struct SlidingWindowAsrManager::Impl {
    Impl(SlidingWindowAsrConfig configuration, SlidingWindowRecognizerFactory factory);

    AppLogger logger{"SlidingWindowASR"};
    // The stream's one resampler, driven by the recognition task; a reset drops what it holds.
    std::mutex intakeLock;  // taken before `lock` is, never while holding it
    AudioIntake intake{16000};
    const SlidingWindowAsrConfig config;
    const SlidingWindowRecognizerFactory makeRecognizer;
    const std::int64_t chunk, left, right;  // c, l, r in samples
    const std::shared_ptr<AsyncThrowingStream<platform::PcmBlock>> input =
        std::make_shared<AsyncThrowingStream<platform::PcmBlock>>();

    // Everything below is guarded by `lock`, which is never held while the recogniser decodes.
    mutable std::mutex lock;
    std::shared_ptr<Updates> updates;
    std::shared_ptr<SlidingWindowRecognizer> recognizer;
    std::shared_ptr<const TokenVocabulary> vocabulary;
    std::shared_ptr<const VocabularyBoostingSession> vocabularyBoosting;
    AudioSource audioSource = AudioSource::microphone;
    bool started = false;
    std::exception_ptr taskError;
    std::optional<TdtDecoderState> decoderState;
    std::vector<int> accumulatedTokens;
    std::vector<int> accumulatedTokenTimestamps;
    std::optional<std::string> lastWindowRenderedLastWord;
    std::vector<float> sampleBuffer;
    std::int64_t bufferStartIndex = 0;
    std::int64_t nextWindowCenterStart = 0;
    std::string volatileTranscript;
    std::string confirmedTranscript;
    int processedChunks = 0;
    int failedWindowCount = 0;
    std::optional<SlidingWindowAsrError> lastWindowError;

    // Audio waiting in the input queue, in microseconds; the warning is logged once per crossing.
    std::atomic<std::int64_t> backlogMicroseconds{0};
    std::atomic<std::int64_t> largestBacklogMicroseconds{0};
    bool backlogWarned = false;

    void run(std::stop_token stop);
    void appendSamplesAndProcess(std::vector<float> samples, std::stop_token stop);
    void flushRemaining(std::stop_token stop);
    void trim();  // under lock
    void processWindow(std::vector<float> window, std::int64_t windowStartSample, bool isLastChunk, std::stop_token stop);
    void updateTranscriptionState(const ASRResult& result, bool shouldConfirm, double received);  // under lock
    void attemptErrorRecovery(const std::exception_ptr& error);                                   // under lock
    void resetDecoderForRecovery();                                                               // under lock
    TdtDecoderState freshDecoderState() const;                                                    // under lock

    // Declared last: destroyed first, so the loop has ended before the state it uses goes.
    std::jthread task;
};

}  // namespace DuzudAdeve
