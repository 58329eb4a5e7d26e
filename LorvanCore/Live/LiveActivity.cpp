/*
 * Chooses the state from the time since the last voice, whether a turn has come since, and the
 * lag.
 */
#include "LorvanCore/Live/LiveActivity.h"

namespace LorvanCore {

LiveActivity LiveActivity::resolve(std::chrono::nanoseconds now, std::optional<std::chrono::nanoseconds> lastVoiceAt,
                                   std::optional<std::chrono::nanoseconds> lastTurnAt, double lagSeconds) {
    if (!lastVoiceAt) return {Kind::quiet};
    const double since = std::chrono::duration<double>(now - *lastVoiceAt).count();
    if (!lastTurnAt || *lastVoiceAt > *lastTurnAt) {
        // The lag shrinks by the time since the voice: 30 s of lag, 4 s after it, leaves 26, above
        // 20, so 26 is reported.
        const double remaining = lagSeconds - since;
        if (remaining > lagWorthSaying) return {Kind::catchingUp, static_cast<std::int64_t>(remaining)};
        if (since < voiceHold) return {Kind::listening};
        if (since < writingPatience) return {Kind::writing};
        return {Kind::quiet};
    }
    return {since < voiceHold ? Kind::listening : Kind::quiet};
}

}  // namespace LorvanCore
