#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "LorvanCore/Polishing/TextPieces.h"
#include "platform/foundation/Text.h"

// Line handling shared by the clean-up rules; private to the polish module.
namespace LorvanPolish::chrome {

using LorvanCore::TextPieces;
inline std::vector<std::string> split(std::string_view text, std::string_view separator) {
    return TextPieces::split(text, separator);
}
inline std::string join(const std::vector<std::string>& pieces, std::string_view separator) {
    return platform::text::joined(pieces, separator);
}
inline std::vector<std::string> lines(std::string_view text) {
    return split(text, "\n");
}
inline std::string joinLines(const std::vector<std::string>& lines) {
    return join(lines, "\n");
}

// White space and line breaks (the White_Space property) removed at the end only; both ends is the
// platform's `trimmed`.
std::string_view withoutTrailingWhiteSpace(std::string_view line);
// Spaces and tabs (every space separator and the tab) removed at both ends.
std::string trimBlanks(std::string_view line);
bool isBlank(std::string_view line);
// The leading run of spaces and tabs.
std::string_view indentation(std::string_view line);
// Splits at blanks, dropping empty pieces.
std::vector<std::string> words(std::string_view text);
// "^[0-9]+[.)] ": the length of the digits, punctuation and blank, or 0.
std::size_t numberedItemPrefix(std::string_view text);
// Trimmed, at most 40 characters, ending in a comma.
bool isSalutationLine(std::string_view line);
// The body line after a salutation line and an empty line, when the text has one.
std::optional<std::size_t> salutationBodyIndex(const std::vector<std::string>& lines);

}  // namespace LorvanPolish::chrome
