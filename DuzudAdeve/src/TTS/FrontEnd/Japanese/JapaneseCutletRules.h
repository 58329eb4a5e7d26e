#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "DuzudAdeve/TTS/FrontEnd/JapaneseCutlet.h"

namespace DuzudAdeve {
class JapaneseTokenizer;
}

// The kana rules behind JapaneseG2P: normalisation, merging by the word list, kana to phonemes with the
// context rules of small kana, the long-vowel mark, the sokuon, the moraic n and the iteration marks, and
// the spacing of words and punctuation. Pure functions over tables built once.
namespace DuzudAdeve::JapaneseCutlet {

// Category indices of the dictionary's char.bin the rules fix.
inline constexpr std::int64_t symbolType = 3;
inline constexpr std::int64_t readingType = 6;
inline constexpr std::int64_t katakanaType = 7;

struct Word {
    std::string surface;
    std::string hira;
    std::int64_t charType = readingType;
};

struct Token {
    std::string surface;  // phonemes of one merged word
    bool space = false;
    bool operator==(const Token&) const = default;
};

// The word list of merged spellings, with its longest entry in bytes so that merging never tries a
// concatenation longer than any entry.
struct WordList {
    explicit WordList(std::unordered_set<std::string> words = {});
    bool contains(const std::string& word) const { return words.contains(word); }
    std::unordered_set<std::string> words;
    std::size_t longest = 0;
};

std::string phonemize(std::string_view text, const JapaneseTokenizer& tokenizer, const WordList& words);
std::string normalize(std::string_view text);
std::string katakanaToHiragana(std::string_view text);
bool isDecimalDigit(std::string_view character);

// The phoneme string of one kana table key; none when the table has no entry.
std::optional<std::string_view> kanaTableValue(std::string_view key);
std::size_t kanaTableSize();

std::optional<std::string> addDakuten(std::string_view kana);
std::string singleMapping(std::optional<std::string_view> previous, std::string_view current,
                          std::optional<std::string_view> next);
std::string romajiWord(const Word& word);
std::vector<Token> romajiTokens(const std::vector<Word>& words, const WordList& dictionaryWords);
std::string removingSpacesAroundGlottalStop(std::string_view text);

}  // namespace DuzudAdeve::JapaneseCutlet
