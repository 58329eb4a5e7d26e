#include "polish/Chrome/ModelChrome.h"

#include <array>

#include "LorvanCore/Polishing/Letters.h"
#include "LorvanCore/Polishing/PolishInstructions.h"
#include "platform/foundation/Regex.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Trimming.h"
#include "polish/Chrome/ModelChromeLines.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace LorvanPolish {

namespace {

using namespace chrome;
using LorvanCore::Letters;
using LorvanCore::PolishInstructions;

// Drops the first line and every blank line after it.
std::string withoutFirstLine(const std::vector<std::string>& lines) {
    std::size_t next = 1;
    while (next < lines.size() && isBlank(lines[next])) ++next;
    return joinLines({lines.begin() + static_cast<std::ptrdiff_t>(next), lines.end()});
}

std::string withoutCodeFence(std::string_view text) {
    auto all = lines(text);
    std::size_t first = 0;
    while (first < all.size() && all[first].starts_with("```")) ++first;
    std::size_t end = all.size();
    while (end > first && (all[end - 1].starts_with("```") || all[end - 1].empty())) --end;
    return joinLines(
        {all.begin() + static_cast<std::ptrdiff_t>(first), all.begin() + static_cast<std::ptrdiff_t>(end)});
}

bool isShapeLabel(std::string_view line) {
    const auto core = platform::text::trimming(line, " *_#`");
    return PolishInstructions::shapeFromRawValue(platform::text::lowercased(core)).has_value();
}

bool isSubjectLine(std::string_view line) {
    // Only the first few characters matter; lower-casing a long line in full would be wasted.
    const auto lower = platform::text::lowercased(line.substr(0, 32));
    return lower.starts_with("betreff:") || lower.starts_with("subject:");
}

// The text without the first and last character when they are quotation marks around it all.
std::string withoutSurroundingQuotes(std::string text) {
    constexpr std::array<std::string_view, 4> opening{"\"", "'", "\u201C", "\u201E"};
    constexpr std::array<std::string_view, 4> closing{"\"", "'", "\u201D", "\u201C"};
    const auto first = Letters::firstCharacter(text);
    const bool opens = std::find(opening.begin(), opening.end(), first) != opening.end();
    if (!opens || first.size() == text.size()) return text;
    for (auto mark : closing) {
        // A quotation mark never joins the character before it, so it ends the text only as a whole character.
        if (text.size() - first.size() >= mark.size() && text.ends_with(mark))
            return text.substr(first.size(), text.size() - first.size() - mark.size());
    }
    return text;
}

// "\s+$" on one line: the White_Space characters at its end removed.
std::string_view withoutTrailingWhiteSpace(std::string_view line) {
    auto end = static_cast<int32_t>(line.size());
    while (end > 0) {
        int32_t i = end;
        UChar32 c = 0;
        U8_PREV(line.data(), 0, i, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = i;
    }
    return line.substr(0, static_cast<std::size_t>(end));
}

std::string withoutTrailingSpaces(std::string_view text) {
    auto all = lines(text);
    for (auto& line : all) line.resize(withoutTrailingWhiteSpace(line).size());
    return platform::text::trimmed(joinLines(all));
}

}  // namespace

std::string ModelChrome::currencySigns(std::string_view text) {
    static const platform::Regex euro("(?<=[0-9])\\s*(Euro|euros|EUR)\\b");
    static const platform::Regex dollar("(?<=[0-9])\\s*(Dollar|dollars|USD)\\b");
    std::string out(text);
    // Most replies name no currency: the patterns run only where one of the words stands at all.
    if (out.find("Euro") != std::string::npos || out.find("euros") != std::string::npos ||
        out.find("EUR") != std::string::npos)
        out = euro.replaceAll(out, " €");
    if (out.find("Dollar") != std::string::npos || out.find("dollars") != std::string::npos ||
        out.find("USD") != std::string::npos)
        out = dollar.replaceAll(out, " \\$");
    return out;
}

std::string ModelChrome::strip(std::string_view reply) {
    std::string text = platform::text::trimmed(reply);
    if (text.starts_with("```")) text = withoutCodeFence(text);
    if (auto all = lines(text); isShapeLabel(all.front())) text = withoutFirstLine(all);
    if (auto all = lines(text); isSubjectLine(all.front())) text = withoutFirstLine(all);
    text = platform::text::trimmed(text);
    text = withoutSurroundingQuotes(std::move(text));
    text = withoutTrailingSpaces(text);

    text = chatLineAfterBareGreeting(text);
    text = blankLineAfterSalutation(text);
    text = signOffBlock(text);
    text = splitLongParagraphs(text);
    text = lowercaseGermanBodyStart(text);
    text = roundBullets(text);
    text = numberOrdinalBullets(text);
    text = currencySigns(text);
    return capitaliseLineStarts(text);
}

}  // namespace LorvanPolish
