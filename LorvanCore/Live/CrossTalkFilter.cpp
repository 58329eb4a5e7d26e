#include "LorvanCore/Live/CrossTalkFilter.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>

#include "platform/foundation/Text.h"

namespace LorvanCore {

namespace {

bool isAlphanumeric(UChar32 c) {
    return c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// Longer than two user-perceived characters; an ASCII piece counts its bytes.
bool isLongWord(std::string_view piece) {
    if (piece.size() <= 2) return false;
    if (std::all_of(piece.begin(), piece.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return true;
    return platform::text::graphemeCount(piece) > 2;
}

// A text's words as sorted ids, so two texts' shared count is one merge.
struct WordBag {
    std::vector<std::int32_t> ids;
};

class WordBags {
public:
    WordBag bag(std::string_view text) {
        WordBag out;
        for (auto& word : CrossTalkFilter::words(text)) {
            auto [it, inserted] = ids_.try_emplace(std::move(word), static_cast<std::int32_t>(ids_.size()));
            out.ids.push_back(it->second);
        }
        std::sort(out.ids.begin(), out.ids.end());
        return out;
    }

private:
    std::unordered_map<std::string, std::int32_t> ids_;
};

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

namespace {

// Plain ASCII lower-cases and splits byte by byte, as the Unicode rules do for it, without ICU.
bool asciiWords(std::string_view text, std::vector<std::string>& out) {
    if (!std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return false;
    std::size_t start = 0;
    auto close = [&](std::size_t end) {
        if (end - start > 2) {
            std::string word(text.substr(start, end - start));
            for (char& c : word)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            out.push_back(std::move(word));
        }
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) continue;
        close(i);
        start = i + 1;
    }
    close(text.size());
    return true;
}

}  // namespace

std::vector<std::string> CrossTalkFilter::words(std::string_view text) {
    std::vector<std::string> out;
    if (asciiWords(text, out)) return out;
    const std::string lower = platform::text::lowercased(text);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(lower.data());
    const auto length = static_cast<std::int32_t>(lower.size());
    std::int32_t pieceStart = 0;
    std::int32_t i = 0;
    auto close = [&](std::int32_t end) {
        std::string_view piece(lower.data() + pieceStart, static_cast<std::size_t>(end - pieceStart));
        if (isLongWord(piece)) out.emplace_back(piece);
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
    if (x.ids.empty() || y.ids.empty()) return 0;
    return static_cast<double>(shared(x, y)) / static_cast<double>(std::min(x.ids.size(), y.ids.size()));
}

std::vector<bool> CrossTalkFilter::repeats(const std::vector<Item>& items) const {
    std::vector<bool> out(items.size(), false);
    WordBags bags;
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
        if (!(s <= u.end + maxTimeOffset && u.start <= e + maxTimeOffset)) return false;
        int count = 0;
        if (!t.ids.empty()) {
            count = shared(t, u.words);
            if (count < minimumSharedWords) return false;
        } else if (minimumSharedWords > 0) {
            return false;
        }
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
        const WordBag t = bags.bag(item.text);
        bool repeat =
            std::any_of(unbounded.begin(), unbounded.end(), [&](const Utterance& u) { return decides(s, e, t, u); });
        if (!repeat && !sorted.empty()) {
            // Every compatible utterance starts no later than e + offset and ends no earlier than
            // s − offset, so it starts no earlier than s − offset − the longest utterance; a second of
            // margin keeps rounding from cutting one off (the exact test is made on each).
            const double latest = e + maxTimeOffset;
            const double earliest = s - maxTimeOffset - longest - 1.0;
            auto first = sorted.begin();
            if (!std::isnan(earliest))
                first = std::lower_bound(sorted.begin(), sorted.end(), earliest,
                                         [](const Utterance& u, double v) { return u.start < v; });
            auto last = std::isnan(latest) ? sorted.end()
                                           : std::upper_bound(sorted.begin(), sorted.end(), latest,
                                                              [](double v, const Utterance& u) { return v < u.start; });
            for (auto it = first; it < last && !repeat; ++it) repeat = decides(s, e, t, *it);
        }
        out[k] = repeat;
    }
    return out;
}

std::vector<TurnRecord> CrossTalkFilter::filter(const std::vector<TurnRecord>& turns,
                                                const MicrophoneTimeline* microphone) const {
    if (std::none_of(turns.begin(), turns.end(),
                     [](const TurnRecord& t) { return t.source == AudioTrack::systemAudio; }))
        return turns;
    std::vector<Item> items;
    items.reserve(turns.size());
    for (const TurnRecord& turn : turns) {
        const bool callSide = turn.source == AudioTrack::systemAudio;
        const bool candidate =
            turn.source == AudioTrack::microphone && (!microphone || microphone->mayEcho(turn.startMs, turn.endMs));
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
