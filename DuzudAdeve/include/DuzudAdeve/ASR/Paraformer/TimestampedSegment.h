#pragma once
#include <string>

namespace DuzudAdeve {

// One token or joined word of a timed Paraformer transcript, in seconds from the start of the audio.
struct TimestampedSegment {
    double startTime = 0;
    double endTime = 0;
    std::string text;

    bool operator==(const TimestampedSegment&) const = default;
};

}  // namespace DuzudAdeve
