#pragma once
// Single tokens mixing letters, digits and symbols read aloud: R&D gives R and D, #1 hash one.
#include <optional>
#include <string>
#include <string_view>

namespace textnorm::tn::en::word {

std::optional<std::string> parse(std::string_view text);

}  // namespace textnorm::tn::en::word
