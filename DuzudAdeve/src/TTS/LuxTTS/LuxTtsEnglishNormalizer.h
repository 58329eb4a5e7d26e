#pragma once
// The LuxTTS engine's own English normaliser: typographic punctuation to ASCII, twenty abbreviations
// to words, numbers, money, fractions, decimals, percentages and ordinals spelled out. Pure functions
// over fixed tables and expressions compiled once.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {
class Regex;
}

namespace DuzudAdeve::LuxTtsEnglishNormalizer {

std::string normalize(const std::string& text);
std::string mapPunctuations(std::string text);
std::string normalizeNumbers(const std::string& text);

// Every match found in the unchanged text, replaced from the last to the first by what `transform`
// makes of its groups (group 0 the whole match; a group that took no part is empty).
std::string replace(const platform::Regex& expression, const std::string& text,
                    const std::function<std::string(const std::vector<std::string>&)>& transform);

std::string expandDollars(const std::string& digits);
std::string expandFraction(std::int64_t numerator, std::int64_t denominator);
std::string ordinalWords(const std::string& text);
std::string expandNumber(std::int64_t n);
std::string cardinalWords(std::int64_t n);
std::string ordinalize(const std::string& words);

}  // namespace DuzudAdeve::LuxTtsEnglishNormalizer
