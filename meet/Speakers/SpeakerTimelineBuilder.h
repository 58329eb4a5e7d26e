#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "LorvanCore/Transcript/SpeakerSpan.h"

namespace LorvanMeet {

// Turns timed "who is speaking" observations into speaker spans: pauses up to `maxGap` are bridged,
// spans shorter than `minSpan` are dropped. A plain value; its owner serialises its use.
class SpeakerTimelineBuilder {
public:
    SpeakerTimelineBuilder(double maxGap, double minSpan) : maxGap_(maxGap), minSpan_(minSpan) {}

    void observe(const std::optional<std::string>& name, double at, double confidence);
    // The closed spans sorted by start (stable); may be called again.
    std::vector<LorvanCore::SpeakerSpan> finish();
    std::size_t spanCount() const { return spans_.size(); }

private:
    struct Open {
        std::string name;
        double start = 0;
        double last = 0;
        double confidence = 0;
    };
    void close();

    std::vector<LorvanCore::SpeakerSpan> spans_;
    std::optional<Open> current_;
    double maxGap_;
    double minSpan_;
};

}  // namespace LorvanMeet
