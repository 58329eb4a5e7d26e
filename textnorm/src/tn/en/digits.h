#pragma once
// The ten digit words and the character filters the English rules apply before reading a number.
#include <string>
#include <string_view>

namespace textnorm::tn::en {

// "zero" to "nine" for an ASCII digit; empty for any other character.
std::string_view digit_word(char c);

// One digit word per ASCII digit, joined by single blanks; every other character is skipped.
std::string spell_digits(std::string_view text);

// The text without its commas (1,234 reads as 1234).
std::string remove_commas(std::string_view text);

// Only the ASCII digits of the text, in order.
std::string extract_digits(std::string_view text);

}  // namespace textnorm::tn::en
