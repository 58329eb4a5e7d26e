/*
 * Converts a transcript line to and from a JSON object, with the source field going through
 * AttributionSource's own conversions.
 */
#include "LorvanCore/Transcript/AttributedSegment.h"

#include "platform/foundation/JsonLibrary.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/JsonFields.h"

namespace LorvanCore {

void to_json(nlohmann::json& j, const AttributedSegment& s) {
    j = {{"start", platform::jsonNumber(s.start)},
         {"end", platform::jsonNumber(s.end)},
         {"text", s.text},
         {"speaker", s.speaker},
         {"source", s.source}};
}

// Fields are assigned one at a time, so a throw at a later key leaves s partly filled.
void from_json(const nlohmann::json& j, AttributedSegment& s) {
    s.start = platform::json::number(j, "start");
    s.end = platform::json::number(j, "end");
    s.text = platform::json::string(j, "text");
    s.speaker = platform::json::string(j, "speaker");
    s.source = platform::json::member(j, "source").get<AttributionSource>();
}

}  // namespace LorvanCore
