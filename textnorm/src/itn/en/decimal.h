#pragma once
// Spoken decimals (three point one four gives 3.14) and numbers before a scale word (two billion gives
// 2 billion).
#include <optional>
#include <string>
#include <string_view>

namespace textnorm::itn::en::decimal {

std::optional<std::string> parse(std::string_view text);
std::optional<std::string> parse_point_decimal(std::string_view lower_text);

}  // namespace textnorm::itn::en::decimal
