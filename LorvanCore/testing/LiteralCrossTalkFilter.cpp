/*
 * Marks each microphone candidate that repeats a nearby call-side item by testing it against the
 * call-side items one at a time, up to the first match. literalFilter builds one item per turn,
 * asks literalRepeats for the marks and keeps the unmarked turns in input order. Marks and turns
 * are matched by index alone, so no turn may be skipped when the items are built.
 */
#include "LorvanCore/testing/LiteralCrossTalkFilter.h"

#include <algorithm>

namespace LorvanCore::testing {

std::vector<bool> literalRepeats(const CrossTalkFilter& filter, const std::vector<CrossTalkFilter::Item>& items) {
    std::vector<bool> out(items.size(), false);
    std::vector<const CrossTalkFilter::Item*> utterances;
    for (const auto& item : items)
        if (item.callSide) utterances.push_back(&item);
    if (utterances.empty()) return out;
    for (std::size_t k = 0; k < items.size(); ++k) {
        const auto& t = items[k];
        if (t.callSide || !t.candidate) continue;
        for (const auto* u : utterances) {
            // Neither span may start more than maxTimeOffset after the other ends: with 2, an item
            // starting at 5 s still meets one ending at 3 s.
            if (!(t.start <= u->end + filter.maxTimeOffset && u->start <= t.end + filter.maxTimeOffset)) continue;
            // A wordless text shares no words, so it reaches the similarity test only when no
            // minimum is asked.
            if (!CrossTalkFilter::words(t.text).empty()) {
                if (CrossTalkFilter::sharedWords(t.text, u->text) < filter.minimumSharedWords) continue;
            } else if (filter.minimumSharedWords > 0) {
                continue;
            }
            if (CrossTalkFilter::similarity(t.text, u->text) >= filter.similarityThreshold) {
                out[k] = true;
                break;
            }
        }
    }
    return out;
}

std::vector<TurnRecord> literalFilter(const CrossTalkFilter& filter, const std::vector<TurnRecord>& turns,
                                      const MicrophoneTimeline* microphone) {
    std::vector<CrossTalkFilter::Item> items;
    for (const auto& turn : turns)
        items.push_back(
            {static_cast<double>(turn.startMs) / 1000, static_cast<double>(turn.endMs) / 1000, turn.displayText(),
             turn.source == AudioTrack::systemAudio,
             turn.source == AudioTrack::microphone && (!microphone || microphone->mayEcho(turn.startMs, turn.endMs))});
    const auto removed = literalRepeats(filter, items);
    std::vector<TurnRecord> out;
    for (std::size_t k = 0; k < turns.size(); ++k)
        if (!removed[k]) out.push_back(turns[k]);
    return out;
}

}  // namespace LorvanCore::testing
