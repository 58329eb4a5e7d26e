#pragma once
#include <memory>

#include "DuzudAdeve/TTS/Synthesizer.h"

namespace DuzudAdeve {

// The Chatterbox Nano engine behind the synthesizer front door. Its variant is the output capacity
// ("standard" when empty, else a ChatterboxNanoCapacityName); a request's seed (0 when none) and its
// sampling values (temperature, topK, topP, repetitionPenalty; the presets of ChatterboxNanoConstants when
// none) are used. The details are the capacity and the manager's timing line.
std::unique_ptr<Synthesizer> makeChatterboxNanoFamily(const SynthesizerOptions& options);

}  // namespace DuzudAdeve
