#pragma once
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LorvanCore {

// Where the call's sound went during a meeting and when the user was dictating elsewhere, as spans on
// the meeting's clock (milliseconds since the recording started). Shared by the controller that writes
// it and the live pipeline that reads it; every operation holds the lock for its whole length and never
// calls out, so each answer is a snapshot.
class MicrophoneTimeline {
public:
    enum class Route { speakers, headphones, unknown };

    static constexpr double dictationShare = 0.5;
    static constexpr std::int64_t dictationSlackMs = 300;

    explicit MicrophoneTimeline(Route route);
    MicrophoneTimeline(const MicrophoneTimeline&) = delete;
    MicrophoneTimeline& operator=(const MicrophoneTimeline&) = delete;

    Route route() const;
    // Opens a span with the route; never before the last span's start. Appends even for the same route.
    void setRoute(Route route, std::int64_t atMs);
    // Echo was measured although the call plays on headphones: the current span becomes echo-prone.
    void markEchoHeard();
    // A second begin while one is open keeps the open one; an end without an open one does nothing.
    void beginDictation(std::int64_t atMs);
    void endDictation(std::int64_t atMs);

    // Whether the microphone may have heard the call anywhere in the stretch (unknown counts as speakers).
    bool mayEcho(std::int64_t fromMs, std::int64_t toMs) const;
    // Whether more than half of the stretch lies in dictation spans widened by the slack.
    bool isDictation(std::int64_t fromMs, std::int64_t toMs) const;

    // Classifies an output device from its four-character transport code ("bltn", "blue", …, or
    // empty when unknown), the data-source code of its output ("hdpn", "ispk") and its name.
    static Route classify(std::string_view transport, const std::optional<std::string>& dataSource,
                          std::string_view name);

private:
    struct Span {
        std::int64_t fromMs = 0;
        Route route = Route::unknown;
        bool echoHeard = false;
    };
    struct Dictation {
        std::int64_t fromMs = 0;
        std::optional<std::int64_t> toMs;
    };

    mutable std::mutex lock_;
    std::vector<Span> spans_;
    std::vector<Dictation> dictations_;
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
