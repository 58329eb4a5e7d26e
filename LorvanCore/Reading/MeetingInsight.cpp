/*
 * Runs two independent, stateless passes over a meeting's turns: a sorted sweep that finds voices
 * talking over each other, and a scan that notices when in-person turns keep landing on one
 * speaker.
 */
#include "LorvanCore/Reading/MeetingInsight.h"

#include <algorithm>

namespace LorvanCore {

std::set<std::string> MeetingInsight::overlapping(const std::vector<TurnRecord>& turns) {
    std::vector<std::size_t> order;
    order.reserve(turns.size());
    for (std::size_t i = 0; i < turns.size(); ++i)
        if (turns[i].hasPlausibleTimes()) order.push_back(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return turns[a].startMs < turns[b].startMs; });
    std::set<std::string> ids;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const TurnRecord& a = turns[order[i]];
        // Sorting by start lets the inner loop stop at the first turn that begins at or after a's
        // end. With a at 0–1000 and b at 600–2000, the shared span is 1000 - 600 = 400 ms, just
        // enough to count.
        for (std::size_t j = i + 1; j < order.size() && turns[order[j]].startMs < a.endMs; ++j) {
            const TurnRecord& b = turns[order[j]];
            const bool otherVoice = a.source != b.source || a.speakerID != b.speakerID;
            if (otherVoice && std::min(a.endMs, b.endMs) - b.startMs >= overlapMs) {
                ids.insert(a.id);
                ids.insert(b.id);
            }
        }
    }
    return ids;
}

bool MeetingInsight::separationLooksStuck(const std::vector<TurnRecord>& turns, MeetingMode mode, double elapsed) {
    if (mode != MeetingMode::inPerson || elapsed < 180) return false;
    int settled = 0;
    const std::string* first = nullptr;
    for (const auto& turn : turns) {
        if (turn.speakerID == pendingSpeakerID) continue;
        // A second settled speaker proves that separation works, whatever the count.
        if (first && *first != turn.speakerID) return false;
        first = &turn.speakerID;
        ++settled;
    }
    return settled > 5;
}

}  // namespace LorvanCore
