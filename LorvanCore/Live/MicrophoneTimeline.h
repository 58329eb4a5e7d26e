#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace LorvanCore {

// Where the call's sound went during a meeting. This holds the output-route rule the audio device
// layer needs; the timeline's spans join it here.
class MicrophoneTimeline {
public:
    enum class Route { speakers, headphones, unknown };

    // Classifies an output device from its four-character transport code ("bltn", "blue", …, or
    // empty when unknown), the data-source code of its output ("hdpn", "ispk") and its name.
    static Route classify(std::string_view transport, const std::optional<std::string>& dataSource,
                          std::string_view name);
};

inline constexpr std::array<MicrophoneTimeline::Route, 3> allRoutes{
    MicrophoneTimeline::Route::speakers, MicrophoneTimeline::Route::headphones, MicrophoneTimeline::Route::unknown};

constexpr std::string_view rawValue(MicrophoneTimeline::Route route) {
    switch (route) {
        case MicrophoneTimeline::Route::speakers:
            return "speakers";
        case MicrophoneTimeline::Route::headphones:
            return "headphones";
        case MicrophoneTimeline::Route::unknown:
            break;
    }
    return "unknown";
}

constexpr std::optional<MicrophoneTimeline::Route> routeFromRawValue(std::string_view raw) {
    for (auto route : allRoutes)
        if (rawValue(route) == raw) return route;
    return std::nullopt;
}

}  // namespace LorvanCore
