/*
 * Decides whether a token has the shape of an initialism, two to five ASCII uppercase letters, and
 * supplies a fixed set of override words.
 */
#include "DuzudAdeve/TTS/FrontEnd/EnglishInitialisms.h"

#include "platform/foundation/Characters.h"
#include "platform/foundation/Text.h"

namespace DuzudAdeve::EnglishInitialisms {

const std::unordered_set<std::string>& letterNameOverrides() {
    static const std::unordered_set<std::string> overrides{"AI", "US"};
    return overrides;
}

bool isCandidate(std::string_view token) {
    const auto characters = platform::text::graphemes(token);
    // Length counts graphemes, not bytes, so "A" and "ABCDEF" are refused before a letter is
    // looked at.
    if (characters.size() < 2 || characters.size() > 5) return false;
    for (const auto& c : characters) {
        if (!platform::text::isASCII(c)) return false;
        const char32_t first = platform::text::firstScalar(c);
        if (!platform::text::isUppercase(first) || !platform::text::isAlphabetic(first)) return false;
    }
    return true;
}

}  // namespace DuzudAdeve::EnglishInitialisms
