#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace DuzudAdeve {

// A pronunciation given in markup for one word of the processed text.
struct TtsPhoneticOverride {
    std::size_t wordIndex = 0;              // among the words of the processed text, from 0
    std::vector<std::string> tokens;        // the value split at spaces, trimmed
    std::vector<std::string> scalarTokens;  // every scalar of the value, untrimmed
    std::string raw;                        // the value as written
    std::string word;                       // the element's content, trimmed
    bool operator==(const TtsPhoneticOverride&) const = default;
};

struct SSMLProcessingResult {
    std::string text;
    std::vector<TtsPhoneticOverride> phoneticOverrides;  // ascending by wordIndex
};

namespace SSMLProcessor {

// Plain text for synthesis from text that may carry phoneme, sub and say-as elements (any letter case);
// every other piece of markup stays as written.
SSMLProcessingResult process(std::string_view text);

// True for a character (one grapheme) that belongs to a word, as override word indices count words:
// letters, numbers, emoji and the apostrophes of phonetic spelling.
bool isWordCharacter(std::string_view character);

}  // namespace SSMLProcessor
}  // namespace DuzudAdeve
