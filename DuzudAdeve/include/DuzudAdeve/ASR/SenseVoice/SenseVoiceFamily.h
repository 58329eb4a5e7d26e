#pragma once
#include <memory>

#include "DuzudAdeve/ASR/OfflineRecognizer.h"
#include "DuzudAdeve/ASR/SenseVoice/SenseVoiceConfig.h"

namespace DuzudAdeve {

// SenseVoice Small behind the recogniser front door (registry id "sensevoice"): the variant is an
// encoder precision raw value ("fp16" when empty, "int8", "fp32"); another throws
// ASRError::invalidConfiguration. The default language and text-normalisation ids are used.
std::unique_ptr<OfflineRecognizer> makeSenseVoiceFamily(const RecognizerOptions& options);

}  // namespace DuzudAdeve
