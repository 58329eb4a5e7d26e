#pragma once
// Ranges and pairs read aloud through the other rules: 1990-1995 gives nineteen ninety to nineteen ninety
// five, $5-$10 five dollars to ten dollars, mid-March mid march.
#include <optional>
#include <string>
#include <string_view>

namespace textnorm::tn::en::range {

std::optional<std::string> parse(std::string_view text);

}  // namespace textnorm::tn::en::range
