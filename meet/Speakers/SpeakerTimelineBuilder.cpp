#include "meet/Speakers/SpeakerTimelineBuilder.h"

#include <algorithm>

namespace LorvanMeet {

void SpeakerTimelineBuilder::close() {
    if (!current_) return;
    // The end lies maxGap after the latest observation, so it may reach into the next span.
    const double end = current_->last + maxGap_;
    if (end - current_->start >= minSpan_)
        spans_.push_back(LorvanCore::SpeakerSpan{current_->start, end, current_->name, current_->confidence});
    current_.reset();
}

void SpeakerTimelineBuilder::observe(const std::optional<std::string>& name, double at, double confidence) {
    if (name) {
        if (current_ && current_->name == *name && at - current_->last <= maxGap_) {
            current_->last = at;
            // A NaN confidence never replaces the span's own.
            if (confidence > current_->confidence) current_->confidence = confidence;
            return;
        }
        close();
        current_ = Open{*name, at, at, confidence};
        return;
    }
    if (current_ && at - current_->last > maxGap_) close();
}

std::vector<LorvanCore::SpeakerSpan> SpeakerTimelineBuilder::finish() {
    close();
    std::vector<LorvanCore::SpeakerSpan> sorted = spans_;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    return sorted;
}

}  // namespace LorvanMeet
