/*
 * Defines a meeting's progress and its text form, with one switch as the source of the strings and
 * the reverse lookup built on it, so the two directions can't drift apart.
 */
#pragma once
#include <array>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace LorvanCore {

// A meeting's progress, kept in `meetings.status`. The launch scan turns a meeting still recording
// or processing into an interrupted one.
enum class MeetingStatus { recording, interrupted, processing, complete };

// The reverse lookup scans this list, so a status left out of it could be written but not read
// back.
inline constexpr std::array<MeetingStatus, 4> allMeetingStatuses{MeetingStatus::recording, MeetingStatus::interrupted,
                                                                 MeetingStatus::processing, MeetingStatus::complete};

constexpr std::string_view rawValue(MeetingStatus status) {
    switch (status) {
        case MeetingStatus::recording:
            return "recording";
        case MeetingStatus::interrupted:
            return "interrupted";
        case MeetingStatus::processing:
            return "processing";
        // Leaves the switch so that the function ends in a return for every value.
        case MeetingStatus::complete:
            break;
    }
    return "complete";
}

// Matches exactly, including case: "Complete" gives nothing.
constexpr std::optional<MeetingStatus> meetingStatusFromRawValue(std::string_view raw) {
    for (MeetingStatus status : allMeetingStatuses)
        if (rawValue(status) == raw) return status;
    return std::nullopt;
}

void to_json(nlohmann::json& j, MeetingStatus status);
void from_json(const nlohmann::json& j, MeetingStatus& status);

}  // namespace LorvanCore
