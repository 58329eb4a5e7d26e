/*
 * Marks microphone items that repeat nearby call-side speech and returns the input without them.
 * Both filter overloads turn their records into items with times in seconds, hand them to repeats,
 * and copy what it leaves unmarked. repeats splits texts into words, replaces the words with
 * integer ids and compares the sorted id lists of items close in time. Ids mean something only
 * within the WordBags that issued them, so texts to be compared go through the same one. Word
 * splitting takes a table-driven path for Latin-1 text and falls back to ICU for the rest.
 */
#include "LorvanCore/Live/CrossTalkFilter.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>

#include "platform/foundation/Text.h"

namespace LorvanCore {

namespace {

// U8_NEXT reports a malformed sequence as a negative value, which fails the first test and so
// separates words. Marks count as alphanumeric, so a combining accent does not split its word.
bool isAlphanumeric(UChar32 c) {
    return c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// Longer than two user-perceived characters; an ASCII piece counts its bytes.
bool isLongWord(std::string_view piece) {
    if (piece.size() <= 2) return false;
    if (platform::text::isASCII(piece)) return true;
    return platform::text::graphemeCount(piece) > 2;
}

// Text whose characters all lie below U+0100 lower-cases character by character and holds no
// combining mark, so every character is one user-perceived character: it is split without ICU.
struct Latin1 {
    std::array<bool, 256> alphanumeric{};
    std::array<std::uint16_t, 256> lower{};
};

const Latin1& latin1() {
    static const Latin1 table = [] {
        Latin1 t;
        for (UChar32 c = 0; c < 256; ++c) {
            t.alphanumeric[static_cast<std::size_t>(c)] = isAlphanumeric(c);
            t.lower[static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(u_tolower(c));
        }
        return t;
    }();
    return table;
}

// Calls `emit` with each word of a Latin-1 text; false, without a call, for any other text.
template <class Emit>
bool latinWords(std::string_view text, std::string& word, Emit&& emit) {
    // The whole text is checked before the first word goes out; failing midway would let the
    // fallback emit the early words twice. C2 and C3 are the lead bytes of U+0080 to U+00FF, and
    // each needs a continuation byte after it.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) continue;
        if ((b != 0xC2 && b != 0xC3) || i + 1 == text.size() ||
            (static_cast<unsigned char>(text[i + 1]) & 0xC0) != 0x80)
            return false;
        ++i;
    }
    const Latin1& table = latin1();
    std::size_t characters = 0;
    word.clear();
    auto close = [&] {
        // Counts characters, not bytes: "né" is three bytes but two characters and is dropped. The
        // view points into the reused buffer, so `emit` must copy what it keeps.
        if (characters > 2) emit(std::string_view(word));
        word.clear();
        characters = 0;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned c = static_cast<unsigned char>(text[i]);
        // É arrives as C3 89, which decodes to 0xC9, lower-cases to 0xE9 and is written back as C3
        // A9. The check above guarantees that the next byte exists.
        if (c >= 0x80) c = ((c & 0x1F) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F);
        if (!table.alphanumeric[c]) {
            close();
            continue;
        }
        const unsigned lower = table.lower[c];
        if (lower < 0x80) {
            word += static_cast<char>(lower);
        } else {
            word += static_cast<char>(0xC0 | (lower >> 6));
            word += static_cast<char>(0x80 | (lower & 0x3F));
        }
        ++characters;
    }
    close();
    return true;
}

// Any other text: lower-cased and split by ICU's character classes, lengths in user-perceived characters.
template <class Emit>
void unicodeWords(std::string_view text, Emit&& emit) {
    const std::string lower = platform::text::lowercased(text);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(lower.data());
    const auto length = static_cast<std::int32_t>(lower.size());
    std::int32_t pieceStart = 0;
    std::int32_t i = 0;
    auto close = [&](std::int32_t end) {
        std::string_view piece(lower.data() + pieceStart, static_cast<std::size_t>(end - pieceStart));
        if (isLongWord(piece)) emit(piece);
    };
    while (i < length) {
        const std::int32_t at = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (isAlphanumeric(c)) continue;
        close(at);
        pieceStart = i;
    }
    close(length);
}

// The buffer is the caller's so that many texts can share one allocation; only the Latin-1 path
// uses it.
template <class Emit>
void forEachWord(std::string_view text, std::string& buffer, Emit&& emit) {
    if (!latinWords(text, buffer, emit)) unicodeWords(text, emit);
}

// A text's words as sorted ids, so two texts' shared count is one merge.
struct WordBag {
    std::vector<std::int32_t> ids;
};

class WordBags {
public:
    explicit WordBags(std::size_t texts = 0) { ids_.reserve(texts); }

    WordBag bag(std::string_view text) {
        WordBag out;
        forEachWord(text, buffer_, [&](std::string_view word) {
            auto it = ids_.find(word);
            // The size is read before the insertion, so ids run 0, 1, 2 in order of first
            // appearance. The transparent hash and equality let find take the view, so a
            // std::string is built only for a new word.
            if (it == ids_.end()) it = ids_.emplace(std::string(word), static_cast<std::int32_t>(ids_.size())).first;
            out.ids.push_back(it->second);
        });
        std::sort(out.ids.begin(), out.ids.end());
        return out;
    }

private:
    // Words are short: FNV-1a beats the library's general-purpose hash on them.
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            std::uint64_t h = 14695981039346656037ull;
            for (const char c : s) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
            return static_cast<std::size_t>(h);
        }
    };
    std::unordered_map<std::string, std::int32_t, Hash, std::equal_to<>> ids_;
    std::string buffer_;
};

// Walks both sorted lists once, pairing equal ids one to one: {1, 1, 2} and {1, 2, 2} share 2, as
// the surplus 1 and 2 find no partner. Unsorted ids could make it miss matches.
int shared(const WordBag& a, const WordBag& b) {
    int count = 0;
    auto i = a.ids.begin();
    auto j = b.ids.begin();
    while (i != a.ids.end() && j != b.ids.end()) {
        if (*i < *j) {
            ++i;
        } else if (*j < *i) {
            ++j;
        } else {
            ++count;
            ++i;
            ++j;
        }
    }
    return count;
}

}  // namespace

std::vector<std::string> CrossTalkFilter::words(std::string_view text) {
    std::vector<std::string> out;
    std::string buffer;
    forEachWord(text, buffer, [&](std::string_view word) { out.emplace_back(word); });
    return out;
}

int CrossTalkFilter::sharedWords(std::string_view a, std::string_view b) {
    WordBags bags;
    return shared(bags.bag(a), bags.bag(b));
}

double CrossTalkFilter::similarity(std::string_view a, std::string_view b) {
    WordBags bags;
    const WordBag x = bags.bag(a);
    const WordBag y = bags.bag(b);
    // Also keeps the divisor above zero. Three words shared between texts of 4 and 10 words give 3
    // / 4 = 0.75, so a short phrase inside a long one scores high.
    if (x.ids.empty() || y.ids.empty()) return 0;
    return static_cast<double>(shared(x, y)) / static_cast<double>(std::min(x.ids.size(), y.ids.size()));
}

// Returns one flag per item, at the item's own index. The call side is gathered first, over all
// items, so a microphone item is compared with later call-side items as well as earlier ones.
// Items that are neither call-side nor candidates stay false.
std::vector<bool> CrossTalkFilter::repeats(const std::vector<Item>& items) const {
    std::vector<bool> out(items.size(), false);
    WordBags bags(items.size());
    struct Utterance {
        double start;
        double end;
        WordBag words;
    };
    // Finite utterances sorted by start are swept; the odd one with a non-finite time is checked always.
    std::vector<Utterance> sorted;
    std::vector<Utterance> unbounded;
    double longest = 0;
    for (const Item& item : items) {
        if (!item.callSide) continue;
        Utterance u{item.start, item.end, bags.bag(item.text)};
        // A NaN start would break the ordering that the sort and the binary searches need, and an
        // infinite length would widen every search.
        if (std::isfinite(u.start) && std::isfinite(u.end)) {
            longest = std::max(longest, u.end - u.start);
            sorted.push_back(std::move(u));
        } else {
            unbounded.push_back(std::move(u));
        }
    }
    if (sorted.empty() && unbounded.empty()) return out;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Utterance& a, const Utterance& b) { return a.start < b.start; });

    const auto decides = [&](double s, double e, const WordBag& t, const Utterance& u) {
        // The spans must overlap once widened by the offset: with 2 s, an item at 10 to 12 is
        // close to an utterance at 5 to 8, since 10 <= 8 + 2 and 5 <= 12 + 2. The negated form
        // makes a NaN time, which fails its comparison, count as not close.
        if (!(s <= u.end + maxTimeOffset && u.start <= e + maxTimeOffset)) return false;
        int count = 0;
        if (!t.ids.empty()) {
            count = shared(t, u.words);
            if (count < minimumSharedWords) return false;
        } else if (minimumSharedWords > 0) {
            return false;
        }
        // With no words on one side the ratio is 0 rather than a division by zero; the item is
        // then a repeat only if the threshold is 0 or less.
        const double similarity =
            t.ids.empty() || u.words.ids.empty()
                ? 0
                : static_cast<double>(count) / static_cast<double>(std::min(t.ids.size(), u.words.ids.size()));
        return similarity >= similarityThreshold;
    };

    for (std::size_t k = 0; k < items.size(); ++k) {
        const Item& item = items[k];
        if (item.callSide || !item.candidate) continue;
        const double s = item.start;
        const double e = item.end;
        // Same WordBags as the call side, so equal words carry equal ids.
        const WordBag t = bags.bag(item.text);
        bool repeat =
            std::any_of(unbounded.begin(), unbounded.end(), [&](const Utterance& u) { return decides(s, e, t, u); });
        if (!repeat && !sorted.empty()) {
            // Every compatible utterance starts no later than e + offset and ends no earlier than
            // s − offset, so it starts no earlier than s − offset − the longest utterance; a second of
            // margin keeps rounding from cutting one off (the exact test is made on each).
            const double latest = e + maxTimeOffset;
            // With an offset of 2 and a longest utterance of 6, an item at 100 to 103 searches
            // starts from 91 to 105.
            const double earliest = s - maxTimeOffset - longest - 1.0;
            auto first = sorted.begin();
            if (!std::isnan(earliest))
                first = std::lower_bound(sorted.begin(), sorted.end(), earliest,
                                         [](const Utterance& u, double v) { return u.start < v; });
            auto last = std::isnan(latest) ? sorted.end()
                                           : std::upper_bound(sorted.begin(), sorted.end(), latest,
                                                              [](double v, const Utterance& u) { return v < u.start; });
            // For an item that ends well before it starts, `first` can lie past `last`; comparing
            // with < rather than != then leaves the loop empty.
            for (auto it = first; it < last && !repeat; ++it) repeat = decides(s, e, t, *it);
        }
        out[k] = repeat;
    }
    return out;
}

std::vector<TurnRecord> CrossTalkFilter::filter(const std::vector<TurnRecord>& turns,
                                                const MicrophoneTimeline* microphone) const {
    // With no call-side turn nothing can be a repeat, so the turns return unchanged without the
    // timeline being asked.
    if (std::none_of(turns.begin(), turns.end(),
                     [](const TurnRecord& t) { return t.source == AudioTrack::systemAudio; }))
        return turns;
    std::vector<Item> items;
    items.reserve(turns.size());
    for (const TurnRecord& turn : turns) {
        const bool callSide = turn.source == AudioTrack::systemAudio;
        const bool candidate =
            turn.source == AudioTrack::microphone && (!microphone || microphone->mayEcho(turn.startMs, turn.endMs));
        // Turns carry milliseconds while maxTimeOffset is in seconds: 1500 becomes 1.5.
        items.push_back(Item{static_cast<double>(turn.startMs) / 1000, static_cast<double>(turn.endMs) / 1000,
                             turn.displayText(), callSide, candidate});
    }
    const std::vector<bool> removed = repeats(items);
    std::vector<TurnRecord> out;
    out.reserve(turns.size());
    for (std::size_t k = 0; k < turns.size(); ++k)
        if (!removed[k]) out.push_back(turns[k]);
    return out;
}

std::vector<TranscriptSegment> CrossTalkFilter::filter(const std::vector<TranscriptSegment>& segments,
                                                       const std::function<bool(double, double)>& echoPossible) const {
    if (std::none_of(segments.begin(), segments.end(),
                     [](const TranscriptSegment& s) { return s.track == AudioTrack::systemAudio; }))
        return segments;
    std::vector<Item> items;
    items.reserve(segments.size());
    for (const TranscriptSegment& segment : segments) {
        const bool callSide = segment.track == AudioTrack::systemAudio;
        // The track test comes first so the rule is not asked about call-side segments, and an
        // empty std::function, which would throw if called, is tested before the call.
        const bool candidate =
            segment.track == AudioTrack::microphone && (!echoPossible || echoPossible(segment.start, segment.end));
        items.push_back(Item{segment.start, segment.end, segment.text, callSide, candidate});
    }
    const std::vector<bool> removed = repeats(items);
    std::vector<TranscriptSegment> out;
    out.reserve(segments.size());
    for (std::size_t k = 0; k < segments.size(); ++k)
        if (!removed[k]) out.push_back(segments[k]);
    return out;
}

}  // namespace LorvanCore
