#pragma once
#include <array>
#include <cstdint>

namespace DuzudAdeve::LuxTtsConstants {

inline constexpr int melSampleRate = 24000;     // the prompt and the mel extractor
inline constexpr int outputSampleRate = 48000;  // the synthesized audio
inline constexpr int nFFT = 1024;
inline constexpr int hopLength = 256;
inline constexpr int nMels = 100;
inline constexpr float logMelFloor = 1e-7f;
// Prompt features are multiplied by it on the way in, generated ones divided on the way out.
inline constexpr float featScale = 0.1f;
inline constexpr int maxTokens = 256;   // text encoder positions, one always left for the pad slot
inline constexpr int maxFrames = 1024;  // decoder frames: prompt plus generated
inline constexpr int featDim = 100;
inline constexpr int numSteps = 4;
inline constexpr double tShift = 0.5;
inline constexpr float guidanceScale = 3.0f;
inline constexpr float defaultSpeed = 1.0f;
inline constexpr float targetRms = 0.1f;
inline constexpr double maxPromptSeconds = 5.0;
inline constexpr std::array<int, 2> vocoderBuckets{282, 555};
inline constexpr int hop48k = 512;  // output samples per feature frame
inline constexpr std::uint64_t defaultSeed = 42;

}  // namespace DuzudAdeve::LuxTtsConstants
