// List, paragraph and line-start rules of the reply clean-up.
#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "LorvanCore/Polishing/Letters.h"
#include "platform/foundation/Regex.h"
#include "platform/foundation/Text.h"
#include "polish/Chrome/ModelChrome.h"
#include "polish/Chrome/ModelChromeLines.h"

namespace LorvanPolish {

namespace {

using namespace chrome;
using LorvanCore::Letters;

constexpr std::size_t kMostSentencesPerBlock = 4;

std::string splitParagraph(const std::string& paragraph) {
    if (paragraph.find('\n') != std::string::npos || paragraph.starts_with("• ") || numberedItemPrefix(paragraph) > 0 ||
        paragraph.find('`') != std::string::npos)
        return paragraph;
    // The white space after a sentence's end mark, when a capital or an opening quote follows. The end
    // mark must follow two letters or a closing sign, so "z. B." and "3." end no sentence.
    // Each break follows an end mark: with too few of them, no pattern has to run.
    if (std::count_if(paragraph.begin(), paragraph.end(), [](char c) { return c == '.' || c == '!' || c == '?'; }) <
        static_cast<std::ptrdiff_t>(kMostSentencesPerBlock))
        return paragraph;
    static const platform::Regex sentenceEnd("(?<=(?:\\p{L}{2}|[€%)\"“”»])[.!?])\\s+(?=[\\p{Lu}„\"])");
    const auto sentences = split(sentenceEnd.replaceAll(paragraph, "\n"), "\n");
    const std::size_t n = sentences.size();
    if (n <= kMostSentencesPerBlock) return paragraph;
    // As few blocks as four sentences each allow, as even as can be, the longer ones first.
    const std::size_t groups = (n + kMostSentencesPerBlock - 1) / kMostSentencesPerBlock;
    std::vector<std::string> blocks;
    std::size_t next = 0;
    for (std::size_t g = 0; g < groups; ++g) {
        const std::size_t size = n / groups + (g < n % groups ? 1 : 0);
        blocks.push_back(join({sentences.begin() + static_cast<std::ptrdiff_t>(next),
                               sentences.begin() + static_cast<std::ptrdiff_t>(next + size)},
                              " "));
        next += size;
    }
    return join(blocks, "\n\n");
}

// The longest start of the text whose code points all satisfy `keep`.
template <class Predicate>
std::string_view leadingRun(std::string_view text, Predicate keep) {
    int32_t i = 0;
    const auto length = static_cast<int32_t>(text.size());
    while (i < length) {
        int32_t next = i;
        UChar32 c = 0;
        U8_NEXT(text.data(), next, length, c);
        if (c < 0 || !keep(c)) break;
        i = next;
    }
    return text.substr(0, static_cast<std::size_t>(i));
}

std::string_view leadingLetters(std::string_view text) {
    return leadingRun(text, [](UChar32 c) { return u_hasBinaryProperty(c, UCHAR_ALPHABETIC); });
}

// The first word: up to the first white-space character.
std::string_view firstWord(std::string_view text) {
    return leadingRun(text, [](UChar32 c) { return !u_isUWhiteSpace(c); });
}

bool startsWithIgnoringASCIICase(std::string_view text, std::string_view lowerPrefix) {
    if (text.size() < lowerPrefix.size()) return false;
    for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerPrefix[i]) return false;
    }
    return true;
}

// The item text of an ordinal bullet at position `k` (from 1), or nothing when it is not one.
std::optional<std::string> ordinalItem(std::string_view rest, std::size_t k) {
    // Joining words are ASCII: no other character lower-cases into them, so ASCII folding is exact.
    for (std::string_view joining : {"and ", "und ", "then ", "dann "}) {
        if (startsWithIgnoringASCIICase(rest, joining)) rest.remove_prefix(joining.size());
    }
    const auto ordinal = leadingLetters(rest);
    const auto& group = ModelChrome::ordinals()[k - 1];
    if (std::find(group.begin(), group.end(), platform::text::lowercased(ordinal)) == group.end()) return std::nullopt;
    rest.remove_prefix(ordinal.size());
    const auto start = rest.find_first_not_of(",: \t");
    if (start == std::string_view::npos) return std::nullopt;
    return Letters::capitalisingFirst(rest.substr(start));
}

bool endsNoParagraphStart(std::string_view word) {
    if (word.find_first_of("(_=/`") != std::string_view::npos) return true;
    // Abbreviations with inner periods, domain names and version numbers.
    return word.size() > 1 && word.substr(0, word.size() - 1).find('.') != std::string_view::npos;
}

}  // namespace

const std::vector<std::vector<std::string>>& ModelChrome::ordinals() {
    static const std::vector<std::vector<std::string>> groups{
        {"first", "firstly", "erstens"},    {"second", "secondly", "zweitens"}, {"third", "thirdly", "drittens"},
        {"fourth", "fourthly", "viertens"}, {"fifth", "fifthly", "fünftens"},   {"sixth", "sechstens"}};
    return groups;
}

std::string ModelChrome::splitLongParagraphs(std::string_view text) {
    auto paragraphs = split(text, "\n\n");
    for (auto& p : paragraphs) p = splitParagraph(p);
    return join(paragraphs, "\n\n");
}

std::string ModelChrome::roundBullets(std::string_view text) {
    auto all = lines(text);
    for (auto& line : all) {
        const auto indent = indentation(line);
        const std::string_view rest = std::string_view(line).substr(indent.size());
        for (std::string_view marker : {"- ", "* ", "– ", "— ", "· "}) {
            if (!rest.starts_with(marker)) continue;
            line = std::string(indent) + "• " + std::string(rest.substr(marker.size()));
            break;
        }
    }
    return joinLines(all);
}

std::string ModelChrome::numberOrdinalBullets(std::string_view text) {
    auto all = lines(text);
    std::vector<std::size_t> bullets;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].starts_with("• ")) bullets.push_back(i);
    }
    if (bullets.size() < 2 || bullets.size() > ordinals().size()) return std::string(text);
    std::vector<std::string> items;
    for (std::size_t k = 1; k <= bullets.size(); ++k) {
        auto item = ordinalItem(std::string_view(all[bullets[k - 1]]).substr(std::string_view("• ").size()), k);
        if (!item) return std::string(text);
        items.push_back(std::move(*item));
    }
    for (std::size_t k = 1; k <= bullets.size(); ++k) all[bullets[k - 1]] = std::to_string(k) + ". " + items[k - 1];
    return joinLines(all);
}

std::string ModelChrome::capitaliseLineStarts(std::string_view text) {
    auto all = lines(text);
    const auto body = salutationBodyIndex(all);
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (body == i) continue;
        const std::string& line = all[i];
        const auto indent = indentation(line);
        std::string_view rest = std::string_view(line).substr(indent.size());
        if (rest.empty()) continue;
        std::string leadIn;
        for (std::string_view marker : {"• ", "- ", "* "}) {
            if (!rest.starts_with(marker)) continue;
            leadIn += marker;
            rest.remove_prefix(marker.size());
        }
        if (leadIn.empty()) {
            const auto prefix = numberedItemPrefix(rest);
            leadIn = rest.substr(0, prefix);
            rest.remove_prefix(prefix);
        }
        // A line right under text continues its paragraph, unless it is a list item.
        if (i > 0 && !isBlank(all[i - 1]) && leadIn.empty()) continue;
        if (rest.empty() || endsNoParagraphStart(firstWord(rest))) continue;
        if (!Letters::isLowercase(Letters::firstCharacter(rest))) continue;
        all[i] = std::string(indent) + leadIn + Letters::capitalisingFirst(rest);
    }
    return joinLines(all);
}

}  // namespace LorvanPolish
