/*
 * Stores a track in JSON as its raw string and reads it back by searching the header's list of
 * tracks.
 */
#include "LorvanCore/Transcript/AudioTrack.h"

#include "platform/foundation/JsonLibrary.h"

#include "platform/foundation/JsonFields.h"

namespace LorvanCore {

void to_json(nlohmann::json& j, AudioTrack track) {
    j = rawValue(track);
}

void from_json(const nlohmann::json& j, AudioTrack& track) {
    track = platform::json::rawValueCase(j, audioTrackFromRawValue, "track");
}

}  // namespace LorvanCore
