/*
 * Answers, for a stretch of meeting time, whether the microphone could have picked up the call and
 * whether the user was mostly dictating. Writers append route spans and open or close dictations,
 * and readers walk those lists under the same mutex. A route span stores no end: it lasts until
 * the next one starts, so the starts must stay in order. Classifying an output device is a
 * separate step that touches none of this state.
 */
#include "LorvanCore/Live/MicrophoneTimeline.h"

#include <algorithm>
#include <limits>

#include "platform/foundation/Text.h"

namespace LorvanCore {

namespace {

bool containsAny(const std::string& text, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view w) { return text.find(w) != std::string::npos; });
}

}  // namespace

MicrophoneTimeline::MicrophoneTimeline(Route route) : spans_{Span{0, route, false}} {}

MicrophoneTimeline::Route MicrophoneTimeline::route() const {
    std::lock_guard guard(lock_);
    return spans_.empty() ? Route::unknown : spans_.back().route;
}

void MicrophoneTimeline::setRoute(Route route, std::int64_t atMs) {
    std::lock_guard guard(lock_);
    // A time earlier than the last start is moved up to it, which keeps the spans sorted; mayEcho
    // takes the next span's start as the end of the current one.
    const std::int64_t lastStart = spans_.empty() ? 0 : spans_.back().fromMs;
    spans_.push_back(Span{std::max(atMs, lastStart), route, false});
}

void MicrophoneTimeline::markEchoHeard() {
    std::lock_guard guard(lock_);
    if (!spans_.empty()) spans_.back().echoHeard = true;
}

void MicrophoneTimeline::beginDictation(std::int64_t atMs) {
    std::lock_guard guard(lock_);
    if (!dictations_.empty() && !dictations_.back().toMs) return;
    dictations_.push_back(Dictation{atMs, std::nullopt});
}

void MicrophoneTimeline::endDictation(std::int64_t atMs) {
    std::lock_guard guard(lock_);
    if (dictations_.empty() || dictations_.back().toMs) return;
    // An end before the begin becomes a dictation of no length rather than a negative one.
    dictations_.back().toMs = std::max(atMs, dictations_.back().fromMs);
}

bool MicrophoneTimeline::mayEcho(std::int64_t fromMs, std::int64_t toMs) const {
    std::lock_guard guard(lock_);
    for (std::size_t i = 0; i < spans_.size(); ++i) {
        const Span& span = spans_[i];
        const bool last = i + 1 == spans_.size();
        // Both ends of the stretch count as inside, and the last span is open-ended. With
        // headphones from 0 and speakers from 5000, the stretch 4000 to 5000 already touches the
        // speakers and may echo.
        const bool overlaps = toMs >= span.fromMs && (last || fromMs < spans_[i + 1].fromMs);
        if (overlaps && (span.route != Route::headphones || span.echoHeard)) return true;
    }
    return false;
}

bool MicrophoneTimeline::isDictation(std::int64_t fromMs, std::int64_t toMs) const {
    // An open dictation reaches practically to the end of time; the margin keeps the slack from overflowing.
    constexpr std::int64_t openEnd = std::numeric_limits<std::int64_t>::max() - dictationSlackMs;
    std::lock_guard guard(lock_);
    double covered = 0;
    for (const Dictation& d : dictations_) {
        // A dictation from 1000 to 2000 counts as 700 to 2300, so it covers 300 of the 500 ms
        // between 2000 and 2500, a share of 0.6, which is enough.
        const std::int64_t lo = std::max(d.fromMs - dictationSlackMs, fromMs);
        const std::int64_t hi = std::min(d.toMs.value_or(openEnd) + dictationSlackMs, toMs);
        if (lo < hi) covered += static_cast<double>(hi) - static_cast<double>(lo);
    }
    // The floor of 1 avoids dividing by zero; an empty stretch has nothing covered and gives
    // false.
    const double length = std::max<double>(static_cast<double>(toMs) - static_cast<double>(fromMs), 1.0);
    return covered / length > dictationShare;
}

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
    // For these codes a speaker word wins even beside a headphone word, and a name with neither
    // counts as headphones.
    if (transport == "blue" || transport == "blea") return speakerName ? Route::speakers : Route::headphones;
    if (transport == "hdmi" || transport == "dprt" || transport == "airp" || transport == "thun")
        return headphoneName ? Route::headphones : Route::speakers;
    if (headphoneName) return Route::headphones;
    return speakerName ? Route::speakers : Route::unknown;
}

}  // namespace LorvanCore
