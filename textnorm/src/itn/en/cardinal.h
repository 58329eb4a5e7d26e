#pragma once
// Spoken English number words read as integers, and the cardinal rule that writes a whole text's number
// in digits. Every spoken-to-written rule reads its numbers through words_to_number and relies on its
// none meaning "these words are no number".
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "textnorm/src/int128.h"

namespace textnorm::itn::en::cardinal {

using int128::i128;

std::optional<i128> words_to_number(std::string_view text);
// The same contract; word groups without a scale word are read one after another (three forty five: 345).
std::optional<i128> words_to_number_aviation(std::string_view text);
// Lower-case words with "a" and "and" already dropped.
std::optional<i128> grammatical_words_to_number(std::span<const std::string_view> words);
std::optional<char> single_digit_char(std::string_view word);

using Reader = std::optional<i128> (*)(std::string_view);
std::optional<std::string> parse_with_reading(std::string_view text, Reader reader);

// A span of many words that all belong to one number: a run of digit words as its digits (leading zeros
// kept), or a number said in full ("two hundred and fifty four", "minus twenty five thousand thirty seven")
// as its value; none for anything else.
std::optional<std::string> parse_long(std::string_view text);

// Values of the exact lower-case word in the three tables, or none.
std::optional<int> ones_value(std::string_view word);
std::optional<int> tens_value(std::string_view word);
std::optional<i128> scale_value(std::string_view word);
// Any word of the three tables, or a digit word; used to turn a span away from its edges cheaply.
bool is_number_word(std::string_view lower_word);

// words_to_number narrowed to the signed 64-bit values the written forms use; none beyond them.
std::optional<std::int64_t> read_i64(std::string_view text);

// The first and the last run of non-white-space text; empty for a blank text. Rules look at a span's edges
// before anything else, so that a span of another kind costs no allocation.
std::string_view first_word(std::string_view text);
std::string_view last_word(std::string_view text);

// The words joined with single blanks.
std::string join(std::span<const std::string_view> words);

}  // namespace textnorm::itn::en::cardinal
