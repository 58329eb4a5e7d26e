#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "DuzudAdeve/TTS/FrontEnd/MandarinPinyinDict.h"

namespace DuzudAdeve {

// A user's pronunciations of Mandarin words, in pinyin with tone digits or in the voices' bopomofo
// alphabet. Every failure is KokoroAneError::inputProcessingFailed naming the word or line at fault.
class MandarinCustomLexicon {
public:
    struct Token {
        enum class Kind { syllable, bopomofo };
        Kind kind = Kind::syllable;
        MandarinPinyinNormalizer::Syllable syllable;  // for syllable
        std::string bopomofo;                         // for bopomofo, without its "@"
        static Token makeSyllable(MandarinPinyinNormalizer::Syllable syllable) { return {Kind::syllable, std::move(syllable), {}}; }
        static Token makeBopomofo(std::string text) { return {Kind::bopomofo, {}, std::move(text)}; }
        bool operator==(const Token&) const = default;
    };
    using Entries = std::unordered_map<std::string, std::vector<Token>, MandarinTextHash, std::equal_to<>>;
    using TokenTexts = std::unordered_map<std::string, std::vector<std::string>>;

    struct Match {
        std::size_t length = 0;  // characters
        const std::vector<Token>* tokens = nullptr;
    };

    static const MandarinCustomLexicon& empty();
    // One word a line: the word, then its tokens ("zhong4", "@ㄕ十2"); blank lines and lines starting
    // with "#" are skipped but counted.
    static MandarinCustomLexicon parse(std::string_view text);
    static MandarinCustomLexicon load(const std::filesystem::path& file);

    MandarinCustomLexicon() = default;
    explicit MandarinCustomLexicon(Entries entries);
    // Parses every token text (throws on the first bad one).
    explicit MandarinCustomLexicon(const TokenTexts& entries);

    // The words of both; the argument's tokens win for a word in both.
    MandarinCustomLexicon merged(const MandarinCustomLexicon& other) const;
    // The longest word starting at `from` in a list of characters.
    std::optional<Match> longestMatch(const std::vector<std::string_view>& chars, std::size_t from) const;

    const Entries& entries() const { return entries_; }
    std::size_t count() const { return entries_.size(); }
    bool isEmpty() const { return entries_.empty(); }
    std::size_t maxKeyCharCount() const { return maxKeyCharCount_; }
    bool operator==(const MandarinCustomLexicon&) const = default;

private:
    Entries entries_;
    std::size_t maxKeyCharCount_ = 0;
};

}  // namespace DuzudAdeve
