/*
 * Maps the live pipeline's tuning values to a flat JSON object and back. Both directions spell the
 * same eight keys by hand, so a new field has to be added to each of them and to the struct.
 */
#include "LorvanCore/Meetings/MeetingConfiguration.h"

#include "platform/foundation/JsonLibrary.h"

#include "platform/foundation/JsonFields.h"

namespace LorvanCore {

void to_json(nlohmann::json& j, const MeetingConfiguration& c) {
    j = {{"maxSegmentSeconds", c.maxSegmentSeconds},
         {"minSegmentSeconds", c.minSegmentSeconds},
         {"preRollMs", c.preRollMs},
         {"postRollMs", c.postRollMs},
         {"diarizationWindowSeconds", c.diarizationWindowSeconds},
         {"diarizationOverlapSeconds", c.diarizationOverlapSeconds},
         {"incrementalSummarySeconds", c.incrementalSummarySeconds},
         {"ringBufferSeconds", c.ringBufferSeconds}};
}

void from_json(const nlohmann::json& j, MeetingConfiguration& c) {
    // Fields are overwritten one after the other: if a read throws, the earlier ones already hold
    // the new values. The struct's defaults don't stand in for a missing key.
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
