#pragma once
// Spoken quantities with a unit written with the unit's symbol: five kilometers gives 5 km, sixty miles per
// hour 60 mph.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace textnorm::itn::en::measure {

std::optional<std::string> parse(std::string_view text);
// (number with its sign, unit symbol)
std::optional<std::pair<std::string, std::string>> parse_number_and_unit(std::string_view lower_text);
std::optional<std::string> get_unit_symbol(std::string_view words);
std::vector<std::pair<std::string_view, std::string_view>> get_unit_mappings();

}  // namespace textnorm::itn::en::measure
