/*
 * Splits a paragraph at whitespace and estimates when each word was spoken, then finds the word
 * that belongs to a playback time. words() lays the weights of the segments end to end, places
 * each word on that line by its character offset and reads a time from the segment it lands in.
 * index() searches that result and relies on its starts being in ascending order.
 */
#include "LorvanCore/Analysis/TranscriptWords.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "LorvanCore/Prompts/PromptText.h"
#include "platform/foundation/Text.h"

namespace LorvanCore {

namespace {

// A character is whitespace when its first code point is.
bool startsWithWhitespace(std::string_view text, std::size_t at) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int64_t i = static_cast<int64_t>(at);
    UChar32 c;
    U8_NEXT(bytes, i, static_cast<int64_t>(text.size()), c);
    return c >= 0 && u_isUWhiteSpace(c);
}

}  // namespace

std::vector<TranscriptWords::Word> TranscriptWords::words(std::string_view text,
                                                          const std::vector<AttributedSegment>& segments) {
    struct Spoken {
        double start, end, weight;
    };
    std::vector<Spoken> spoken;
    double total = 0;
    for (const auto& segment : segments) {
        if (segment.text.empty()) continue;
        // The extra one stands for a separator: segments joined by single spaces give a total
        // equal to n below.
        const double weight = static_cast<double>(PromptText::characterCount(segment.text)) + 1;
        spoken.push_back({segment.start, segment.end, weight});
        total += weight;
    }
    // Past this point spoken has at least one element, which spoken.back() needs.
    if (!(total > 0)) return {};
    const std::vector<std::size_t> bounds = PromptText::graphemeBoundaries(text);
    const std::size_t characters = bounds.size() - 1;
    const double n = static_cast<double>(characters) + 1;
    std::vector<Word> out;
    std::size_t offset = 0;
    while (true) {
        while (offset < characters && startsWithWhitespace(text, bounds[offset])) ++offset;
        if (offset == characters) break;
        std::size_t end = offset;
        while (end < characters && !startsWithWhitespace(text, bounds[end])) ++end;
        // Texts "Yes" at 0 to 2 s and "No." at 10 to 12 s weigh 4 each. In "Yes No." the second
        // word has offset 4 and n is 8, so h is 4; that uses up the first segment, leaves 0 and
        // gives a start of 10 s.
        double h = total * (static_cast<double>(offset) / n);
        double start = spoken.back().end;
        for (const auto& segment : spoken) {
            if (h < segment.weight) {
                start = segment.start + h * (segment.end - segment.start) / segment.weight;
                break;
            }
            h -= segment.weight;
        }
        out.push_back(Word{bounds[offset], bounds[end], start});
        offset = end;
    }
    return out;
}

std::optional<std::size_t> TranscriptWords::index(double time, const std::vector<Word>& words) {
    if (words.empty() || time < words.front().start) return std::nullopt;
    if (words.size() == 1) return 0;
    std::size_t low = 0, high = words.size() - 1;
    while (low < high) {
        // Rounding up keeps middle above low. With low 0 and high 1, rounding down would pick 0
        // again and the loop would not end.
        const std::size_t middle = (low + high + 1) / 2;
        if (time >= words[middle].start) low = middle;
        else high = middle - 1;
    }
    return low;
}

}  // namespace LorvanCore
