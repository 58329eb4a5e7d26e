#pragma once
#include <memory>

#include "DuzudAdeve/TTS/Synthesizer.h"

namespace DuzudAdeve {

// The Kokoro engine behind the synthesizer front door. The variant is a KokoroAneVariant raw value
// ("english" when empty); an unknown one throws KokoroAneError::inputProcessingFailed naming the five.
// A request's text is read as phonemes when it says so; its voice, speed and nothing else are used.
std::unique_ptr<Synthesizer> makeKokoroFamily(const SynthesizerOptions& options);

}  // namespace DuzudAdeve
