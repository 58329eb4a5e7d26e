#pragma once
// Spoken dates, years, decades, quarters and era years written: the fifth of may nineteen ninety gives
// 5 may 1990, nineteen nineties 1990s, first quarter of twenty twenty four Q1 2024.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace textnorm::itn::en::date {

std::optional<std::string> parse(std::string_view text);
std::optional<std::int64_t> parse_year_number(std::string_view lower_text);
std::optional<std::string_view> find_month(std::string_view lower_word);
std::optional<std::string> parse_day_of_month(std::string_view text);

}  // namespace textnorm::itn::en::date
