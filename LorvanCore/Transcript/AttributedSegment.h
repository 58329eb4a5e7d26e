#pragma once
#include <string>

#include <nlohmann/json.hpp>

#include "LorvanCore/Transcript/AttributionSource.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/JsonFields.h"

namespace LorvanCore {

// One line of a finished transcript: seconds from the start of the meeting, the speaker's display
// name and how that speaker was decided.
struct AttributedSegment {
    double start = 0;
    double end = 0;
    std::string text;
    std::string speaker;
    AttributionSource source = AttributionSource::unknown;

    bool operator==(const AttributedSegment&) const = default;
};

// Whole seconds are written without a fraction; a time that is not finite throws.
inline void to_json(nlohmann::json& j, const AttributedSegment& s) {
    j = {{"start", platform::jsonNumber(s.start)},
         {"end", platform::jsonNumber(s.end)},
         {"text", s.text},
         {"speaker", s.speaker},
         {"source", s.source}};
}

// Every key is required: one broken line makes the whole transcript unreadable.
inline void from_json(const nlohmann::json& j, AttributedSegment& s) {
    s.start = platform::json::number(j, "start");
    s.end = platform::json::number(j, "end");
    s.text = platform::json::string(j, "text");
    s.speaker = platform::json::string(j, "speaker");
    s.source = platform::json::member(j, "source").get<AttributionSource>();
}

}  // namespace LorvanCore
