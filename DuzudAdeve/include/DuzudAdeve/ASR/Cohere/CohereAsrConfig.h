#pragma once
#include <array>
#include <optional>
#include <string_view>

#include "DuzudAdeve/Shared/EnumCases.h"

namespace DuzudAdeve {

// The Cohere recogniser's fixed numbers, its special token ids and the languages it can be told to
// transcribe. Constants only: nothing here is made or changed.
struct CohereAsrConfig {
    CohereAsrConfig() = delete;

    static constexpr int sampleRate = 16000;
    static constexpr float maxAudioSeconds = 35;
    static constexpr int maxSamples = 560000;  // one encoder pass; the window of long audio
    static constexpr float chunkOverlapSeconds = 5;
    static constexpr float chunkHopSeconds = 30;
    static constexpr int vocabSize = 16384;
    static constexpr int encoderHiddenSize = 1280;
    static constexpr int decoderHiddenSize = 1024;
    static constexpr int numEncoderLayers = 48;
    static constexpr int numDecoderLayers = 8;
    static constexpr int numDecoderHeads = 8;
    static constexpr int headDim = 128;
    static constexpr int maxSeqLen = 108;  // decoder positions 0 … 107
    static constexpr int numMelBins = 128;

    // The front end the models were built for.
    struct MelSpec {
        MelSpec() = delete;
        static constexpr int nFFT = 512;
        static constexpr int hopLength = 160;
        static constexpr int nMels = 128;
        static constexpr float fMin = 0;
        static constexpr float fMax = 8000;
        static constexpr float preemphasis = 0.97f;
    };

    // Ids 4 and below are never printed, whatever the vocabulary says for them.
    struct SpecialTokens {
        SpecialTokens() = delete;
        static constexpr int unkToken = 0;
        static constexpr int noSpeechToken = 1;
        static constexpr int padToken = 2;
        static constexpr int eosToken = 3;
        static constexpr int startToken = 4;
        static constexpr int pnc = 5;
        static constexpr int startOfContext = 7;
        static constexpr int noitn = 9;
        static constexpr int notimestamp = 11;
        static constexpr int nodiarize = 13;
        static constexpr int emoUndefined = 16;
        static constexpr int wordBoundary = 13764;
    };

    enum class Language {
        english,
        french,
        german,
        spanish,
        italian,
        portuguese,
        dutch,
        polish,
        greek,
        arabic,
        japanese,
        chinese,
        vietnamese,
        korean,
    };

    static constexpr std::size_t promptLength = 10;
    // The ten-token decoder prompt that selects the language.
    static std::array<int, promptLength> promptSequence(Language language);
    static std::string_view englishName(Language language);
    static int tokenId(Language language);
    // The case whose two-letter code is exactly `code` ("en"); nothing for any other text.
    static std::optional<Language> language(std::string_view code);
};

// The two-letter code ("en").
std::string_view rawValue(CohereAsrConfig::Language language);

template <>
struct EnumCases<CohereAsrConfig::Language> {
    using L = CohereAsrConfig::Language;
    static constexpr std::array values = {L::english, L::french,   L::german,  L::spanish, L::italian,
                                          L::portuguese, L::dutch, L::polish,  L::greek,   L::arabic,
                                          L::japanese, L::chinese, L::vietnamese, L::korean};
};

}  // namespace DuzudAdeve
