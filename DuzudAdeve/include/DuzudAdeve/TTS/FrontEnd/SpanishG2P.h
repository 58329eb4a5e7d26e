#pragma once
#include <string>
#include <string_view>

#include "DuzudAdeve/TTS/KokoroAneLexicon.h"

namespace DuzudAdeve::SpanishG2P {

// Spanish text as the phoneme string the Spanish Kokoro voice reads: the lexicon first, then rules for
// letters, syllables, stress and allophones; punctuation attached as written. Digits are dropped, so
// numbers must already be written out. Never fails; any thread.
std::string phonemize(std::string_view text, const KokoroAneLexicon& lexicon);

}  // namespace DuzudAdeve::SpanishG2P
