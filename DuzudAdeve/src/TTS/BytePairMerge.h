#pragma once
#include <string>
#include <unordered_map>
#include <vector>

namespace DuzudAdeve {

// Byte-pair merging of one word's symbols: while two neighbours form a ranked pair (key "left right"),
// the pair of lowest rank is joined, the leftmost one on ties, one occurrence per pass.
std::vector<std::string> mergeBytePairs(std::vector<std::string> symbols,
                                        const std::unordered_map<std::string, int>& ranks);

}  // namespace DuzudAdeve
