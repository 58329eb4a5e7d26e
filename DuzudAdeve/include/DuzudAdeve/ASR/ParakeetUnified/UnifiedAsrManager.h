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

// Transcribes whole recordings with the unified Parakeet models: chunks of just under 15 s, 2 s
// apart at their overlaps, each encoded and decoded from a fresh transducer state, the chunks' token
// streams merged, optionally rescored against a custom vocabulary. As a streaming engine it buffers
// what is appended and transcribes it all at finish().
//
// Its operations run one at a time (a second call waits for the first); the partial callback runs
// inside finish() and must not call back into the recogniser.
class UnifiedAsrManager final : public StreamingAsrManager {
public:
    struct TranscriptionWithTimings {
        std::string text;
        std::vector<TokenTiming> tokenTimings;
    };

    // Loads nothing. Without a configuration: CPU and neural engine, low-precision accumulation allowed
    // (accepted and logged; the models run on the CPU).
    UnifiedAsrManager(std::optional<platform::ModelConfiguration> configuration, UnifiedConfig config,
                      UnifiedEncoderPrecision encoderPrecision, UnifiedModelLoader loader = {});
    ~UnifiedAsrManager() override;

    const UnifiedConfig& config() const;
    UnifiedEncoderPrecision encoderPrecision() const;
    platform::ModelConfiguration mlConfiguration() const;

    // The five files from one folder.
    void loadModels(const std::filesystem::path& folder);
    // The files in "<directory or the models folder>/parakeet-unified-en-0.6b", fetched when missing.
    void loadModels(const std::optional<std::filesystem::path>& directory,
                    const std::optional<platform::ModelConfiguration>& configuration,
                    const DownloadProgressHandler& progressHandler);
    void loadModels() override;

    // Replaces the vocabulary session; a failure keeps the previous one.
    void configureVocabularyBoosting(const CustomVocabularyContext& vocabulary, const CtcModels& ctcModels,
                                     const std::optional<VocabularyRescorer::Config>& config = std::nullopt);

    std::string transcribe(const std::vector<float>& samples);  // 16 kHz mono
    std::string transcribe(const platform::PcmBlock& buffer);
    TranscriptionWithTimings transcribeWithTimings(const std::vector<float>& samples);

    // "Parakeet Unified 0.6B (offline 15s batch)".
    std::string displayName() const override;
    void appendAudio(const platform::PcmBlock& buffer) override;
    void processBufferedAudio() override;  // nothing: the audio waits for finish()
    std::string finish() override;
    void reset() override;
    void cleanup() noexcept override;
    void setPartialTranscriptCallback(std::function<void(const std::string&)> callback) override;
    std::string getPartialTranscript() const override;

    struct Impl;

private:
    friend struct ParakeetUnifiedInternals;
    std::unique_ptr<Impl> impl_;
};

}  // namespace DuzudAdeve
