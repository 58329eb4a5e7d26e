/*
 * Classifies a word purely by its two neighbours; the word itself is never looked up. The tagger
 * finds where the word ends, fetches the lowered neighbours within the sentence, and tries its
 * rules in order until one matches. It works on bytes and keeps no state.
 */
#include "platform/language/LexicalClassTagger.h"

#include <array>
#include <string>

namespace platform {

namespace {

// Letters (any non-ASCII character counts as one), digits and apostrophes.
bool isWordByte(char c) {
    // Where plain char is signed, bytes from 0x80 up would be negative and fail the comparison,
    // splitting words at every non-ASCII letter.
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x80 || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || c == '\'';
}

bool endsSentence(char c) { return c == '.' || c == '!' || c == '?'; }

std::string lowered(std::string_view word) {
    std::string out(word);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

template <std::size_t N>
bool among(const std::array<std::string_view, N>& words, std::string_view w) {
    for (std::string_view x : words)
        if (x == w) return true;
    return false;
}

// Entries must be lower case, as neighbours arrive lowered. The size must equal the number of
// entries: a spare slot would be an empty view and match the empty string that means "no
// neighbour".
constexpr std::array<std::string_view, 24> kDeterminers = {
    "a",    "an",    "the",  "this", "that", "these", "those", "my",      "your", "his",   "her",  "its",
    "our",  "their", "each", "every", "any", "some",  "no",    "another", "per",  "which", "what", "whose"};
// "to", modals and auxiliaries, and subject pronouns.
constexpr std::array<std::string_view, 26> kVerbOpeners = {
    "to",    "will",  "would", "can",    "could", "shall", "should", "may", "might", "must", "do", "does", "did",
    "don't", "doesn't", "didn't", "can't", "won't", "let's", "please", "i", "you",   "we",   "they", "he", "she"};

// The word before `start` within its sentence, or empty.
std::string previousWord(std::string_view text, std::size_t start) {
    std::size_t i = start;
    while (i > 0 && !isWordByte(text[i - 1])) {
        // In "the end! period", the walk back from "period" passes the blank, meets "!" and
        // returns empty, so "end" is not seen. Commas and blanks are stepped over.
        if (endsSentence(text[i - 1])) return {};
        --i;
    }
    std::size_t begin = i;
    while (begin > 0 && isWordByte(text[begin - 1])) --begin;
    return lowered(text.substr(begin, i - begin));
}

// The word after `end` within its sentence, or empty.
std::string nextWord(std::string_view text, std::size_t end) {
    std::size_t i = end;
    while (i < text.size() && !isWordByte(text[i])) {
        if (endsSentence(text[i])) return {};
        ++i;
    }
    std::size_t stop = i;
    while (stop < text.size() && isWordByte(text[stop])) ++stop;
    return lowered(text.substr(i, stop - i));
}

}  // namespace

std::optional<LexicalClass> LexicalClassTagger::lexicalClass(std::string_view text, std::size_t byteOffset) {
    if (byteOffset >= text.size() || !isWordByte(text[byteOffset])) return std::nullopt;
    // A word byte just before the offset means it points into the middle of a word.
    if (byteOffset > 0 && isWordByte(text[byteOffset - 1])) return std::nullopt;
    std::size_t end = byteOffset;
    while (end < text.size() && isWordByte(text[end])) ++end;
    const std::string p = previousWord(text, byteOffset);
    const std::string n = nextWord(text, end);
    if (among(kDeterminers, p)) return LexicalClass::noun;
    // This comes before the "of" rule, so a word between "to" and "of" is a verb.
    if (among(kVerbOpeners, p)) return LexicalClass::verb;
    if (n == "of") return LexicalClass::noun;
    // Only a word that opens its sentence gets here with an empty neighbour: "Dot the line" gives
    // a verb, while in "hello dot the line" the word before is "hello" and the answer is other.
    if (p.empty() && among(kDeterminers, n)) return LexicalClass::verb;
    return LexicalClass::other;
}

}  // namespace platform
