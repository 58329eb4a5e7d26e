/*
 * Declares the data passed between the steps of the Spanish rules. Text becomes Tokens, then Items
 * with a stress level; a word becomes Segments, grouped into Syllables that hold indices into the
 * segment vector, so its order and size must not change afterwards. syllabify must run before
 * stressedSyllable and nucleus.
 */
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DuzudAdeve/TTS/FrontEnd/SpanishG2P.h"

// The rules behind SpanishG2P::phonemize, reached by its tests.
namespace DuzudAdeve::SpanishG2P {

enum class Stress { primary, secondary, none };

struct Token {
    std::string text;
    bool isWord = false;
    bool operator==(const Token&) const = default;
};

enum class ItemKind { word, acronym, punctuation };

// Words and acronyms carry lower-case text; punctuation keeps its token's text.
struct Item {
    ItemKind kind = ItemKind::word;
    std::string text;
    Stress stress = Stress::primary;
};

std::vector<Token> tokenize(std::string_view text);
bool isAcronym(std::string_view word);
std::string spell(std::string_view word);
std::string applyAllophones(std::string_view phones, std::optional<char32_t> previous, bool firstPhoneOnly);
std::string join(const std::vector<std::pair<bool, std::string>>& entries);
std::string stripStress(std::string_view phones);

// One word by rule alone, with its stress marks and before the allophones.
enum class SegmentKind { consonant, vowel, glide };

struct Segment {
    // Empty for a silent h inside a word, which still parts the vowels around it.
    std::string phone;
    SegmentKind kind = SegmentKind::consonant;
    bool accented = false;
};

struct Syllable {
    std::vector<std::size_t> onset;
    std::vector<std::size_t> nucleus;
    std::vector<std::size_t> coda;
};

std::string phonemizeWord(std::string_view word, Stress stress);
std::string foldForeign(std::string_view word);
std::vector<Segment> segment(const std::vector<std::string>& letters);
// Changes the kind of some glides to vowel; the result is empty when the segments hold no vowel or
// glide.
std::optional<std::vector<Syllable>> syllabify(std::vector<Segment>& segments);
std::size_t stressedSyllable(std::string_view word, const std::vector<Segment>& segments,
                             const std::vector<Syllable>& syllables);
std::pair<std::string, std::string> nucleus(const Syllable& syllable, const std::vector<Segment>& segments);

bool isVowelLetter(std::string_view character);

}  // namespace DuzudAdeve::SpanishG2P
