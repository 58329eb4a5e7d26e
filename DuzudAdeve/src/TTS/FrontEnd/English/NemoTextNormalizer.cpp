#include "DuzudAdeve/TTS/FrontEnd/NemoTextNormalizer.h"
#include "DuzudAdeve/src/TTS/FrontEnd/English/GrammarNormalizer.h"

#include <array>

#if DUZUDADEVE_HAS_GRAMMAR_NORMALIZER
extern "C" {
char* nemo_tn_fst(const char* text, const char* language);
void nemo_free_string(char* text);
}
#endif

namespace DuzudAdeve {

std::optional<std::string> grammarNormalize(std::string_view text, const char* code) {
#if DUZUDADEVE_HAS_GRAMMAR_NORMALIZER
    const std::string input(text);
    char* result = nemo_tn_fst(input.c_str(), code);
    if (result == nullptr) return std::nullopt;
    std::string out(result);
    nemo_free_string(result);
    return out;
#else
    (void)text;
    (void)code;
    return std::nullopt;
#endif
}

bool grammarNormalizerLinked() { return DUZUDADEVE_HAS_GRAMMAR_NORMALIZER != 0; }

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

bool isAvailable() { return grammarNormalizerLinked(); }

}  // namespace NemoTextNormalizer
}  // namespace DuzudAdeve
