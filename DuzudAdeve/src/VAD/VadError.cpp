/*
 * Builds voice detection errors with fixed wording, checks the configuration and supplies the
 * starting state for a stream.
 */
#include "DuzudAdeve/VAD/VadError.h"

#include "DuzudAdeve/VAD/VadConfig.h"

namespace DuzudAdeve {

VadError VadError::modelProcessingFailed(const std::string& payload) {
    return VadError(Kind::modelProcessingFailed, payload, "Model processing failed: " + payload);
}
VadError VadError::notInitialized() { return VadError(Kind::notInitialized, {}, "VAD system not initialized"); }
VadError VadError::modelLoadingFailed() { return VadError(Kind::modelLoadingFailed, {}, "Failed to load VAD model"); }
VadError VadError::invalidConfiguration(const std::string& message) {
    return VadError(Kind::invalidConfiguration, message, "Invalid VAD configuration: " + message);
}

void VadConfig::validate() const {
    // Written as a negated range test so that NaN, which fails both comparisons, is rejected too;
    // 0 and 1 themselves pass.
    if (!(defaultThreshold >= 0.0f && defaultThreshold <= 1.0f))
        throw VadError::invalidConfiguration("defaultThreshold must be between 0 and 1");
}

// All zeros, in the full sizes that the model inputs need, for audio with nothing before it.
VadState VadState::initial() {
    return VadState{std::vector<float>(stateSize, 0.0f), std::vector<float>(stateSize, 0.0f),
                    std::vector<float>(contextLength, 0.0f)};
}

}  // namespace DuzudAdeve
