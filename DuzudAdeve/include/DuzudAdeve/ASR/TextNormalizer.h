#pragma once
// The package's face of the text normalization library: spoken-to-written normalization of recognised
// text (twenty five dollars becomes $25) and back, and the library's custom rules. Before a sentence is
// normalized, words that are both a punctuation name and an ordinary word ("the dot was small") are hidden
// where the words around them make them ordinary, and put back afterwards.
#include <cstdint>
#include <optional>
#include <string>

#include "DuzudAdeve/ASR/ASRResult.h"

namespace DuzudAdeve {

class TextNormalizer final {
public:
    static const TextNormalizer& shared();

    const bool isNativeAvailable = true;
    bool isTnAvailable() const { return true; }

    // Every text method returns its input unchanged when the library refuses the text (invalid UTF-8).
    std::string normalize(const std::string& text) const;
    std::string normalizeSentence(const std::string& text) const;
    // A maximum span of 0 means 16 tokens.
    std::string normalizeSentence(const std::string& text, std::uint32_t maxSpanTokens) const;
    std::string tnNormalize(const std::string& text) const;
    std::string tnNormalizeSentence(const std::string& text) const;
    // The result with its text normalized; an unchanged text keeps the whole result, a changed one drops
    // the performance metrics, which described the text as recognised.
    ASRResult normalize(const ASRResult& result) const;

    void addRule(const std::string& spoken, const std::string& written) const;
    bool removeRule(const std::string& spoken) const;
    void clearRules() const;
    std::int64_t ruleCount() const;
    std::optional<std::string> version() const;

private:
    TextNormalizer() = default;
};

}  // namespace DuzudAdeve
