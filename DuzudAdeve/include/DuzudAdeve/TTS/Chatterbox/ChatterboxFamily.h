#pragma once
#include <memory>

#include "DuzudAdeve/TTS/Synthesizer.h"

namespace DuzudAdeve {

// The multilingual Chatterbox engine behind the synthesizer front door. It has no variant (a non-empty
// one is refused). A request's language is one of the 18 codes (ChatterboxConstants::defaultLanguage
// when none), its seed (0 when none) and its sampling values (cfgWeight, temperature, repetitionPenalty,
// minP, topP; the standard ones when none) are used. The details are the language and the manager's
// timing line.
std::unique_ptr<Synthesizer> makeChatterboxFamily(const SynthesizerOptions& options);

}  // namespace DuzudAdeve
