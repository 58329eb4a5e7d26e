#pragma once
#include <cstdint>

#include <nlohmann/json_fwd.hpp>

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

void to_json(nlohmann::json& j, const MeetingConfiguration& c);

// Every key is required, numbers as numbers and the two roll lengths as integers.
void from_json(const nlohmann::json& j, MeetingConfiguration& c);

}  // namespace LorvanCore
