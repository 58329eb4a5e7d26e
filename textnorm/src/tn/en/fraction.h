#pragma once
// Simple and mixed fractions read aloud: 3/4 gives three quarters, 2 1/2 two and a half.
#include <optional>
#include <string>
#include <string_view>

namespace textnorm::tn::en::fraction {

std::optional<std::string> parse(std::string_view text);
// `mixed`: the fraction follows a whole number, where one half reads "a half".
std::optional<std::string> parse_simple(std::string_view text, bool mixed);

}  // namespace textnorm::tn::en::fraction
