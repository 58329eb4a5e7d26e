#pragma once
#include <memory>

#include "DuzudAdeve/ASR/Canary/CanaryConfig.h"
#include "DuzudAdeve/ASR/OfflineRecognizer.h"

namespace DuzudAdeve {

// Canary 1B v2 behind the recogniser front door (registry id "canary"): the variant is a precision raw
// value ("int4" when empty, "fp16", "int8"); another throws ASRError::invalidConfiguration. The models
// come through the hub into the models root; the English transcription prompt is used.
std::unique_ptr<OfflineRecognizer> makeCanaryFamily(const RecognizerOptions& options);

}  // namespace DuzudAdeve
