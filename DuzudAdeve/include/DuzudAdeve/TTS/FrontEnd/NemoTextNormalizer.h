#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace DuzudAdeve::NemoTextNormalizer {

// The grammar normaliser's languages; raw values are their codes.
enum class Language { english, mandarin, japanese, french, spanish, german, hindi };

std::string_view rawValue(Language language);
std::optional<Language> languageFromRawValue(std::string_view raw);

// The text in its spoken form by the grammar of `language`, a text of any length; the text unchanged
// when the grammar gives no result or fails inside (exhausted memory), which is logged.
std::string normalize(std::string_view text, Language language);
// Always true: the grammar normaliser is part of the package.
bool isAvailable();

}  // namespace DuzudAdeve::NemoTextNormalizer
