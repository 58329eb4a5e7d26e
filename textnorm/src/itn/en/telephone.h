#pragma once
// Spoken digit strings written as codes: telephone numbers (five five five one two three four gives
// 555-1234), dotted addresses, social security numbers and letter-number codes (r t x thirty eighty gives
// RTX 3080).
#include <optional>
#include <string>
#include <string_view>

namespace textnorm::itn::en::telephone {

std::optional<std::string> parse(std::string_view text);
std::optional<std::string> parse_phone_number(std::string_view lower_trimmed);
std::optional<std::string> parse_digit_sequence_with_double(std::string_view text);
std::optional<char> word_to_digit(std::string_view word);
bool is_teen_word(std::string_view word);
bool is_tens_word(std::string_view word);
bool should_uppercase_abbrev(std::string_view letters);

}  // namespace textnorm::itn::en::telephone
