#pragma once
#include <memory>

#include "DuzudAdeve/TTS/Synthesizer.h"

namespace DuzudAdeve {

// The reference-voice English engine behind the synthesizer front door; no variant. A request needs its
// reference recording; its text is English, or phonemes with textIsPhonemes, or token ids (numbers
// separated by blanks or commas) with textIsTokenIds; its seed (0 when none) and style weights (0.3 and
// 0.7 when none) are used. The details are the phonemes, the chunk count and each chunk's token and
// frame counts.
std::unique_ptr<Synthesizer> makeStyleTTS2Family(const SynthesizerOptions& options);

}  // namespace DuzudAdeve
