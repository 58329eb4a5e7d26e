#pragma once
// Spoken names of punctuation marks, as the whole text: question mark gives ?.
#include <optional>
#include <string>
#include <string_view>

namespace textnorm::itn::en::punctuation {

std::optional<std::string> parse(std::string_view text);

}  // namespace textnorm::itn::en::punctuation
