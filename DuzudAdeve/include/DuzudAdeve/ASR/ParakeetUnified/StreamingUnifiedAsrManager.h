#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DuzudAdeve/ASR/ASRResult.h"
#include "DuzudAdeve/ASR/CustomVocabularyContext.h"
#include "DuzudAdeve/ASR/CustomVocabulary/VocabularyRescorer.h"
#include "DuzudAdeve/ASR/ParakeetUnified/UnifiedConfig.h"
#include "DuzudAdeve/ASR/ParakeetUnified/UnifiedModelLoader.h"
#include "DuzudAdeve/ASR/StreamingAsrManager.h"
#include "DuzudAdeve/ModelHub/DownloadProgress.h"

namespace DuzudAdeve {

// The CTC family's models reach the boosting session by reference, never through this family.
struct CtcModels;

struct ParakeetUnifiedInternals;

// Streams speech through the unified Parakeet models without an encoder cache: each window of left
// context, new chunk and look-ahead is encoded again, and only its frames that are new and have their
// look-ahead are decoded, by a transducer decoder whose state runs on from window to window. With a
// custom vocabulary, segments of about 15 s are rescored before they join the final text.
//
// Its operations run one at a time (a second call waits for the first); the partial callback runs
// inside them and must not call back into the recogniser.
class StreamingUnifiedAsrManager final : public StreamingAsrManager {
public:
    // Loads nothing. Without a configuration: CPU and neural engine, low-precision accumulation allowed
    // (accepted and logged; the models run on the CPU).
    StreamingUnifiedAsrManager(std::optional<platform::ModelConfiguration> configuration, UnifiedConfig config,
                               UnifiedEncoderPrecision encoderPrecision, UnifiedModelLoader loader = {});
    ~StreamingUnifiedAsrManager() override;

    const UnifiedConfig& config() const;
    UnifiedEncoderPrecision encoderPrecision() const;

    // The five files from one folder.
    void loadModels(const std::filesystem::path& folder);
    // The files in "<directory or the models folder>/parakeet-unified-en-0.6b", fetched when missing.
    void loadModels(const std::optional<std::filesystem::path>& directory,
                    const std::optional<platform::ModelConfiguration>& configuration,
                    const DownloadProgressHandler& progressHandler);
    void loadModels() override;

    // Text decoded so far becomes final; what follows is rescored segment by segment. A failure keeps
    // the previous state.
    void configureVocabularyBoosting(const CustomVocabularyContext& vocabulary, const CtcModels& ctcModels,
                                     const std::optional<VocabularyRescorer::Config>& config = std::nullopt);

    // "Parakeet Unified 0.6B (<latency>ms)".
    std::string displayName() const override;
    void appendAudio(const platform::PcmBlock& buffer) override;
    void processBufferedAudio() override;
    std::string finish() override;
    void reset() override;
    void cleanup() noexcept override;
    void setPartialTranscriptCallback(std::function<void(const std::string&)> callback) override;
    std::string getPartialTranscript() const override;

    // The token timings decoded since the last call (seconds from the stream's start), then none.
    std::vector<TokenTiming> consumeTokenTimings();
    std::vector<WordTiming> consumeWordTimings();

    struct Impl;

private:
    friend struct ParakeetUnifiedInternals;
    std::unique_ptr<Impl> impl_;
};

}  // namespace DuzudAdeve
