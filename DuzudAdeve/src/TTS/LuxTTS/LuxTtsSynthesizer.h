#pragma once
// One LuxTTS pass: the prompt's tokens, mel frames and the text's tokens into 48 kHz samples through
// the text encoder, four anchor-Euler steps of the flow-matching decoder over seeded noise, and the
// vocoder of the fitting frame bucket. Keeps nothing between calls; calls may overlap.
#include <cstdint>
#include <memory>
#include <stop_token>
#include <vector>

#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/TTS/LuxTTS/LuxTtsSynthesisResult.h"
#include "DuzudAdeve/src/TTS/LuxTTS/LuxTtsModelStore.h"

namespace DuzudAdeve {

class LuxTtsSynthesizer {
public:
    LuxTtsSynthesizer(AppLogger logger, std::shared_ptr<LuxTtsModelStore> store);

    // Throws LuxTtsError only (and the cancellation of a stop between predictions).
    LuxTtsSynthesisResult synthesize(const std::vector<std::int64_t>& promptTokenIds,
                                     const std::vector<std::int64_t>& textTokenIds, std::vector<float> promptAudio24k,
                                     float speed, std::uint64_t seed, std::stop_token stop = {}) const;

    // Copies the first rowCount rows of rowLength values of the array's last two dimensions to `into`;
    // LuxTtsError::inferenceFailed(stage, "unexpected output layout: ...") when the array cannot give them.
    static void copyRows(const platform::MultiArray& from, float* into, std::int64_t rowCount, std::int64_t rowLength,
                         const std::string& stage);

private:
    AppLogger logger_;
    std::shared_ptr<LuxTtsModelStore> store_;
};

}  // namespace DuzudAdeve
