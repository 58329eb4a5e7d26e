/*
 * Converts a meeting platform to its display name and back; the reverse look-up runs the forward
 * one over the platform list, so each name is spelled in one place.
 */
#include "meet/Calls/MeetingWindow.h"

namespace LorvanMeet {

std::string_view rawValue(MeetingPlatform platform) {
    switch (platform) {
        case MeetingPlatform::googleMeet:
            return "Google Meet";
        case MeetingPlatform::zoom:
            return "Zoom";
        case MeetingPlatform::teams:
            return "Microsoft Teams";
        case MeetingPlatform::webex:
            return "Webex";
        case MeetingPlatform::slack:
            return "Slack";
        case MeetingPlatform::discord:
            return "Discord";
        case MeetingPlatform::other:
            return "Meeting";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "Meeting";
}

std::optional<MeetingPlatform> meetingPlatformFromRawValue(std::string_view raw) {
    for (MeetingPlatform p : allMeetingPlatforms)
        if (rawValue(p) == raw) return p;
    return std::nullopt;
}

}  // namespace LorvanMeet
