#pragma once
#include <cstdint>

#include <nlohmann/json.hpp>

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

// Every key is required.
inline void from_json(const nlohmann::json& j, MeetingConfiguration& c) {
    j.at("maxSegmentSeconds").get_to(c.maxSegmentSeconds);
    j.at("minSegmentSeconds").get_to(c.minSegmentSeconds);
    j.at("preRollMs").get_to(c.preRollMs);
    j.at("postRollMs").get_to(c.postRollMs);
    j.at("diarizationWindowSeconds").get_to(c.diarizationWindowSeconds);
    j.at("diarizationOverlapSeconds").get_to(c.diarizationOverlapSeconds);
    j.at("incrementalSummarySeconds").get_to(c.incrementalSummarySeconds);
    j.at("ringBufferSeconds").get_to(c.ringBufferSeconds);
}

}  // namespace LorvanCore
