/*
 * Stores a meeting mode in JSON as its raw string and reads it back by looking that string up
 * among the known modes.
 */
#include "LorvanCore/Meetings/MeetingMode.h"

#include "platform/foundation/JsonLibrary.h"

#include "platform/foundation/JsonFields.h"

namespace LorvanCore {

void to_json(nlohmann::json& j, MeetingMode mode) {
    j = rawValue(mode);
}

void from_json(const nlohmann::json& j, MeetingMode& mode) {
    mode = platform::json::rawValueCase(j, meetingModeFromRawValue, "meeting mode");
}

}  // namespace LorvanCore
