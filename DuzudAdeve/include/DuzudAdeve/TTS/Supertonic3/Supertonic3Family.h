#pragma once
#include <memory>

#include "DuzudAdeve/TTS/Synthesizer.h"

namespace DuzudAdeve {

// The Supertonic 3 engine behind the synthesizer front door. The variant names the vector estimator
// ("ane-int8", "ane-int6", "ane-int4", "dyn-int8", "dyn-int6", "dyn-int4" or "fp16"; "ane-int4" when
// empty); another throws Supertonic3Error::inferenceFailed naming them. A request's language ("en" when
// none), voice (a built-in style name, "M1" when none) or voice file, speed, seed (none: unseeded noise),
// steps (8 when none) and silence (0.05 s when none) are used; the details are the chunks with their
// predicted durations.
std::unique_ptr<Synthesizer> makeSupertonic3Family(const SynthesizerOptions& options);

}  // namespace DuzudAdeve
