#pragma once
#include <cstdint>

#include <nlohmann/json.hpp>

#include "platform/foundation/JsonFields.h"

namespace LorvanCore {

// Tuning values of a meeting's live pipeline.
struct MeetingConfiguration {
    double maxSegmentSeconds = 30.0;
    double minSegmentSeconds = 0.3;
    std::int64_t preRollMs = 300;
    std::int64_t postRollMs = 500;
    double diarizationWindowSeconds = 90.0;
    double diarizationOverlapSeconds = 20.0;
    double incrementalSummarySeconds = 120.0;
    double ringBufferSeconds = 60.0;

    bool operator==(const MeetingConfiguration&) const = default;

    static const MeetingConfiguration& defaultConfiguration() {
        static const MeetingConfiguration value{};
        return value;
    }
};

inline void to_json(nlohmann::json& j, const MeetingConfiguration& c) {
    j = {{"maxSegmentSeconds", c.maxSegmentSeconds},
         {"minSegmentSeconds", c.minSegmentSeconds},
         {"preRollMs", c.preRollMs},
         {"postRollMs", c.postRollMs},
         {"diarizationWindowSeconds", c.diarizationWindowSeconds},
         {"diarizationOverlapSeconds", c.diarizationOverlapSeconds},
         {"incrementalSummarySeconds", c.incrementalSummarySeconds},
         {"ringBufferSeconds", c.ringBufferSeconds}};
}

// Every key is required, numbers as numbers and the two roll lengths as integers.
inline void from_json(const nlohmann::json& j, MeetingConfiguration& c) {
    c.maxSegmentSeconds = platform::json::number(j, "maxSegmentSeconds");
    c.minSegmentSeconds = platform::json::number(j, "minSegmentSeconds");
    c.preRollMs = platform::json::integer(j, "preRollMs");
    c.postRollMs = platform::json::integer(j, "postRollMs");
    c.diarizationWindowSeconds = platform::json::number(j, "diarizationWindowSeconds");
    c.diarizationOverlapSeconds = platform::json::number(j, "diarizationOverlapSeconds");
    c.incrementalSummarySeconds = platform::json::number(j, "incrementalSummarySeconds");
    c.ringBufferSeconds = platform::json::number(j, "ringBufferSeconds");
}

}  // namespace LorvanCore
