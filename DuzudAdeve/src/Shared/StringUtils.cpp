#include "DuzudAdeve/src/Shared/StringUtils.h"

#include <string>

#include "platform/foundation/Text.h"

namespace DuzudAdeve::StringUtils {

std::vector<std::string> characters(std::string_view utf8) {
    // Composed form first, so equal characters are equal byte strings.
    return platform::text::graphemes(platform::text::nfc(utf8));
}

std::size_t levenshteinDistance(std::string_view a, std::string_view b) {
    return levenshteinDistance(characters(a), characters(b));
}

}  // namespace DuzudAdeve::StringUtils
