#pragma once
#include <string>

#include "DuzudAdeve/TTS/NeuTTS/NeuTtsConstants.h"

namespace DuzudAdeve {

// Who speaks a NeuTTS request and how: one of the four built-in speakers and one of the seven
// emotions, both exactly as NeuTtsConstants writes them. The engine's one choice beyond its sampling
// values.
struct NeuTtsVoice {
    std::string speaker{NeuTtsConstants::defaultSpeaker};
    std::string emotion{NeuTtsConstants::defaultEmotion};

    // Throws NeuTtsPrompt::PromptError (unknownSpeaker, then unknownEmotion) listing the names.
    void validate() const;
};

}  // namespace DuzudAdeve
