#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "DuzudAdeve/ASR/Tokenizer.h"

namespace DuzudAdeve {

struct NemotronMultilingualDecoded {
    std::string text;
    // The language of the first language-tag token, without its angle brackets.
    std::optional<std::string> detectedLanguage;
};

// The multilingual vocabulary: word pieces plus one tag token per language ("<de>"), which never
// reaches the text but names the language spoken. Immutable: shared by every user of one model set.
class NemotronMultilingualTokenizer final {
public:
    // Throws the base tokenizer's errors when tokenizer.json cannot be read or parsed.
    NemotronMultilingualTokenizer(const std::filesystem::path& vocabPath, std::set<std::int64_t> langTagTokenIds);

    // Tags out (the first one names the language), pieces joined, "▁" made a space, the ends trimmed
    // (line breaks kept), runs of spaces made one.
    NemotronMultilingualDecoded decode(const std::vector<std::int64_t>& ids) const;
    std::optional<std::string> rawToken(std::int64_t id) const;
    // The tag id whose piece is exactly "<code>", among the tag ids only.
    std::optional<std::int64_t> langTagTokenId(const std::string& language) const;
    const std::set<std::int64_t>& langTagTokenIds() const { return langTagTokenIds_; }

    // "<de>" → "de"; anything not enclosed in one pair of angle brackets comes back as it is.
    static std::string stripAngleBrackets(const std::string& piece);

private:
    Tokenizer base_;
    std::set<std::int64_t> langTagTokenIds_;
};

}  // namespace DuzudAdeve
