#pragma once
// Written amounts of money read aloud: $5.50 gives five dollars fifty cents.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace textnorm::tn::en::money {

std::optional<std::string> parse(std::string_view text);
// Whole amounts with "and" before a last group below one hundred (1050 reads one thousand and fifty).
std::string amount_words(std::int64_t n);

}  // namespace textnorm::tn::en::money
