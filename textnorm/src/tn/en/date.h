#pragma once
// Dates, decades, quarters, era years and bare years read aloud: 25/12/2024 gives the twenty fifth of
// december twenty twenty four, 1980s nineteen eighties.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace textnorm::tn::en::date {

std::optional<std::string> parse(std::string_view text);
// The spoken year: 1905 nineteen oh five, 2005 two thousand five, 2100 twenty one hundred.
std::string verbalize_year(std::uint32_t year);

std::optional<std::string_view> parse_month(std::string_view token);
std::optional<std::string_view> month_num_name(std::uint32_t n);
std::optional<std::uint32_t> parse_day(std::string_view token);
std::string_view ordinal_word(std::uint32_t n);  // 1 to 31
std::optional<std::string> parse_year_field(std::string_view field);
std::optional<std::string_view> pluralize_decade_word(std::string_view word);
std::optional<std::string> parse_word_date(std::string_view text);
std::string with_year(const std::string& month_and_day, const std::optional<std::string>& year, bool had_comma);

}  // namespace textnorm::tn::en::date
