#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace DuzudAdeve {

// The grammar normaliser's answer for `text` in the language `code`, or none when it gives no result.
using GrammarNormalizer = std::function<std::optional<std::string>(std::string_view text, const char* code)>;
std::optional<std::string> grammarNormalize(std::string_view text, const char* code);

namespace EnglishTextNormalizerSteps {
// normalizeForFrontend over the given grammar.
std::string normalizeForFrontend(std::string_view text, const GrammarNormalizer& grammar);
}  // namespace EnglishTextNormalizerSteps

}  // namespace DuzudAdeve
