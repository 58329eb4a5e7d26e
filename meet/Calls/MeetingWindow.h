#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace LorvanMeet {

// The meeting service a window or call belongs to; the raw value is its display name.
enum class MeetingPlatform { googleMeet, zoom, teams, webex, slack, discord, other };

inline constexpr std::array<MeetingPlatform, 7> allMeetingPlatforms{
    MeetingPlatform::googleMeet, MeetingPlatform::zoom,    MeetingPlatform::teams, MeetingPlatform::webex,
    MeetingPlatform::slack,      MeetingPlatform::discord, MeetingPlatform::other};

std::string_view rawValue(MeetingPlatform platform);
// Only the exact display names are accepted.
std::optional<MeetingPlatform> meetingPlatformFromRawValue(std::string_view raw);

// A screen rectangle in points; all zero where the source gives no geometry.
struct WindowFrame {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const WindowFrame&) const = default;
};

// A detected meeting window or call. `id` is the X window id cut to 32 bits (X ids are 29-bit), 0 for
// a call found from an application's titles, which carry no window.
struct MeetingWindow {
    uint32_t id = 0;
    std::string title;
    std::string appName;
    WindowFrame frame;
    MeetingPlatform platform = MeetingPlatform::other;
    int32_t pid = 0;
    bool isPlayingAudio = false;
    bool operator==(const MeetingWindow&) const = default;
};

}  // namespace LorvanMeet
