#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "DuzudAdeve/TTS/PocketTTS/PocketTtsVoiceData.h"
#include "platform/neural/MultiArray.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

// Voices made from a short recording of a speaker, and the files that keep them: the recording's first
// ten seconds go through the Mimi encoder, and the frames that cover real audio become the voice.
struct PocketTtsVoiceCloner {
    PocketTtsVoiceCloner() = delete;

    static constexpr std::int64_t sampleRate = 24000;
    static constexpr std::int64_t frameSize = 1920;
    static constexpr std::int64_t encoderInputSamples = 240000;
    static constexpr std::int64_t maxVoiceFrames = 125;
    static constexpr double minDurationSeconds = 1.0;
    static constexpr double maxDurationSeconds = 10.0;

    // What maps the shared encoder's frames into a pack's conditioning space: two 1024 × 32 row-major
    // matrices of 32,768 floats each.
    struct SpeakerProjection {
        std::vector<float> encoderRecoverPinv;
        std::vector<float> targetProj;  // applied transposed
    };

    // Any format the audio front end reads, converted to 24 kHz mono first.
    static PocketTtsVoiceData cloneVoice(const std::filesystem::path& recording, const platform::NeuralModel& encoder,
                                         const std::optional<SpeakerProjection>& projection = std::nullopt);
    // Samples taken as 24 kHz mono.
    static PocketTtsVoiceData cloneVoice(std::span<const float> samples, const platform::NeuralModel& encoder,
                                         const std::optional<SpeakerProjection>& projection = std::nullopt);
    // A headerless file of the prompt's little-endian floats, replaced whole: a failed write leaves the
    // previous file as it was.
    static void saveVoice(const PocketTtsVoiceData& voice, const std::filesystem::path& file);
    static PocketTtsVoiceData loadVoice(const std::filesystem::path& file);

private:
    static std::vector<float> extractConditioning(const platform::MultiArray& array, std::int64_t frames,
                                                  std::int64_t embDim);
    static std::vector<float> reproject(std::span<const float> conditioning, std::int64_t frames,
                                        const SpeakerProjection& projection);
    static std::vector<float> loadAudio(const std::filesystem::path& recording);
    friend struct PocketTtsVoiceClonerInternals;
};

}  // namespace DuzudAdeve
