#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "DuzudAdeve/VAD/VadManager.h"
#include "platform/neural/FeatureProvider.h"

namespace DuzudAdeve {

// The recurrent detector's private steps, for its own sources and tests.
struct VadManagerInternals {
    using SampleRange = std::pair<std::int64_t, std::int64_t>;  // [start, end)

    // The first output named exactly like one of `substrings` (in their order), else the first whose
    // lower-cased name contains one, walking the names in `declaredOrder` (the model's declaration
    // order) before any other name the provider holds.
    static std::optional<platform::MultiArray> featureValue(const platform::FeatureProvider& provider,
                                                            const std::vector<std::string>& declaredOrder,
                                                            const std::vector<std::string>& substrings);

    // Speech ranges from chunk probabilities (chunk i starts at 4096·i), padded and clamped to L.
    static std::vector<SampleRange> detectSpeechSampleRanges(std::span<const float> probabilities,
                                                             std::int64_t audioLengthSamples, float threshold,
                                                             const VadSegmentationConfig& config);

    // Seconds as 16 kHz samples, truncated toward zero.
    static std::int64_t sampleCount(double seconds) { return static_cast<std::int64_t>(seconds * VadManager::sampleRate); }

    // The speech threshold T and negative threshold N the configuration gives with the manager's default.
    static std::pair<float, float> thresholds(const VadSegmentationConfig& config, float defaultThreshold);
};

}  // namespace DuzudAdeve
