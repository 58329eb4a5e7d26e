#pragma once
#include <memory>

#include "DuzudAdeve/TTS/Synthesizer.h"

namespace DuzudAdeve {

// The PocketTTS engine behind the synthesizer front door. The variant is the language pack's raw value
// ("english" when empty; "french_24l", "german", …), refused when it names none. A request's voice
// (the pack's "alba" when none), or a voice file this engine saved, or a recording cloned for the request;
// its language, seed and temperature are used; the details are the frame count.
std::unique_ptr<Synthesizer> makePocketTTSFamily(const SynthesizerOptions& options);

}  // namespace DuzudAdeve
