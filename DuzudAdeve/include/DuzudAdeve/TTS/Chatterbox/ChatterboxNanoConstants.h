#pragma once
#include <algorithm>
#include <string_view>

#include "DuzudAdeve/ModelHub/Variants/ChatterboxNanoOutputCapacity.h"

namespace DuzudAdeve::ChatterboxNanoConstants {

// The output audio.
inline constexpr int sampleRate = 24000;
inline constexpr int samplesPerMelFrame = 480;

// The shapes the Nano models are built for.
inline constexpr int prefillLength = 512;  // conditioning rows, text tokens and the start position
inline constexpr int maxContext = 1536;    // positions of the decode cache
inline constexpr int hiddenSize = 768;
inline constexpr int layerCount = 12;
inline constexpr int kvHeads = 12;
inline constexpr int headDim = 64;  // a layer's key (or value) cache: 12 × 1536 × 64 = 1,179,648 values
inline constexpr int textVocabSize = 50276;
inline constexpr int startSpeechToken = 6561;
inline constexpr int stopSpeechToken = 6562;
inline constexpr int speechVocabSize = 6561;  // tokens 0 to 6560 reach the flow model
inline constexpr int outputVocabSize = 6563;
inline constexpr int silenceToken = 4299;
inline constexpr int silenceTokenCount = 3;  // appended after generation, reserved in the budget
inline constexpr int flowTokenBucket = 500;  // the standard capacity's
inline constexpr int melFrameBucket = 1000;
inline constexpr int hiftHarmonics = 9;
inline constexpr int maxNewTokens = 1000;

// The preset sampling values offered to callers; a synthesis always uses the values it is given.
inline constexpr float temperature = 0.8f;
inline constexpr int topK = 1000;
inline constexpr float topP = 0.95f;
inline constexpr float repetitionPenalty = 1.2f;

inline constexpr std::string_view defaultVoice = "default";

}  // namespace DuzudAdeve::ChatterboxNanoConstants

namespace DuzudAdeve {

// The capacity's flow token length: prompt, speech and silence tokens must fit in it.
constexpr int flowTokenBucket(ChatterboxNanoOutputCapacity capacity) {
    return capacity == ChatterboxNanoOutputCapacity::standard ? 500 : 1000;
}
// The capacity's mel length of the flow output and vocoder input, two frames per token.
constexpr int melFrameBucket(ChatterboxNanoOutputCapacity capacity) { return 2 * flowTokenBucket(capacity); }
// The most speech tokens one synthesis may generate for a voice of `promptTokens` prompt tokens,
// never below 0.
constexpr int generationBudget(ChatterboxNanoOutputCapacity capacity, int promptTokens) {
    return std::max(flowTokenBucket(capacity) - promptTokens - ChatterboxNanoConstants::silenceTokenCount, 0);
}

}  // namespace DuzudAdeve
