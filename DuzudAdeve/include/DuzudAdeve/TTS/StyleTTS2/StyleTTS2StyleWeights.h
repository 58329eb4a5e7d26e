#pragma once

#include "DuzudAdeve/TTS/StyleTTS2/StyleTTS2Constants.h"

namespace DuzudAdeve {

// How much of the predicted style a synthesis keeps against the reference's: alpha for the acoustic
// half, beta for the prosodic half (0: the reference's alone, 1: the predicted alone).
struct StyleTTS2StyleWeights {
    float alpha = StyleTTS2Constants::defaultAlpha;
    float beta = StyleTTS2Constants::defaultBeta;

    // Throws StyleTTS2Error::invalidTensorShape("style_blend", ...) for a weight that is not a finite
    // number: it would turn every sample into one.
    void validate() const;
};

}  // namespace DuzudAdeve
