#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "DuzudAdeve/ASR/ASRResult.h"
#include "DuzudAdeve/ASR/CustomVocabularyTerm.h"
#include "DuzudAdeve/ASR/NemotronMultilingual/NemotronMultilingualModels.h"
#include "DuzudAdeve/ASR/NemotronMultilingual/NemotronMultilingualStreamingConfig.h"
#include "DuzudAdeve/ASR/NemotronMultilingual/NemotronMultilingualTokenizer.h"
#include "DuzudAdeve/ModelHub/DownloadProgress.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "platform/audio/PcmBlock.h"

namespace DuzudAdeve {

struct StreamingNemotronMultilingualAsrManagerInternals;

// What a caller may choose when making a recogniser; what a test swaps travels here too.
struct NemotronMultilingualStreamOptions {
    // The base load configuration of every model. None: CPU and neural engine, low-precision
    // accumulation allowed (accepted and logged; the models run on the CPU).
    std::optional<platform::ModelConfiguration> modelConfiguration;
    // Loads one bundle; none: the platform's runtime.
    NemotronMultilingualModels::ModelLoader loader;
    // Also receives every line the recogniser logs.
    AppLogger::Sink logSink;
    // Terms the decoder favours: each of the recogniser's pieces that starts or continues one gets a
    // bonus (the term's weight up to 6.0, else 4.5) added to its score before the greedy choice. They
    // take effect when models are loaded (a folder's or a shared set's); with only the fused arg-max
    // model, its folder's decoder_joint is loaded for them, and without one biasing is off.
    std::vector<CustomVocabularyTerm> customVocabulary;
};

// Everything a caller may read of a recogniser at once: the settings, the last finished utterance
// and the statistics, which run over the recogniser's whole life.
struct NemotronMultilingualStreamStatus {
    NemotronMultilingualStreamingConfig config;
    platform::ModelConfiguration mlConfiguration;
    std::int64_t promptId = 0;
    bool forcedPrefixEnabled = false;
    bool appendTerminalPunctuation = false;
    std::optional<std::string> detectedLanguage;
    std::int64_t lastFinishTokenCount = 0;
    std::optional<std::string> lastFinishDetectedLanguage;
    std::int64_t lastFinishProcessedChunks = 0;
    std::int64_t processedChunks = 0;
    std::int64_t chunkCount = 0;
    std::int64_t vadSkipCount = 0;
    std::uint64_t prepNanos = 0;
    std::uint64_t encNanos = 0;
    std::uint64_t decNanos = 0;
    std::int64_t specWindowsTotal = 0;
    std::int64_t specWindowsAllBlank = 0;
    std::int64_t specWindowsHitNonBlank = 0;
    std::int64_t detectedBlankSpanCount = 0;
    std::int64_t blankRescueCount = 0;
};

// One variant's models loaded once for any number of recognisers (one per stream), each of which takes
// it over with loadFromShared() and keeps its own streaming state, prediction options and buffers. Never
// changed after the preload: recognisers run predictions on the same sessions at the same time.
struct SharedNemotronMultilingualModels {
    NemotronMultilingualModels models;  // the encoder always; at most one fused model
    // A runtime state object for the encoder has no counterpart here: always false.
    bool encoderIsStateful = false;
    NemotronMultilingualStreamingConfig config;
    std::shared_ptr<const NemotronMultilingualTokenizer> tokenizer;
    platform::ModelConfiguration mlConfiguration;
};


// Multilingual streaming recognition with a cache-aware transducer: 16 kHz audio in pieces of any
// length, cut into fixed chunks; each chunk's mel features (with the previous chunk's last frames in
// front) go through one encoder step conditioned on a language prompt, and greedy transducer decoding
// turns its frames into tokens, whose language tags name the language spoken. While a chunk decodes,
// the next one's features and encoder step run ahead on the package's thread pool.
//
// One stream per recogniser. Its operations run one at a time: a second processing call, a reset or a
// load waits for the running one; appendAudio() only takes the sample buffer's short lock. The partial
// callback runs on the processing thread.
class StreamingNemotronMultilingualAsrManager final {
public:
    struct FinishResult {
        std::string text;
        std::vector<TokenTiming> timings;
    };

    explicit StreamingNemotronMultilingualAsrManager(NemotronMultilingualStreamOptions options = {});
    ~StreamingNemotronMultilingualAsrManager();

    // A variant folder: metadata.json, tokenizer.json, the encoder and whichever decode models it holds
    // (a package without its compiled bundle is compiled once, beside it). Sets the prompt back to the
    // configuration's default, resets the stream and warms the models up.
    void loadModels(const std::filesystem::path& folder);
    // Caller operation: installs a shared set, its models, tokenizer and configurations, with fresh
    // front ends, state, prediction options and step buffers of its own; the prompt goes back to the
    // set's default, and the terms are built over its tokenizer. No warm-up.
    void loadFromShared(const SharedNemotronMultilingualModels& shared);
    // Caller operation: the terms the decoder favours from the next chunk on (waiting for a chunk under
    // way); an empty list switches biasing off. Never throws: what cannot be built is logged.
    void setCustomVocabulary(std::vector<CustomVocabularyTerm> terms);

    // Buffers the audio (converted to 16 kHz mono); nothing is decoded.
    void appendAudio(const platform::PcmBlock& buffer);
    // Buffers the samples and decodes every whole chunk; always returns "" (the text comes through
    // getPartialTranscript() and the partial callback).
    std::string process(std::span<const float> samples);
    std::string process(const platform::PcmBlock& buffer);
    // Decodes every whole chunk pending, then the zero-padded rest, and ends the utterance: the tokens
    // are cleared, the stream's caches, decoder state, clock and language carry on.
    std::string finish();
    FinishResult finishWithTokenTimings();
    // A fresh stream with the same settings (a forced prefix is seeded again).
    void reset();
    // reset(), then the encoder, bare decoder and joint, tokenizer and front ends released.
    void cleanup() noexcept;

    std::string getPartialTranscript();
    std::vector<TokenTiming> getTokenTimings() const;
    void setPartialCallback(std::function<void(const std::string&)> callback);

    // The encoder prompt of a language (none: "auto"); with the forced prefix on, the decoder is also
    // seeded with the language's tag token.
    void setLanguage(const std::optional<std::string>& language);
    void setForcedPrefix(bool enabled);
    void setPromptId(std::int64_t promptId);
    // finish() then trims the text, capitalises it and ends it with "." (or "。" for zh and ja).
    void setAppendTerminalPunctuation(bool enabled);

    NemotronMultilingualStreamStatus status() const;

private:
    friend struct StreamingNemotronMultilingualAsrManagerInternals;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The published variants: one repository holding a folder per language group and chunk length.
namespace NemotronMultilingualVariants {
// "latin" for codes beginning en, es, fr, it, pt or de (any case), else "multilingual".
std::string languageDirectory(const std::string& language);
// "<root>/nemotron-multilingual/<group>/<chunkMs>ms", fetched from the hub (compiled bundles and side
// files, never packages) unless its metadata.json is there; a cached tokenizer.json holding a second
// "<blank>" is fetched again. Fetch and repair hold the repository folder's lock. `root` none: the
// package's models folder.
std::filesystem::path downloadVariant(const std::string& language, std::int64_t chunkMs,
                                      const std::optional<std::filesystem::path>& root = std::nullopt,
                                      const DownloadProgressHandler& progressHandler = {},
                                      const AppLogger::Sink& logSink = {});
// A variant folder's models loaded once (a package compiled on every preload, its temporary bundle
// removed once loaded). Refuses a folder without a decode path, or with the batched joint but not both
// bare models. `configuration` none: CPU and neural engine, low-precision accumulation allowed.
SharedNemotronMultilingualModels preloadShared(const std::filesystem::path& folder,
                                               const std::optional<platform::ModelConfiguration>& configuration = std::nullopt,
                                               const AppLogger::Sink& logSink = {},
                                               const NemotronMultilingualModels::ModelLoader& loader = {});
// downloadVariant, then preloadShared of its folder.
SharedNemotronMultilingualModels downloadAndPreloadShared(
    const std::string& language, std::int64_t chunkMs, const std::optional<std::filesystem::path>& root = std::nullopt,
    const std::optional<platform::ModelConfiguration>& configuration = std::nullopt,
    const DownloadProgressHandler& progressHandler = {}, const AppLogger::Sink& logSink = {});
}  // namespace NemotronMultilingualVariants

}  // namespace DuzudAdeve
