/*
 * Calls the textnorm grammar library and turns its errors into an empty result with a logged
 * warning. Around that call it maps languages to their codes and back, and a failed normalization
 * gives the caller's text back unchanged.
 */
#include "DuzudAdeve/TTS/FrontEnd/NemoTextNormalizer.h"
#include "DuzudAdeve/src/TTS/FrontEnd/English/GrammarNormalizer.h"

#include <textnorm/normalize.h>

#include <array>
#include <string>

#include "DuzudAdeve/Shared/AppLogger.h"

namespace DuzudAdeve {

std::optional<std::string> grammarNormalize(std::string_view text, const char* code) {
    try {
        return textnorm::tn_fst(text, code);
    } catch (const textnorm::Error& error) {
        // The grammar gave no result: the callers go on with the text as written.
        static const AppLogger logger{"vir.ovoverodev.tts", "NemoTextNormalizer"};
        logger.warning(std::string("grammar normalization failed: ") + error.what());
        return std::nullopt;
    }
}

namespace NemoTextNormalizer {

namespace {
// The position in this array is the numeric value of Language, and both conversions below rely on
// it, so the two must keep the same order.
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
    // A string_view need not end in a null character, but the grammar takes a C string, hence the
    // copy.
    const std::string code(rawValue(language));
    return grammarNormalize(text, code.c_str()).value_or(std::string(text));
}

bool isAvailable() { return true; }

}  // namespace NemoTextNormalizer
}  // namespace DuzudAdeve
