#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "DuzudAdeve/ASR/CustomVocabulary/CanaryKeywordBooster.h"

namespace DuzudAdeve {

// The booster's editing step over given detections; for the booster and its tests.
struct CanaryKeywordBoosterInternals {
    static CanaryKeywordBooster::Result apply(const CanaryKeywordBooster& booster, const std::string& transcript,
                                              std::size_t audioSampleCount,
                                              const std::vector<KeywordDetection>& detections);
};

}  // namespace DuzudAdeve
