#pragma once
#include <memory>

#include "DuzudAdeve/TTS/Synthesizer.h"

namespace DuzudAdeve {

// The LuxTTS engine behind the synthesizer front door. The variant is a folder of the repository
// ("gpu" or "ane"; DUZUDADEVE_LUXTTS_VARIANT's or "gpu" when empty), refused by LuxTtsModelVariant's
// check when it is not one folder name. A request needs its reference recording and that recording's
// transcript (phonemes when the text is phonemes); its speed and seed are used (the seed 42 when none). The details are the normalised text, the phones and the prompt, generated and bucket
// frame counts.
std::unique_ptr<Synthesizer> makeLuxTTSFamily(const SynthesizerOptions& options);

}  // namespace DuzudAdeve
