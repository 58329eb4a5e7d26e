#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::text {

// Unicode character properties, in one place so every phonemizer reads a character the same way.
// A "character" below is one user-perceived character (a grapheme cluster) in UTF-8; its properties are
// those of its first scalar. Invalid UTF-8 reads as U+FFFD.

// The scalars of a text, and one scalar written as UTF-8.
std::vector<char32_t> scalars(std::string_view utf8);
std::string utf8(char32_t scalar);
// The first scalar of a character; U+FFFD for an empty or invalid one.
char32_t firstScalar(std::string_view character);

bool isAlphabetic(char32_t scalar);
bool isNumeric(char32_t scalar);  // any numeric type: digits of every script, fractions, other numerals
bool isWhiteSpace(char32_t scalar);
bool isDiacritic(char32_t scalar);
bool isEmoji(char32_t scalar);
bool isEmojiPresentation(char32_t scalar);
bool isUppercase(char32_t scalar);
bool isLowercase(char32_t scalar);
// The value of a decimal digit of any script (0 to 9); none for every other scalar.
std::optional<int> decimalDigitValue(char32_t scalar);

// The same tests on a character (its first scalar).
bool isLetterCharacter(std::string_view character);
bool isNumberCharacter(std::string_view character);
bool isWhiteSpaceCharacter(std::string_view character);
// True when any scalar of the character is an emoji or has emoji presentation.
bool isEmojiCharacter(std::string_view character);
// True when the text has any number character.
bool containsNumber(std::string_view utf8);

std::string nfkc(std::string_view utf8);
std::string nfd(std::string_view utf8);
std::string nfkd(std::string_view utf8);

// A whole number in English words, the same whatever the user's locale: 21 gives "twenty-one",
// 123 "one hundred twenty-three", -5 "minus five". Empty when the number formatter is unavailable.
std::string spellOut(std::int64_t value);

}  // namespace platform::text
