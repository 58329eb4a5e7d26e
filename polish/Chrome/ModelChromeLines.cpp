/*
 * Trims, splits and classifies single lines for the clean-up rules, keeping no state between
 * calls. isBlank and isSalutationLine both build on trimBlanks, and salutationBodyIndex combines
 * the two to find where a letter's body begins. Results of type string_view are parts of the
 * argument, so the text passed in must outlive them.
 */
#include "polish/Chrome/ModelChromeLines.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/foundation/Text.h"
#include "platform/foundation/Trimming.h"

namespace LorvanPolish::chrome {

std::string_view withoutTrailingWhiteSpace(std::string_view line) {
    auto end = static_cast<int32_t>(line.size());
    while (end > 0) {
        int32_t i = end;
        UChar32 c = 0;
        U8_PREV(line.data(), 0, i, c);
        // Stepping back by whole code points removes a multi-byte space in one piece. A malformed
        // sequence gives a negative `c` and ends the trimming.
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = i;
    }
    return line.substr(0, static_cast<std::size_t>(end));
}

std::string trimBlanks(std::string_view line) {
    return platform::text::trimmingSpacesAndTabs(line);
}

bool isBlank(std::string_view line) {
    // Most lines start with a visible ASCII character; only blank-looking ones need the full trim.
    if (!line.empty() && static_cast<unsigned char>(line[0]) > 0x20 && static_cast<unsigned char>(line[0]) < 0x80)
        return false;
    // Bytes from 0x80 up get here too, since a space such as U+00A0 starts with one.
    return trimBlanks(line).empty();
}

std::string_view indentation(std::string_view line) {
    // On a line of blanks alone the search returns npos, and the whole line is the indentation.
    return line.substr(0, line.find_first_not_of(" \t"));
}

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto start = text.find_first_not_of(" \t", i);
        if (start == std::string_view::npos) break;
        auto end = text.find_first_of(" \t", start);
        if (end == std::string_view::npos) end = text.size();
        out.emplace_back(text.substr(start, end - start));
        i = end;
    }
    return out;
}

// "12. Milk" gives 4, the offset of "Milk"; "3.5 kg" gives 0 because no space follows the full
// stop.
std::size_t numberedItemPrefix(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    // Needs a digit and two more characters, so `text[i + 1]` below exists.
    if (i == 0 || i + 1 >= text.size()) return 0;
    if ((text[i] != '.' && text[i] != ')') || text[i + 1] != ' ') return 0;
    return i + 2;
}

bool isSalutationLine(std::string_view line) {
    const auto trimmed = trimBlanks(line);
    // A character takes at least one byte, so a short line needs no counting.
    return trimmed.ends_with(",") && (trimmed.size() <= 40 || platform::text::graphemeCount(trimmed) <= 40);
}

std::optional<std::size_t> salutationBodyIndex(const std::vector<std::string>& lines) {
    if (lines.size() <= 2 || !isSalutationLine(lines[0]) || !isBlank(lines[1])) return std::nullopt;
    for (std::size_t i = 2; i < lines.size(); ++i) {
        if (!isBlank(lines[i])) return i;
    }
    return std::nullopt;
}

}  // namespace LorvanPolish::chrome
