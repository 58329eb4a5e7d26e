#pragma once
#include <string>
#include <string_view>
#include <unordered_set>

namespace DuzudAdeve::EnglishInitialisms {

// Tokens always read letter by letter.
const std::unordered_set<std::string>& letterNameOverrides();
// Two to five ASCII capital letters.
bool isCandidate(std::string_view token);

}  // namespace DuzudAdeve::EnglishInitialisms
