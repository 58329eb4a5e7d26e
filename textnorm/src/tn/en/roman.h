#pragma once
// A roman numeral after a word read aloud: Chapter IV gives Chapter four, Volume XIV Volume fourteenth.
#include <optional>
#include <string>
#include <string_view>

namespace textnorm::tn::en::roman {

std::optional<std::string> parse(std::string_view text);

}  // namespace textnorm::tn::en::roman
