/*
 * Converts a recognised segment to and from a flat JSON object with one member for each field.
 */
#include "LorvanCore/Transcript/TranscriptSegment.h"

#include "platform/foundation/JsonLibrary.h"

#include "platform/foundation/JsonFields.h"

namespace LorvanCore {

void to_json(nlohmann::json& j, const TranscriptSegment& s) {
    j = {{"start", s.start},
         {"end", s.end},
         {"text", s.text},
         {"track", s.track},
         {"noSpeechProbability", s.noSpeechProbability}};
}

void from_json(const nlohmann::json& j, TranscriptSegment& s) {
    s.start = platform::json::number(j, "start");
    s.end = platform::json::number(j, "end");
    s.text = platform::json::string(j, "text");
    s.track = platform::json::member(j, "track").get<AudioTrack>();
    // The probability is held as a float; widening to double loses nothing, so a written value
    // narrows back to the same one and equality survives the round trip.
    s.noSpeechProbability = static_cast<float>(platform::json::number(j, "noSpeechProbability"));
}

}  // namespace LorvanCore
