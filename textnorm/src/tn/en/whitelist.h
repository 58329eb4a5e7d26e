#pragma once
// Fixed abbreviations and dotted initials read aloud: Dr. gives doctor, U.S.A. gives USA.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace textnorm::tn::en::whitelist {

// Written forms (compared exactly) and their spoken forms, built on first use and only read afterwards.
const std::unordered_map<std::string_view, std::string_view>& table();

std::optional<std::string> parse(std::string_view text);
std::optional<std::string> merge_initials(std::string_view text);

}  // namespace textnorm::tn::en::whitelist
