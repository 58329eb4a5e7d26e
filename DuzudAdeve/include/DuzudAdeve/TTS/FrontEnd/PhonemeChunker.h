#pragma once
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace DuzudAdeve::PhonemeChunker {

// , . ; : ! ? … and —
const std::unordered_set<std::string>& defaultBoundaryPunctuation();

// Pieces of at most `maxLength` characters, cut after white space or a boundary character where one falls
// in the window, else hard; trimmed, empty pieces dropped. Throws std::invalid_argument for a
// `maxLength` below 1.
std::vector<std::string> chunk(std::string_view text, int maxLength,
                               const std::unordered_set<std::string>& boundaryPunctuation);

}  // namespace DuzudAdeve::PhonemeChunker
