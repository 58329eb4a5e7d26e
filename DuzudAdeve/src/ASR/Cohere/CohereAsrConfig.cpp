/*
 * Turns a language into what the decoder is prompted with, and supplies the error values and mel
 * settings that go with it. One table holds the code, English name and token id of a language; the
 * lookups read it, and the prompt builder sets the id into a fixed token sequence. The error
 * factories join a kind, a fixed prefix and the caller's detail, and return the error, so throwing
 * is left to the caller. The mel settings are checked separately, and that check throws one of
 * these errors at the first bad field.
 */
#include "DuzudAdeve/ASR/Cohere/CohereAsrConfig.h"

#include <cmath>
#include <string>

#include "DuzudAdeve/ASR/Cohere/CohereAsrError.h"
#include "DuzudAdeve/ASR/Cohere/CohereMelConfig.h"

namespace DuzudAdeve {

namespace {

// The views point at string literals, so they stay valid after the temporary row they were read
// from is gone.
struct LanguageRow {
    std::string_view code;
    std::string_view englishName;
    int tokenId;
};

LanguageRow row(CohereAsrConfig::Language language) {
    using L = CohereAsrConfig::Language;
    switch (language) {
        case L::english: return {"en", "English", 62};
        case L::french: return {"fr", "French", 69};
        case L::german: return {"de", "German", 76};
        case L::spanish: return {"es", "Spanish", 169};
        case L::italian: return {"it", "Italian", 97};
        case L::portuguese: return {"pt", "Portuguese", 149};
        case L::dutch: return {"nl", "Dutch", 60};
        case L::polish: return {"pl", "Polish", 148};
        case L::greek: return {"el", "Greek", 77};
        case L::arabic: return {"ar", "Arabic", 28};
        case L::japanese: return {"ja", "Japanese", 98};
        case L::chinese: return {"zh", "Chinese", 50};
        case L::vietnamese: return {"vi", "Vietnamese", 194};
        case L::korean: return {"ko", "Korean", 110};
    }
    // Reached only by a value outside the enumerators, such as a cast integer, which is then
    // treated as English.
    return {"en", "English", 62};
}

}  // namespace

std::string_view rawValue(CohereAsrConfig::Language language) { return row(language).code; }

std::string_view CohereAsrConfig::englishName(Language language) { return row(language).englishName; }

int CohereAsrConfig::tokenId(Language language) { return row(language).tokenId; }

// Order matters, because the decoder loop feeds element i at position i. The language id fills two
// neighbouring slots: English gives 62 at indices 4 and 5, French gives 69 at both.
std::array<int, CohereAsrConfig::promptLength> CohereAsrConfig::promptSequence(Language language) {
    using T = SpecialTokens;
    const int id = tokenId(language);
    return {T::wordBoundary, T::startOfContext, T::startToken, T::emoUndefined, id, id,
            T::pnc,          T::noitn,          T::notimestamp, T::nodiarize};
}

std::optional<CohereAsrConfig::Language> CohereAsrConfig::language(std::string_view code) {
    return fromRawValue<Language>(code);
}

CohereAsrError CohereAsrError::modelNotFound(const std::string& detail) {
    return {Kind::modelNotFound, "Model not found: ", detail};
}
CohereAsrError CohereAsrError::encodingFailed(const std::string& detail) {
    return {Kind::encodingFailed, "Encoding failed: ", detail};
}
CohereAsrError CohereAsrError::decodingFailed(const std::string& detail) {
    return {Kind::decodingFailed, "Decoding failed: ", detail};
}
CohereAsrError CohereAsrError::invalidInput(const std::string& detail) {
    return {Kind::invalidInput, "Invalid input: ", detail};
}
CohereAsrError CohereAsrError::generationFailed(const std::string& detail) {
    return {Kind::generationFailed, "Generation failed: ", detail};
}

// Values shared with the rest of the recogniser are taken from CohereAsrConfig, so a change there
// reaches the mel front end as well; the others are set here alone.
CohereMelConfig CohereMelConfig::forCohereModels() {
    using Spec = CohereAsrConfig::MelSpec;
    CohereMelConfig config;
    config.sampleRate = CohereAsrConfig::sampleRate;
    config.winLength = 400;
    config.hopLength = Spec::hopLength;
    config.nMels = Spec::nMels;
    config.fMin = Spec::fMin;
    config.fMax = Spec::fMax;
    config.preemph = Spec::preemphasis;
    config.magPower = 2;
    config.logZeroGuard = 5.960464477539063e-08f;  // 2^-24
    config.cmvnEpsilon = 1e-5f;
    return config;
}

void CohereMelConfig::validate() const {
    const auto atLeastOne = [](const char* field, int value) {
        if (value < 1)
            throw CohereAsrError::invalidInput(std::string(field) + " must be at least 1, got " + std::to_string(value));
    };
    atLeastOne("sampleRate", sampleRate);
    atLeastOne("winLength", winLength);
    atLeastOne("hopLength", hopLength);
    atLeastOne("nMels", nMels);
    const std::pair<const char*, float> constants[] = {{"fMin", fMin},         {"fMax", fMax},
                                                       {"preemph", preemph},   {"magPower", magPower},
                                                       {"logZeroGuard", logZeroGuard}, {"cmvnEpsilon", cmvnEpsilon}};
    // Must come before the range check below: a comparison with NaN is false, so a NaN bound would
    // pass it. Equal bounds are accepted there.
    for (const auto& [field, value] : constants) {
        if (!std::isfinite(value)) throw CohereAsrError::invalidInput(std::string(field) + " must be finite");
    }
    if (fMin > fMax)
        throw CohereAsrError::invalidInput("fMin must not exceed fMax, got " + std::to_string(fMin) + " > " +
                                           std::to_string(fMax));
}

}  // namespace DuzudAdeve
