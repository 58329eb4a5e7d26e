// Where the rescorer's words stand in the caller's text, as UTF-8 byte ranges on character boundaries.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "DuzudAdeve/src/ASR/CustomVocabulary/VocabularyRescorerInternals.h"
#include "DuzudAdeve/src/ASR/VocabularyText.h"
#include "platform/foundation/Text.h"

namespace DuzudAdeve {

namespace {

using Internals = VocabularyRescorerInternals;
using Range = VocabularyRescorer::Range;
using CharacterSet = std::vector<std::string_view>;

// Opening quotes that lexicalUTF8Range strips from the front of a range. Entries are compared as
// whole characters, so a quote carrying a combining mark does not match.
const CharacterSet& leadingQuotationWrappers() {
    static const CharacterSet set{"\"", "\u201C", "\u00AB", "\u2039", "\u300C", "\u300E"};
    return set;
}
// Closing counterparts for the end of a range; the straight quote stands in both sets because it
// opens and closes alike.
const CharacterSet& trailingQuotationWrappers() {
    static const CharacterSet set{"\"", "\u201D", "\u00BB", "\u203A", "\u300D", "\u300F"};
    return set;
}
// Stripped from the end of a range only. The full stop is also technical punctuation, but trimming
// runs first, so ".net." keeps its leading dot and loses the last one.
const CharacterSet& trailingSentencePunctuation() {
    static const CharacterSet set{".", ",", ";", "\u2026", "\u3002", "\u3001", "\uFF1B"};
    return set;
}
// Punctuation that may stand at the edge of a term, so that "c#" or "@home" keeps its full range.
const CharacterSet& technicalPunctuation() {
    static const CharacterSet set{"#", ".", "@", "%", "&", "*", "/", "\\", "_", "-", "`", "'", "\u2019", "^"};
    return set;
}

bool contains(const CharacterSet& set, std::string_view character) {
    return std::find(set.begin(), set.end(), character) != set.end();
}

// A character is a letter or a number when its first scalar is.
bool isLetterOrNumber(std::string_view character) {
    bool result = false;
    VocabularyText::forEachScalar(character, [&](char32_t c, std::int32_t start, std::int32_t) {
        // Only the scalar at offset 0 decides, so "e" followed by U+0301 counts as a letter. An
        // empty character has no scalar and stays false.
        if (start == 0) result = (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
    });
    return result;
}

// The text's character boundaries as byte offsets, 0 and the length included.
struct Characters {
    // Strictly ascending, which the binary searches below depend on; empty text leaves the single
    // entry 0.
    std::vector<int> bounds;
    explicit Characters(std::string_view text) {
        bounds.push_back(0);
        int at = 0;
        for (const auto& character : platform::text::graphemes(text)) {
            at += static_cast<int>(character.size());
            bounds.push_back(at);
        }
    }
    bool isBoundary(int offset) const { return std::binary_search(bounds.begin(), bounds.end(), offset); }
    // The boundary after `offset` (itself a boundary).
    int next(int offset) const { return *std::upper_bound(bounds.begin(), bounds.end(), offset); }
    // The boundary before `offset`, which must be above 0, just as next needs an offset below the
    // text's length; otherwise the iterator has no element to read. With bounds {0, 1, 3},
    // previous(3) is 1 and next(1) is 3.
    int previous(int offset) const { return *(std::lower_bound(bounds.begin(), bounds.end(), offset) - 1); }
};

// Both ends must be boundaries, since the walk goes from one boundary to the next. An empty
// stretch holds no letter and gives false.
bool hasLetterOrNumber(std::string_view text, const Characters& characters, int from, int to) {
    for (int at = from; at < to; at = characters.next(at))
        if (isLetterOrNumber(text.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(characters.next(at) - at))))
            return true;
    return false;
}

}  // namespace

// Gives one entry per base word, found by a backtracking search that accepts only a single
// possible placement. For the word "-" in "- -" both hyphens qualify, so the word gets no range
// rather than a guessed one.
std::vector<std::optional<Range>> VocabularyRescorerInternals::alignBaseWordsToUTF8Ranges(
    std::string_view baseText, const std::vector<std::string>& baseWords) {
    if (baseWords.empty()) return {};
    std::vector<std::optional<Range>> absent(baseWords.size());
    // An empty word would be found at every position with an empty range, so one of them makes the
    // whole alignment absent.
    if (std::any_of(baseWords.begin(), baseWords.end(), [](const std::string& w) { return w.empty(); })) return absent;
    const Characters characters(baseText);
    const int end = static_cast<int>(baseText.size());
    std::vector<std::vector<Range>> placements;
    std::vector<Range> placed;

    // Every word in order, with only characters that are neither letters nor numbers around them; the
    // search stops at a second placement, which makes the answer ambiguous.
    const auto search = [&](const auto& self, std::size_t wordIndex, int cursor) -> void {
        if (placements.size() >= 2) return;
        if (wordIndex == baseWords.size()) {
            // Letters or digits left after the last word mean that the words do not account for
            // the whole text: "a" in "ab" is no placement.
            if (!hasLetterOrNumber(baseText, characters, cursor, end)) placements.push_back(placed);
            return;
        }
        if (cursor >= end) return;
        const std::string& word = baseWords[wordIndex];
        int position = cursor;
        for (;;) {
            const auto found = baseText.find(word, static_cast<std::size_t>(position));
            if (found == std::string_view::npos) return;
            const int start = static_cast<int>(found);
            const int stop = start + static_cast<int>(word.size());
            // An occurrence that cuts a character is no occurrence of the word.
            if (characters.isBoundary(start) && characters.isBoundary(stop) &&
                !hasLetterOrNumber(baseText, characters, cursor, start)) {
                // `placed` is shared by the whole recursion and holds the path so far; the pop
                // restores it before the next occurrence of this word is tried.
                placed.push_back({start, stop});
                self(self, wordIndex + 1, stop);
                placed.pop_back();
            }
            if (placements.size() >= 2 || start >= end) return;
            // Continues from the start of this occurrence, not its end, so overlapping ones count
            // too: "--" in "---" is found at 0 and at 1, which is ambiguous. A find inside a
            // character advances by one byte.
            position = characters.isBoundary(start) ? characters.next(start) : start + 1;
            if (position >= end) return;
        }
    };
    search(search, 0, 0);
    if (placements.size() != 1) return absent;
    std::vector<std::optional<Range>> ranges;
    // Trimming can fail for one word alone, so a single entry may be absent while its neighbours
    // have ranges.
    for (const auto& range : placements.front()) ranges.push_back(lexicalUTF8Range(range, baseText));
    return ranges;
}

// Narrows a range to the word without its quotes and closing punctuation. For "cat," in straight
// quotes, bytes 0 to 6 shrink to 1 to 4.
std::optional<Range> VocabularyRescorerInternals::lexicalUTF8Range(Range byteRange, std::string_view text) {
    const Characters characters(text);
    int a = byteRange.lowerBound;
    int b = byteRange.upperBound;
    // Past this check a < b holds, and the loops return as soon as it would stop holding, so
    // next(a) and previous(b) always have a neighbour to find.
    if (!(a < b) || a < 0 || b > static_cast<int>(text.size()) || !characters.isBoundary(a) ||
        !characters.isBoundary(b))
        return std::nullopt;
    const auto at = [&](int from, int to) {
        return text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
    };
    while (contains(leadingQuotationWrappers(), at(a, characters.next(a)))) {
        a = characters.next(a);
        if (a >= b) return std::nullopt;
    }
    // Quotes and punctuation are tested in one loop because they can come in either order, as a
    // comma before or after the closing quote.
    for (;;) {
        const std::string_view last = at(characters.previous(b), b);
        if (!contains(trailingQuotationWrappers(), last) && !contains(trailingSentencePunctuation(), last)) break;
        b = characters.previous(b);
        if (b <= a) return std::nullopt;
    }
    // What remains must begin and end like a term; "(cat" gives no range, as the bracket is
    // neither stripped nor accepted.
    if (!isSafeLexicalBoundary(at(a, characters.next(a))) || !isSafeLexicalBoundary(at(characters.previous(b), b)))
        return std::nullopt;
    return Range{a, b};
}

bool VocabularyRescorerInternals::isSafeLexicalBoundary(std::string_view character) {
    if (isLetterOrNumber(character) || contains(technicalPunctuation(), character)) return true;
    bool any = false;
    bool allSymbols = true;
    VocabularyText::forEachScalar(character, [&](char32_t c, std::int32_t, std::int32_t) {
        const auto type = u_charType(static_cast<UChar32>(c));
        // Marks are passed over, so a symbol with a combining mark is judged by the symbol. A
        // character made of marks alone leaves `any` false and is refused.
        if (type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK || type == U_ENCLOSING_MARK) return;
        any = true;
        // Mathematical and currency symbols let "c++" or "$5" keep their edges.
        if (type != U_MATH_SYMBOL && type != U_CURRENCY_SYMBOL) allSymbols = false;
    });
    return any && allSymbols;
}

// Copies the range out, or gives nothing when it is reversed, outside the text or cuts a
// character. An empty range on a boundary is valid and gives an empty string.
std::optional<std::string> VocabularyRescorerInternals::substring(std::string_view text, Range utf8Range) {
    if (utf8Range.lowerBound < 0 || utf8Range.upperBound > static_cast<int>(text.size()) ||
        utf8Range.lowerBound > utf8Range.upperBound)
        return std::nullopt;
    const Characters characters(text);
    if (!characters.isBoundary(utf8Range.lowerBound) || !characters.isBoundary(utf8Range.upperBound))
        return std::nullopt;
    return std::string(text.substr(static_cast<std::size_t>(utf8Range.lowerBound),
                                   static_cast<std::size_t>(utf8Range.upperBound - utf8Range.lowerBound)));
}

}  // namespace DuzudAdeve
