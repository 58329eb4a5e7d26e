#pragma once
#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace DuzudAdeve {

// Byte-pair merging of one word's symbols: while two neighbours form a ranked pair (key "left right"),
// the pair of lowest rank is joined, the leftmost one on ties, one occurrence per pass.
std::vector<std::string> mergeBytePairs(std::vector<std::string> symbols,
                                        const std::unordered_map<std::string, int>& ranks);

// The byte-level tokenizers' printable character of each byte, as UTF-8: bytes 33 to 126, 161 to 172
// and 174 to 255 are the character of their own number, the other 68 in increasing order U+0100 on
// (so the space is U+0120 and the line feed U+010A).
const std::array<std::string, 256>& byteLevelCharacters();

// A piece's UTF-8 bytes written one character per byte, then merged.
std::vector<std::string> byteLevelSymbols(std::string_view piece, const std::unordered_map<std::string, int>& ranks);

}  // namespace DuzudAdeve
