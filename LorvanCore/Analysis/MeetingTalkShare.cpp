#include "LorvanCore/Analysis/MeetingTalkShare.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "LorvanCore/Live/TranscriptLabels.h"

namespace LorvanCore {

std::vector<MeetingTalkShare::Share> MeetingTalkShare::shares(const std::vector<AttributedSegment>& segments) {
    // Summing is order-independent apart from floating-point rounding, which the sorted order fixes.
    std::vector<const AttributedSegment*> sorted;
    sorted.reserve(segments.size());
    for (const auto& segment : segments) sorted.push_back(&segment);
    std::stable_sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->start < b->start; });
    std::vector<std::string> speakers;
    std::unordered_map<std::string, double> totals;
    for (const auto* segment : sorted) {
        auto [total, fresh] = totals.try_emplace(segment->speaker, 0.0);
        if (fresh) speakers.push_back(segment->speaker);
        total->second += segment->end - segment->start;
    }
    std::vector<Share> out;
    double sum = 0;
    for (auto& speaker : TranscriptLabels::people(speakers)) {
        const double seconds = std::max(0.0, totals[speaker]);
        sum += seconds;
        out.push_back(Share{std::move(speaker), seconds, 0});
    }
    if (!(sum > 0)) return {};
    for (auto& share : out) share.fraction = share.seconds / sum;
    std::stable_sort(out.begin(), out.end(), [](const Share& a, const Share& b) { return a.seconds > b.seconds; });
    return out;
}

std::vector<MeetingTalkShare::Lane> MeetingTalkShare::lanes(const std::vector<AttributedSegment>& segments,
                                                            const std::vector<std::string>& speakers, double duration,
                                                            double bridging) {
    std::vector<Lane> out(speakers.size());
    if (!(duration > 0)) return out;
    for (std::size_t s = 0; s < speakers.size(); ++s) {
        Lane& lane = out[s];
        for (const auto& segment : segments) {
            if (segment.speaker != speakers[s]) continue;
            if (!lane.empty() && segment.start - lane.back().second <= bridging)
                lane.back().second = std::max(lane.back().second, segment.end);
            else lane.emplace_back(segment.start, segment.end);
        }
        for (auto& [lower, upper] : lane) {
            lower = std::min(std::max(lower / duration, 0.0), 1.0);
            upper = std::min(std::max(upper / duration, lower), 1.0);
        }
    }
    return out;
}

}  // namespace LorvanCore
