#pragma once
// Numbers with a decimal point or a scale (3.14, 1.5 million, 3 K) read aloud.
#include <optional>
#include <string>
#include <string_view>

namespace textnorm::tn::en::decimal {

std::optional<std::string> parse(std::string_view text);

}  // namespace textnorm::tn::en::decimal
