#pragma once
// The text of CTC token ids, below the recognisers: the CTC family, the generic tokenizer and the
// families that decode with CTC read it alike.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace DuzudAdeve {

using CtcVocabulary = std::unordered_map<int, std::string>;

// U+2581: a piece that begins with it starts a word, and it stands for the space before the word.
inline constexpr std::string_view ctcWordMark = "\u2581";

// The pieces of the ids joined, each U+2581 made a space, spaces and tabs trimmed at both ends; ids
// without a piece are skipped.
std::string decodeCtcTokenIds(const std::vector<int>& ids, const CtcVocabulary& vocabulary);

}  // namespace DuzudAdeve
