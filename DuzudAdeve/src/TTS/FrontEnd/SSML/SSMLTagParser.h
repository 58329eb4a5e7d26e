#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace DuzudAdeve {

struct SSMLParsedTag {
    struct Phoneme {
        std::string alphabet, ph, content;
    };
    struct Sub {
        std::string alias, content;
    };
    struct SayAs {
        std::string interpretAs;
        std::optional<std::string> format;
        std::string content;
    };
    std::variant<Phoneme, Sub, SayAs> type;
    std::size_t begin = 0;  // bytes of the text, the whole element
    std::size_t end = 0;
    std::size_t contentBegin = 0;  // where the element's content starts in the text
};

namespace SSMLTagParser {

// Every recognised element, latest start first.
std::vector<SSMLParsedTag> parse(std::string_view text);

}  // namespace SSMLTagParser

namespace SSMLProcessorSteps {

// Words completed before `position` (bytes), a word being letters, numbers, apostrophes and emoji.
std::size_t countWordsBeforeIndex(std::string_view text, std::size_t position);
// The same for each of `positions` (ascending), in one pass over the text.
std::vector<std::size_t> countWordsBeforeIndices(std::string_view text, const std::vector<std::size_t>& positions);
std::vector<std::string> tokenizePhonemes(std::string_view ph);

}  // namespace SSMLProcessorSteps
}  // namespace DuzudAdeve
