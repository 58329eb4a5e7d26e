/*
 * Holds the numeric limits of PocketTTS and its closed set of language packs, as compile-time
 * values. A pack travels through the code as an enumerator, and rawValue gives the text that names
 * its folder and carries its layer count. The enum, the switch in rawValue and the EnumCases list
 * have to change together when a pack is added.
 */
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

#include "DuzudAdeve/Shared/EnumCases.h"

namespace DuzudAdeve {

// The engine's fixed numbers.
struct PocketTtsConstants {
    PocketTtsConstants() = delete;
    static constexpr std::int64_t audioSampleRate = 24000;
    static constexpr std::int64_t samplesPerFrame = 1920;  // one latent through the Mimi decoder: 80 ms
    static constexpr std::int64_t latentDim = 32;
    static constexpr std::int64_t transformerDim = 1024;
    static constexpr std::int64_t vocabSize = 4001;
    static constexpr std::int64_t embeddingDim = 1024;
    static constexpr std::int64_t numLsdSteps = 8;
    static constexpr std::int64_t condPrefillMaxTokens = 256;
    static constexpr float temperature = 0.7f;
    // As a probability a logit of -4 is about 0.018, so a step ends the speech long before the end
    // is likelier than not; exactly -4.0 does not yet count.
    static constexpr float eosThreshold = -4.0f;  // a step whose end-of-speech logit exceeds this ends the speech
    static constexpr std::int64_t shortTextPadFrames = 3;
    static constexpr std::int64_t longTextExtraFrames = 1;
    static constexpr std::int64_t extraFramesAfterDetection = 2;
    static constexpr std::int64_t shortTextWordThreshold = 5;
    static constexpr std::int64_t preferredTokensPerChunk = 50;
    static constexpr std::int64_t maxTokensPerChunk = 512;
    static constexpr std::int64_t kvCacheMaxLen = 512;
    static constexpr std::string_view defaultVoice = "alba";
    // 125 frames of 1920 samples are 240,000 samples, ten seconds at 24 kHz; PocketTtsVoiceCloner
    // repeats these figures as its own constants.
    static constexpr std::int64_t voicePromptLength = 125;
    static constexpr std::string_view defaultModelsSubdirectory = "Models";
};

// The published language packs; French exists only with 24 layers.
enum class PocketTtsLanguage {
    english,
    french24L,
    german,
    german24L,
    italian,
    italian24L,
    portuguese,
    portuguese24L,
    spanish,
    spanish24L,
};

// The spelling matters beyond display: changing a string moves the pack's repository folder, and
// its "_24l" ending decides the layer count.
constexpr std::string_view rawValue(PocketTtsLanguage language) {
    switch (language) {
        case PocketTtsLanguage::english: return "english";
        case PocketTtsLanguage::french24L: return "french_24l";
        case PocketTtsLanguage::german: return "german";
        case PocketTtsLanguage::german24L: return "german_24l";
        case PocketTtsLanguage::italian: return "italian";
        case PocketTtsLanguage::italian24L: return "italian_24l";
        case PocketTtsLanguage::portuguese: return "portuguese";
        case PocketTtsLanguage::portuguese24L: return "portuguese_24l";
        case PocketTtsLanguage::spanish: return "spanish";
        case PocketTtsLanguage::spanish24L: return "spanish_24l";
    }
    // Reached only by a value cast from outside the enumerators, which yields an empty view.
    return {};
}

template <>
struct EnumCases<PocketTtsLanguage> {
    // The array's size is deduced, so a pack left out here still compiles and is merely absent
    // from the list.
    static constexpr std::array values = {
        PocketTtsLanguage::english,    PocketTtsLanguage::french24L,     PocketTtsLanguage::german,
        PocketTtsLanguage::german24L,  PocketTtsLanguage::italian,       PocketTtsLanguage::italian24L,
        PocketTtsLanguage::portuguese, PocketTtsLanguage::portuguese24L, PocketTtsLanguage::spanish,
        PocketTtsLanguage::spanish24L};
};

// The pack's folder in the model repository: "v2.1/<raw value>".
std::string repoSubdirectory(PocketTtsLanguage language);
// 24 for the packs whose raw value ends in "_24l", 6 for the others.
int transformerLayers(PocketTtsLanguage language);

}  // namespace DuzudAdeve
