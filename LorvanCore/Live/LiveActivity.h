#pragma once
#include <chrono>
#include <cstdint>
#include <optional>

namespace LorvanCore {

// What the live pipeline is doing, in one word for the live views.
struct LiveActivity {
    enum class Kind { catchingUp, listening, writing, quiet };
    Kind kind = Kind::quiet;
    std::int64_t seconds = 0;  // how far behind, for `catchingUp`

    static constexpr double voiceHold = 1.2;
    static constexpr double writingPatience = 15;
    static constexpr double lagWorthSaying = 20;

    // Times are monotonic.
    static LiveActivity resolve(std::chrono::nanoseconds now, std::optional<std::chrono::nanoseconds> lastVoiceAt,
                                std::optional<std::chrono::nanoseconds> lastTurnAt, double lagSeconds);
    bool operator==(const LiveActivity&) const = default;
};

}  // namespace LorvanCore
