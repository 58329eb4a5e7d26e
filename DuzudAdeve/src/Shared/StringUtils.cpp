#include "DuzudAdeve/src/Shared/StringUtils.h"

#include <string>

#include "platform/foundation/Text.h"

namespace DuzudAdeve::StringUtils {

std::size_t levenshteinDistance(std::string_view a, std::string_view b) {
    // Composed form first, so equal characters are equal byte strings.
    const std::vector<std::string> left = platform::text::graphemes(platform::text::nfc(a));
    const std::vector<std::string> right = platform::text::graphemes(platform::text::nfc(b));
    return levenshteinDistance(left, right);
}

}  // namespace DuzudAdeve::StringUtils
