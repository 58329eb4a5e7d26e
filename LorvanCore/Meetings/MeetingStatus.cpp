/*
 * Stores a meeting status in JSON as its raw string and reads it back by looking that string up
 * among the known statuses.
 */
#include "LorvanCore/Meetings/MeetingStatus.h"

#include "platform/foundation/JsonLibrary.h"

#include "platform/foundation/JsonFields.h"

namespace LorvanCore {

void to_json(nlohmann::json& j, MeetingStatus status) {
    j = rawValue(status);
}

void from_json(const nlohmann::json& j, MeetingStatus& status) {
    status = platform::json::rawValueCase(j, meetingStatusFromRawValue, "meeting status");
}

}  // namespace LorvanCore
