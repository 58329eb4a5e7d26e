#include "DuzudAdeve/TTS/FrontEnd/NemoTextNormalizer.h"
#include "DuzudAdeve/src/TTS/FrontEnd/English/GrammarNormalizer.h"

#include <textnorm/textnorm.h>

#include <array>
#include <memory>

namespace DuzudAdeve {

std::optional<std::string> grammarNormalize(std::string_view text, const char* code) {
    // As a C string the text would end at its first NUL, and the grammar's answer would drop the rest.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    const std::string input(text);
    const std::unique_ptr<char, void (*)(char*)> result(nemo_tn_fst(input.c_str(), code), nemo_free_string);
    if (!result) return std::nullopt;
    return std::string(result.get());
}

namespace NemoTextNormalizer {

namespace {
constexpr std::array<std::string_view, 7> codes{"en", "zh", "ja", "fr", "es", "de", "hi"};
}

std::string_view rawValue(Language language) { return codes[static_cast<std::size_t>(language)]; }

std::optional<Language> languageFromRawValue(std::string_view raw) {
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (codes[i] == raw) return static_cast<Language>(i);
    }
    return std::nullopt;
}

std::string normalize(std::string_view text, Language language) {
    const std::string code(rawValue(language));
    return grammarNormalize(text, code.c_str()).value_or(std::string(text));
}

bool isAvailable() { return true; }

}  // namespace NemoTextNormalizer
}  // namespace DuzudAdeve
