#pragma once
#include <array>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "LorvanCore/Transcript/AudioTrack.h"

namespace LorvanCore {

// A call (microphone plus the call's audio) or a meeting in the room (microphone only).
enum class MeetingMode { online, inPerson };

inline constexpr std::array<MeetingMode, 2> allMeetingModes{MeetingMode::online, MeetingMode::inPerson};

constexpr std::string_view rawValue(MeetingMode mode) {
    return mode == MeetingMode::online ? "online" : "inPerson";
}

constexpr std::optional<MeetingMode> meetingModeFromRawValue(std::string_view raw) {
    for (MeetingMode mode : allMeetingModes)
        if (rawValue(mode) == raw) return mode;
    return std::nullopt;
}

constexpr bool capturesSystemAudio(MeetingMode mode) {
    return mode == MeetingMode::online;
}
// In a call every microphone turn is the local user's own.
constexpr bool microphoneIsLocalUser(MeetingMode mode) {
    return mode == MeetingMode::online;
}
// The track whose speakers are told apart.
constexpr AudioTrack diarizedTrack(MeetingMode mode) {
    return mode == MeetingMode::online ? AudioTrack::systemAudio : AudioTrack::microphone;
}

void to_json(nlohmann::json& j, MeetingMode mode);
void from_json(const nlohmann::json& j, MeetingMode& mode);

}  // namespace LorvanCore
