#pragma once
// When the recogniser manager decodes a window again that came back empty, and which retry it
// believes. Private to the package.
#include <cstdint>
#include <span>
#include <vector>

#include "DuzudAdeve/src/ASR/Parakeet/AsrManagerInternals.h"

namespace DuzudAdeve::parakeet {

// encoderFull, preprocessorFull, trimmedTail, and the last with each of the first two, in that order.
const std::vector<InferenceLengthPolicy>& emptyDecodeRecoveryPolicies();
// At least 2 s of real samples whose loudness reaches speech.
bool shouldRecoverEmptyDecode(std::span<const float> samples, std::int64_t actualLength);
// Two tokens or more with a mean confidence of at least 0.7.
bool recoveryIsCredible(const TdtHypothesis& hypothesis);

}  // namespace DuzudAdeve::parakeet
