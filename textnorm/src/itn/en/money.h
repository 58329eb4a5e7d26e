#pragma once
// Spoken amounts of money written: five dollars and fifty cents gives $5.50, five million won ₩5 million.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace textnorm::itn::en::money {

std::optional<std::string> parse(std::string_view text);
std::optional<std::int64_t> parse_money_number(std::string_view lower_words);
std::optional<std::string> parse_decimal_digits(std::string_view lower_words);

}  // namespace textnorm::itn::en::money
