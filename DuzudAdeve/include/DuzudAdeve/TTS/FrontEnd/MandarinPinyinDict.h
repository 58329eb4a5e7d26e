#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

// Hash for maps keyed by text that are searched with views, so a lookup builds no string.
struct MandarinTextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

namespace MandarinPinyinNormalizer {

// One Mandarin syllable: letters without tone marks (ü written v), tone 1 to 4 or 5 for the neutral
// tone, and whether it carries the r suffix.
struct Syllable {
    std::string base;
    int tone = 5;
    bool erhua = false;
    bool operator==(const Syllable&) const = default;
};

}  // namespace MandarinPinyinNormalizer

// The single-character and phrase readings of Mandarin, in tone-marked pinyin.
class MandarinPinyinDict {
public:
    using Phrases = std::unordered_map<std::string, std::vector<std::string>, MandarinTextHash, std::equal_to<>>;
    using Singles = std::unordered_map<std::uint32_t, std::vector<std::string>>;

    class LoadError : public platform::LocalizedError {
    public:
        static LoadError truncated(const std::string& field);
        const std::string& field() const { return field_; }

    private:
        explicit LoadError(const std::string& field);
        std::string field_;
    };

    // The files pinyin_single.bin and pinyin_phrases.bin; a damaged one throws LoadError and keeps nothing.
    static Singles parseSingles(std::string_view bytes);
    static Phrases parsePhrases(std::string_view bytes);
    // Reads and parses the singles, then the phrases; the first failure (the platform's file error or
    // LoadError) is passed on.
    static MandarinPinyinDict load(const std::filesystem::path& singlesFile, const std::filesystem::path& phrasesFile);

    MandarinPinyinDict(Phrases phrases, Singles singles);

    const Phrases& phrases() const { return phrases_; }
    const Singles& singles() const { return singles_; }
    // The longest phrase in characters, at least 1.
    std::size_t maxPhraseCharCount() const { return maxPhraseCharCount_; }

private:
    Phrases phrases_;
    Singles singles_;
    std::size_t maxPhraseCharCount_ = 1;
};

}  // namespace DuzudAdeve
