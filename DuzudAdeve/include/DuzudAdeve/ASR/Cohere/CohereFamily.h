#pragma once
#include <memory>

#include "DuzudAdeve/ASR/OfflineRecognizer.h"

namespace DuzudAdeve {

// The Cohere recogniser behind the recogniser front door (registry id "cohere"): the variant is the
// decoder, "v2" (also when empty) or "v1"; another throws ASRError::invalidConfiguration. The models
// come through the hub into the models root; the language hint picks the prompt (English when none
// or when Cohere has no prompt for it). Long recordings are read in 35-s windows.
std::unique_ptr<OfflineRecognizer> makeCohereFamily(const RecognizerOptions& options);

}  // namespace DuzudAdeve
