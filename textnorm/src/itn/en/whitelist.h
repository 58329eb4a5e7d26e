#pragma once
// Fixed spoken expressions rewritten: doctor gives dr., s and p five hundred gives S&P 500.
#include <optional>
#include <string>
#include <string_view>

namespace textnorm::itn::en::whitelist {

std::optional<std::string> parse(std::string_view text);
// True when the trimmed, lower-cased text is exactly one of the table's spoken forms.
bool is_whole_spoken_form(std::string_view text);

}  // namespace textnorm::itn::en::whitelist
