#pragma once
#include <memory>

#include "DuzudAdeve/ASR/CTC/CtcDecodingConfig.h"
#include "DuzudAdeve/ASR/CTC/CtcKeywordSpotter.h"
#include "DuzudAdeve/ASR/OfflineRecognizer.h"

namespace DuzudAdeve {

// The Parakeet CTC models behind the recogniser front door (registry id "ctc"): the variant is a
// CtcModelVariant raw value ("ctc110m" when empty), and an unknown one throws
// ASRError::invalidConfiguration. The text is the greedy reading of the spotter's frames.
std::unique_ptr<OfflineRecognizer> makeCTCFamily(const RecognizerOptions& options);
// The same with the decoding the caller chooses (validated here).
std::unique_ptr<OfflineRecognizer> makeCTCFamily(const RecognizerOptions& options, const CtcDecodingConfig& decoding);

}  // namespace DuzudAdeve
