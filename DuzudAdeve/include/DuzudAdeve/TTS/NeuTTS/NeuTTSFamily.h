#pragma once
#include <memory>

#include "DuzudAdeve/TTS/Synthesizer.h"

namespace DuzudAdeve {

// The NeuTTS engine behind the synthesizer front door. Its variant is the emotion ("neutral" when
// empty); a request's voice is the speaker ("emily" when none), its seed (0 when none), temperature and
// topK (the standard ones when none) are used. Both names are checked when the request is spoken. The details
// are the speaker, the emotion and the manager's timing line.
std::unique_ptr<Synthesizer> makeNeuTTSFamily(const SynthesizerOptions& options);

}  // namespace DuzudAdeve
