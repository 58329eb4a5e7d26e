/*
 * Splits UTF-8 text into lines or characters and measures edit distance in characters rather than
 * bytes.
 */
#include "DuzudAdeve/src/Shared/StringUtils.h"

#include <string>

#include "platform/foundation/Text.h"

namespace DuzudAdeve::StringUtils {

std::vector<std::string> characters(std::string_view utf8) {
    // Composed form first, so equal characters are equal byte strings.
    return platform::text::graphemes(platform::text::nfc(utf8));
}

std::vector<std::string> splitLines(std::string_view utf8) {
    std::vector<std::string> lines;
    std::size_t lineStart = 0;
    // Emits the text since the last break, if there is any, and moves past the break. For
    // "a\r\n\nb" the first break emits "a", the second finds nothing between, and "b" is added
    // after the loop.
    const auto endLine = [&](std::size_t breakStart, std::size_t breakLength) {
        if (breakStart > lineStart) lines.emplace_back(utf8.substr(lineStart, breakStart - lineStart));
        lineStart = breakStart + breakLength;
    };
    for (std::size_t at = 0; at < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[at]);
        std::size_t length = 0;
        if (b == '\r' && at + 1 < utf8.size() && utf8[at + 1] == '\n') {
            length = 2;  // CR LF: one break
        } else if (b == '\n' || b == '\v' || b == '\f' || b == '\r') {
            length = 1;
        } else if (b == 0xC2 && at + 1 < utf8.size() && static_cast<unsigned char>(utf8[at + 1]) == 0x85) {
            length = 2;  // NEL
        } else if (b == 0xE2 && utf8.substr(at, 3) == "\xE2\x80\xA8") {
            length = 3;  // LS
        } else if (b == 0xE2 && utf8.substr(at, 3) == "\xE2\x80\xA9") {
            length = 3;  // PS
        }
        if (length == 0) {
            ++at;
            continue;
        }
        endLine(at, length);
        at += length;
    }
    if (lineStart < utf8.size()) lines.emplace_back(utf8.substr(lineStart));
    return lines;
}

std::size_t levenshteinDistance(std::string_view a, std::string_view b) {
    // The vectors select the header's template overload, so this does not call itself.
    return levenshteinDistance(characters(a), characters(b));
}

}  // namespace DuzudAdeve::StringUtils
