#pragma once
#include <memory>

#include "DuzudAdeve/ASR/OfflineRecognizer.h"
#include "DuzudAdeve/ASR/Paraformer/ParaformerConfig.h"

namespace DuzudAdeve {

// Mandarin Paraformer behind the recogniser front door (registry id "paraformer"): the variant is a
// precision raw value ("fp16" when empty, "int8"); another throws ASRError::invalidConfiguration. The
// models come through the hub into the models root.
std::unique_ptr<OfflineRecognizer> makeParaformerFamily(const RecognizerOptions& options);

}  // namespace DuzudAdeve
