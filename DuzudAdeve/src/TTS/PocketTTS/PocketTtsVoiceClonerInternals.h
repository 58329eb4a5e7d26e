#pragma once
// What the family's tests reach of the voice cloner: its private steps and its logger.
#include <filesystem>
#include <span>
#include <vector>

#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/TTS/PocketTTS/PocketTtsVoiceCloner.h"

namespace DuzudAdeve {

struct PocketTtsVoiceClonerInternals {
    static std::vector<float> extractConditioning(const platform::MultiArray& array, std::int64_t frames,
                                                  std::int64_t embDim) {
        return PocketTtsVoiceCloner::extractConditioning(array, frames, embDim);
    }
    static std::vector<float> reproject(std::span<const float> conditioning, std::int64_t frames,
                                        const PocketTtsVoiceCloner::SpeakerProjection& projection) {
        return PocketTtsVoiceCloner::reproject(conditioning, frames, projection);
    }
    static std::vector<float> loadAudio(const std::filesystem::path& recording) {
        return PocketTtsVoiceCloner::loadAudio(recording);
    }
    // The logger every later cloner call writes to; tests hand one with a sink.
    static void setLogger(AppLogger logger);
};

}  // namespace DuzudAdeve
