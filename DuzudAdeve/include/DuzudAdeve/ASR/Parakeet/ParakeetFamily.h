#pragma once
#include <memory>

#include "DuzudAdeve/ASR/OfflineRecognizer.h"
#include "DuzudAdeve/ASR/Parakeet/AsrManager.h"

namespace DuzudAdeve {

// The Parakeet family behind the recogniser front door (registry id "parakeet"). The variant is an
// AsrModelVersion case name ("v3" when empty; "ultra", "tdtCtc110m", ...), with the int8 encoder;
// an unknown one throws ASRError::invalidConfiguration. The recogniser runs ASRConfig::standard().
std::unique_ptr<OfflineRecognizer> makeParakeetFamily(const RecognizerOptions& options);
// Over a manager the caller made and loaded itself; loadModels() then only checks that it is loaded.
std::unique_ptr<OfflineRecognizer> makeParakeetFamily(std::shared_ptr<AsrManager> loaded);

}  // namespace DuzudAdeve
