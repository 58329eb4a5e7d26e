#include "polish/Chrome/ModelChrome.h"

#include <algorithm>
#include <array>
#include <initializer_list>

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

std::string withoutTrailingSpaces(std::string_view text) {
    auto all = lines(text);
    for (auto& line : all) line.resize(withoutTrailingWhiteSpace(line).size());
    return platform::text::trimmed(joinLines(all));
}

// The regions where `pattern` (which starts with a digit and ends with one of `words`) can match: a
// digit, white space and one of the words, with the character after it for a closing word boundary.
std::vector<std::pair<std::size_t, std::size_t>> regionsAfterDigits(std::string_view text,
                                                                    std::initializer_list<std::string_view> words) {
    std::vector<std::pair<std::size_t, std::size_t>> regions;
    for (auto word : words) {
        for (auto at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
            auto start = static_cast<int32_t>(at);
            while (start > 0) {
                int32_t before = start;
                UChar32 c = 0;
                U8_PREV(text.data(), 0, before, c);
                if (c < 0 || !u_isUWhiteSpace(c)) break;
                start = before;
            }
            if (start == 0 || text[start - 1] < '0' || text[start - 1] > '9') continue;
            auto end = static_cast<int32_t>(at + word.size());
            if (end < static_cast<int32_t>(text.size())) {
                UChar32 c = 0;
                U8_NEXT(text.data(), end, static_cast<int32_t>(text.size()), c);
            }
            regions.emplace_back(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(end));
        }
    }
    std::sort(regions.begin(), regions.end());
    std::vector<std::pair<std::size_t, std::size_t>> merged;
    for (const auto& r : regions) {
        if (!merged.empty() && r.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, r.second);
        else merged.push_back(r);
    }
    return merged;
}

// `pattern` replaced throughout the text, run only over the regions where it can match: one pass of
// an ICU pattern costs far more than finding a few words.
std::string replacingAfterDigits(std::string_view text, std::initializer_list<std::string_view> words,
                                 const platform::Regex& pattern, std::string_view replacement) {
    const auto regions = regionsAfterDigits(text, words);
    if (regions.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8 * regions.size());
    std::size_t copied = 0;
    for (const auto& [start, end] : regions) {
        out += text.substr(copied, start - copied);
        out += pattern.replaceAll(text.substr(start, end - start), replacement);
        copied = end;
    }
    out += text.substr(copied);
    return out;
}

}  // namespace

std::string ModelChrome::currencySigns(std::string_view text) {
    // "(?<=[0-9])\\s*(Euro|euros|EUR)\\b" replaced by " €", written with the digit matched and put back:
    // the same matches (a match ends in a letter, so no digit is ever shared by two), without a
    // look-behind tried at every position.
    static const platform::Regex euro("([0-9])\\s*(?:Euro|euros|EUR)\\b");
    static const platform::Regex dollar("([0-9])\\s*(?:Dollar|dollars|USD)\\b");
    auto out = replacingAfterDigits(text, {"Euro", "euros", "EUR"}, euro, "$1 €");
    return replacingAfterDigits(out, {"Dollar", "dollars", "USD"}, dollar, "$1 \\$");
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
