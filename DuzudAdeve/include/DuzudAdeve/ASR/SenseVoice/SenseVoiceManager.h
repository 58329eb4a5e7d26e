#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "DuzudAdeve/ASR/SenseVoice/SenseVoiceModels.h"
#include "DuzudAdeve/ASR/SenseVoice/SenseVoiceTranscription.h"

namespace DuzudAdeve {

struct SenseVoiceInternals;

// The SenseVoice recogniser: one pass of the preprocessor and the CTC encoder (at the smallest bucket
// that holds the features; past 1,800 frames, about 18 s, the rest is ignored with a warning), greedy
// CTC collapse, and the model's "<|tag|>" pieces taken out of the text. Calls on one manager run one
// at a time; predictions run on the caller's thread.
class SenseVoiceManager {
public:
    SenseVoiceManager(SenseVoiceModels models, std::int32_t language, std::int32_t textNorm);
    ~SenseVoiceManager();
    SenseVoiceManager(SenseVoiceManager&&) noexcept;
    SenseVoiceManager& operator=(SenseVoiceManager&&) noexcept;

    // The precision's models through the hub, with the default language and text-normalisation ids.
    static SenseVoiceManager load(SenseVoiceEncoderPrecision precision, const DownloadProgressHandler& progress = {},
                                  const std::optional<std::filesystem::path>& modelsRoot = std::nullopt);

    // An audio file, converted to 16 kHz mono: the text alone.
    std::string transcribe(const std::filesystem::path& audioFile);
    // 16 kHz mono samples in [-1, 1]: the text alone.
    std::string transcribe(std::span<const float> audio);
    // The text, the language and every tag.
    SenseVoiceTranscription transcribeDetailed(std::span<const float> audio);

private:
    friend struct SenseVoiceInternals;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace DuzudAdeve
