#pragma once
// Spoken English ordinals written in digits with their suffix: twenty first gives 21st.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace textnorm::itn::en::ordinal {

std::optional<std::string> parse(std::string_view text);
// Value of an ordinal word of the three tables, or none.
std::optional<std::int64_t> ordinal_word_value(std::string_view lower_word);
// "st", "nd", "rd" or "th" for the value.
std::string_view suffix(std::int64_t value);

}  // namespace textnorm::itn::en::ordinal
