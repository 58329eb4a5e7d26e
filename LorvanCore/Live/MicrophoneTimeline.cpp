#include "LorvanCore/Live/MicrophoneTimeline.h"

#include <algorithm>

#include "platform/foundation/Text.h"

namespace LorvanCore {

namespace {

bool containsAny(const std::string& text, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view w) { return text.find(w) != std::string::npos; });
}

}  // namespace

MicrophoneTimeline::Route MicrophoneTimeline::classify(std::string_view transport,
                                                       const std::optional<std::string>& dataSource,
                                                       std::string_view name) {
    const std::string lower = platform::text::lowercased(name);
    const bool headphoneName = containsAny(lower, {"headphone", "kopfhörer", "kopfhoerer", "airpods", "headset",
                                                   "earbud", "earphone", "buds", "beats", "in-ear"});
    const bool speakerName = containsAny(
        lower, {"speaker", "lautsprecher", "homepod", "soundlink", "boom", "display", "monitor", " tv", "pill"});
    if (transport == "bltn") {
        if (dataSource == "hdpn") return Route::headphones;
        if (dataSource == "ispk") return Route::speakers;
        return headphoneName ? Route::headphones : Route::speakers;
    }
    if (transport == "blue" || transport == "blea") return speakerName ? Route::speakers : Route::headphones;
    if (transport == "hdmi" || transport == "dprt" || transport == "airp" || transport == "thun")
        return headphoneName ? Route::headphones : Route::speakers;
    if (headphoneName) return Route::headphones;
    return speakerName ? Route::speakers : Route::unknown;
}

}  // namespace LorvanCore
