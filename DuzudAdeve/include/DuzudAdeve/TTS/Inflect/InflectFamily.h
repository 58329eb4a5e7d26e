#pragma once
#include <memory>

#include "DuzudAdeve/TTS/Synthesizer.h"

namespace DuzudAdeve {

// The Inflect engine behind the synthesizer front door. The variant is "micro" or "nano" ("micro" when
// empty); another throws InflectError::inputProcessingFailed naming both. A request's text is English, or
// phonemes with textIsPhonemes; its seed (0 when none) and speed are used, with the standard noise
// scale. The details are the phonemes, each chunk's frame total and bucket, and the pauses.
std::unique_ptr<Synthesizer> makeInflectFamily(const SynthesizerOptions& options);

}  // namespace DuzudAdeve
