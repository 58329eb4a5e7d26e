#pragma once
// Quantities with a unit read aloud: 5 km gives five kilometers, 10x20 m2 ten by twenty square meters.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace textnorm::tn::en::measure {

struct UnitInfo {
    std::string_view singular;
    std::string_view plural;
};

// The written units and their spoken forms, built on first use and only read afterwards.
const std::unordered_map<std::string_view, UnitInfo>& units();

std::optional<std::string> parse(std::string_view text);

}  // namespace textnorm::tn::en::measure
