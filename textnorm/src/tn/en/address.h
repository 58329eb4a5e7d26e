#pragma once
// United States street addresses read aloud: 123 N 5th Ave gives one twenty three North fifth Avenue.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace textnorm::tn::en::address {

using Table = std::unordered_map<std::string_view, std::string_view>;

// Built on first use and only read afterwards.
const Table& directional();  // keys as written: "N", "NE"
const Table& suffix();       // keys lower case: "st", "ave"
const Table& state();        // postal abbreviations: "IL"

std::optional<std::string> parse(std::string_view text);
// Read like a year with every "oh" said as "zero": 305 three zero five, 1600 sixteen hundred.
std::string read_house_number(std::uint32_t n);

}  // namespace textnorm::tn::en::address
