#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "DuzudAdeve/ModelHub/DownloadProgress.h"
#include "DuzudAdeve/ModelHub/Variants/PocketTtsModelPlacement.h"
#include "DuzudAdeve/ModelHub/Variants/PocketTtsPrecision.h"
#include "DuzudAdeve/TTS/PocketTTS/PocketTtsComputeUnits.h"
#include "DuzudAdeve/TTS/PocketTTS/PocketTtsConstants.h"
#include "DuzudAdeve/TTS/PocketTTS/PocketTtsSession.h"
#include "DuzudAdeve/TTS/PocketTTS/PocketTtsSynthesizer.h"
#include "DuzudAdeve/TTS/PocketTTS/PocketTtsVoiceData.h"

namespace DuzudAdeve {

// The voice and the sampling of a session. No seed: a fresh one from the kernel.
struct PocketTtsSessionOptions {
    std::optional<std::string> voice;             // a voice of the pack; none: the manager's default voice
    std::optional<PocketTtsVoiceData> voiceData;  // a cloned or loaded voice, spoken instead of `voice`
    float temperature = PocketTtsConstants::temperature;
    std::optional<std::uint64_t> seed;
};

// How one request is spoken. No seed: a fresh one from the kernel for every call.
struct PocketTtsRequestOptions : PocketTtsSessionOptions {
    bool deEss = false;
    std::int64_t maxTokensPerChunk = PocketTtsConstants::maxTokensPerChunk;
};

// The PocketTTS engine for one language pack: initialize() once (downloading what is missing), then
// speak whole texts or stream their frames. Calls may come from several threads; syntheses overlap.
class PocketTtsManager {
public:
    explicit PocketTtsManager(std::string defaultVoice = std::string(PocketTtsConstants::defaultVoice),
                              PocketTtsLanguage language = PocketTtsLanguage::english,
                              std::optional<std::filesystem::path> directory = std::nullopt,
                              PocketTtsPrecision precision = PocketTtsPrecision::fp16,
                              PocketTtsModelPlacement placement = PocketTtsModelPlacement::gpu,
                              PocketTtsComputeUnits computeUnits = {});
    ~PocketTtsManager();
    PocketTtsManager(const PocketTtsManager&) = delete;
    PocketTtsManager& operator=(const PocketTtsManager&) = delete;

    PocketTtsLanguage language() const;
    bool isAvailable() const;
    // Loads once; a second call after cleanup() loads nothing again.
    void initialize(const DownloadProgressHandler& progress = {}, std::stop_token stop = {});

    // A WAV file (mono, 16-bit, 24 kHz, peak-normalised).
    std::vector<std::uint8_t> synthesize(const std::string& text, const PocketTtsRequestOptions& options = {},
                                         std::stop_token stop = {});
    PocketTtsSynthesizer::SynthesisResult synthesizeDetailed(const std::string& text,
                                                             const PocketTtsRequestOptions& options = {},
                                                             std::stop_token stop = {});
    PocketTtsSynthesizer::FrameStream synthesizeStreaming(const std::string& text,
                                                          const PocketTtsRequestOptions& options = {});
    // A running session in the options' voice, the default voice as it is now when none is named; it
    // keeps that voice, its models and its seed whatever the manager does afterwards (cleanup() too).
    std::shared_ptr<PocketTtsSession> makeSession(const PocketTtsSessionOptions& options = {});
    // Speaks first, then replaces the file atomically: a failure leaves the old file as it was.
    void synthesizeToFile(const std::string& text, const std::filesystem::path& output,
                          const PocketTtsRequestOptions& options = {}, std::stop_token stop = {});
    void setDefaultVoice(const std::string& voice);

    // Voice cloning needs no initialize(): the encoder is fetched and loaded on first use. Whether an
    // encoder is on disk for the pack; false until initialize() located the pack.
    bool isVoiceCloningAvailable() const;
    // A recording in any format the audio front end reads, or mono samples at 24 kHz.
    PocketTtsVoiceData cloneVoice(const std::filesystem::path& recording, std::stop_token stop = {});
    PocketTtsVoiceData cloneVoice(std::span<const float> samples, std::stop_token stop = {});
    // Clones, then saves (PocketTtsVoiceCloner::saveVoice saves a voice at hand); a failed save fails the call.
    PocketTtsVoiceData cloneVoiceToFile(const std::filesystem::path& recording, const std::filesystem::path& file,
                                        std::stop_token stop = {});
    PocketTtsVoiceData loadClonedVoice(const std::filesystem::path& file) const;
    // Synthesis fails until initialize() again; the loaded models stay.
    void cleanup();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    friend struct PocketTtsManagerInternals;
};

}  // namespace DuzudAdeve
