#pragma once
#include <string>
#include <string_view>

namespace DuzudAdeve::EnglishTextNormalizer {

// English text with its digits in words, as the synthesizers read it: the grammar normaliser's result when
// it changes the text, else the rules of normalize().
std::string normalizeForFrontend(std::string_view text);
// The rules alone, in order: clock times with a.m./p.m., decades, decimals, ordinals, numbers with
// leading zeros, years and the remaining numbers.
std::string normalize(std::string_view text);

}  // namespace DuzudAdeve::EnglishTextNormalizer
