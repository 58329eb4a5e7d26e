#pragma once
// Telephone numbers read digit by digit in their groups, and hyphenated vanity numbers.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace textnorm::tn::en::telephone {

std::optional<std::string> parse(std::string_view text);
// The digit groups between the separators (blank, brackets, hyphen, point); other characters are skipped.
std::vector<std::string> split_phone_groups(std::string_view text);
// One digit word per ASCII digit of the group; other characters are skipped.
std::string spell_digit_group(std::string_view group);

}  // namespace textnorm::tn::en::telephone
