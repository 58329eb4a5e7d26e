#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DuzudAdeve/TTS/KokoroAneLexicon.h"
#include "platform/foundation/Regex.h"

// The rules that turn French text into the French Kokoro voice's phoneme string (espeak-style IPA with
// stress marks). Pure and stateless; the tables are built once. Phoneme strings are handled as scalars,
// written text as user-perceived characters.
namespace DuzudAdeve::FrenchPhonology {

struct Token {
    std::string text;
    bool isWord = false;
    bool spaceBefore = false;
    bool operator==(const Token&) const = default;
};

enum class Stress { primary, secondary, none };

// A found pronunciation: a lexicon entry in the voice's phones, or general IPA (a citation form or a
// fallback answer) whose leading "ʼ" marks an aspirated h.
struct Pronunciation {
    enum class Kind { lexicon, ipa };
    Kind kind = Kind::ipa;
    std::string phonemes;
    bool hAspire = false;  // lexicon entries only
    bool operator==(const Pronunciation&) const = default;
};

struct JoinEntry {
    bool isWord = false;
    std::string text;
    bool spaceBefore = false;
};

using Lookup = std::function<std::optional<Pronunciation>(const std::string& word)>;
using IsLexiconEntry = std::function<bool(const std::string& word)>;

// The whole pipeline; a word no source knows contributes nothing.
std::string phonemize(std::string_view text, const IsLexiconEntry& isLexiconEntry, const Lookup& lookup);
// The same in two steps, for a caller that reads one text more than once: the normalised text cut into
// tokens (with their lower-cased texts), then the words read. Without `assemble` only the lookups happen,
// in the same order, and nothing is returned.
struct Prepared {
    std::vector<Token> tokens;
    std::vector<std::string> lowers;
};
Prepared prepare(std::string_view text);
std::string phonemize(const Prepared& prepared, const IsLexiconEntry& isLexiconEntry, const Lookup& lookup,
                      bool assemble);
std::vector<Token> tokenize(std::string_view text);
std::optional<std::pair<std::size_t, std::string>> matchPhrase(const std::vector<Token>& tokens, std::size_t index);
std::string applyLiaison(std::string_view word, std::string_view phonemes);
bool startsWithVowel(std::string_view phonemes);
std::string join(const std::vector<JoinEntry>& entries);

// Words.
std::optional<Pronunciation> lookup(const std::string& word, const KokoroAneLexicon& lexicon);
std::pair<std::string, bool> wordPhonemes(const std::string& word, Stress stress, const Lookup& lookup);
std::string stripStress(std::string_view phonemes);
int lastVowelIndex(const std::u32string& scalars);
std::string addStress(std::string_view phonemes, Stress stress);
bool isSpelledAcronym(std::string_view word);
std::string spell(std::string_view word);
std::string mapToEspeak(std::string_view ipa, std::string_view word);
// Capture group 1 of every match of `pattern` in `text`; none when the pattern does not compile.
std::vector<std::string> allMatches(std::string_view text, std::string_view pattern);

}  // namespace DuzudAdeve::FrenchPhonology

// What the pipeline and the word rules share.
namespace DuzudAdeve::FrenchPhonology::detail {
std::u32string toScalars(std::string_view text);
std::string toUTF8(std::u32string_view scalars);
bool isVowel(char32_t scalar);
bool isConsonant(char32_t scalar);
bool isStressMark(char32_t scalar);
bool contains(std::string_view text, std::string_view part);

// A pattern compiled once, where it is declared; one that does not compile never matches.
struct Pattern {
    explicit Pattern(std::string_view source);
    bool contains(std::string_view text) const;
    std::vector<std::string> captures(std::string_view text) const;  // group 1 of every match that has it
    std::string replaceAll(std::string_view text, std::string_view replacement) const;
    std::optional<platform::Regex> regex;
};
}  // namespace DuzudAdeve::FrenchPhonology::detail
