/*
 * Converts a span to and from a flat JSON object.
 */
#include "LorvanCore/Transcript/SpeakerSpan.h"

#include "platform/foundation/JsonLibrary.h"

#include "platform/foundation/JsonFields.h"

namespace LorvanCore {

void to_json(nlohmann::json& j, const SpeakerSpan& s) {
    // Pairs that each begin with a string make nlohmann build an object here, not an array of
    // arrays.
    j = {{"start", s.start}, {"end", s.end}, {"name", s.name}, {"confidence", s.confidence}};
}

void from_json(const nlohmann::json& j, SpeakerSpan& s) {
    s.start = platform::json::number(j, "start");
    s.end = platform::json::number(j, "end");
    s.name = platform::json::string(j, "name");
    s.confidence = platform::json::number(j, "confidence");
}

}  // namespace LorvanCore
