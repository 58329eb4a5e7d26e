#pragma once
// Spelled letters before a number (b two gives b2) and a number before a punctuation mark (five! gives 5!).
#include <optional>
#include <string>
#include <string_view>

namespace textnorm::itn::en::word {

std::optional<std::string> parse(std::string_view text);

}  // namespace textnorm::itn::en::word
