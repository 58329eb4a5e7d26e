#pragma once
#include "DuzudAdeve/ModelHub/Variants/InflectConstants.h"

namespace DuzudAdeve::InflectConstants {

inline constexpr int sampleRate = 24000;
inline constexpr int hopLength = 256;       // output samples per synthesizer frame
inline constexpr int encoderTokens = 512;   // the encoder's fixed token input
inline constexpr int maxFrames = frameBuckets.back();
inline constexpr int maxPhonemeChunkChars = 240;
inline constexpr float defaultNoiseScale = 0.667f;
inline constexpr float defaultSpeed = 1.0f;
inline constexpr double edgeFadeMs = 5.0;   // 120 samples at 24 kHz
inline constexpr int edgeFadeSamples = 120;

}  // namespace DuzudAdeve::InflectConstants
