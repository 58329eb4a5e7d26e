#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "DuzudAdeve/ASR/Parakeet/AsrManager.h"
#include "DuzudAdeve/ASR/Parakeet/AsrModels.h"
#include "DuzudAdeve/ASR/CustomVocabulary/VocabularyBoostingSession.h"
#include "DuzudAdeve/ASR/Parakeet/TokenVocabulary.h"
#include "DuzudAdeve/ASR/Streaming/SlidingWindowAsrConfig.h"
#include "DuzudAdeve/ModelHub/DownloadProgress.h"
#include "DuzudAdeve/Shared/AsyncThrowingStream.h"
#include "platform/audio/PcmBlock.h"

namespace DuzudAdeve {

// What the sliding window decodes its windows with: the offline Parakeet recogniser by default, a
// scripted one in tests.
class SlidingWindowRecognizer {
public:
    virtual ~SlidingWindowRecognizer() = default;
    virtual void loadModels(AsrModels models) = 0;
    virtual int decoderLayerCount() const = 0;
    virtual TokenVocabulary vocabulary() const = 0;
    virtual AsrManager::ChunkTranscription transcribeChunk(std::span<const float> samples,
                                                           TdtDecoderState& decoderState,
                                                           const std::vector<int>& previousTokens,
                                                           const std::optional<std::vector<int>>& previousTimestamps,
                                                           int globalFrameOffset, bool isLastChunk,
                                                           std::optional<Language> language, std::stop_token stop) = 0;
    virtual void cleanup() = 0;
};
using SlidingWindowRecognizerFactory = std::function<std::unique_ptr<SlidingWindowRecognizer>(const ASRConfig&)>;
// The offline Parakeet recogniser (AsrManager) behind the interface above.
SlidingWindowRecognizerFactory parakeetWindowRecognizer();

// Streams one audio source through the offline Parakeet recogniser in overlapping windows (a centre
// chunk with left and right context), carrying the decoder state across windows, repairing the seams,
// and keeping a confirmed and a volatile transcript. streamAudio never blocks: an audio callback may
// call it. Windows are decoded on the manager's own thread, one at a time, without holding the
// manager's state while the recogniser works.
class SlidingWindowAsrManager {
public:
    using Updates = AsyncThrowingStream<SlidingWindowTranscriptionUpdate>;

    explicit SlidingWindowAsrManager(SlidingWindowAsrConfig config = {},
                                     SlidingWindowRecognizerFactory recognizers = parakeetWindowRecognizer());
    ~SlidingWindowAsrManager();
    SlidingWindowAsrManager(const SlidingWindowAsrManager&) = delete;
    SlidingWindowAsrManager& operator=(const SlidingWindowAsrManager&) = delete;

    std::string volatileTranscript() const;
    std::string confirmedTranscript() const;
    AudioSource source() const;

    // Downloads (into `to`, else the package's cache) and loads the Parakeet v3 int8 set.
    void loadModels(const std::optional<std::filesystem::path>& to = std::nullopt,
                    const DownloadProgressHandler& progressHandler = {});
    void loadModels(AsrModels models);
    // Rewrites each window's text by vocabulary boosting from now on, replacing any earlier session. The
    // session's build errors are thrown and leave the boosting as it was.
    void configureVocabularyBoosting(const CustomVocabularyContext& vocabulary, const CtcModels& ctcModels,
                                     const std::optional<VocabularyRescorer::Config>& config = std::nullopt);
    // Validates the configuration and starts the input loop; once per manager.
    void startStreaming(AudioSource source = AudioSource::microphone);
    void streamAudio(platform::PcmBlock buffer);
    // A new stream of window updates; the stream handed out before ends and gets nothing more.
    std::shared_ptr<Updates> transcriptionUpdates();
    // Closes the input, waits for every window, and returns the final transcript.
    std::string finish();
    // A new transcript and timeline on the same input.
    void reset();
    // Closes the input, stops the loop without waiting and ends the update stream.
    void cancel();
    void cleanup();

private:
    friend struct SlidingWindowAsrManagerInternals;
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace DuzudAdeve
