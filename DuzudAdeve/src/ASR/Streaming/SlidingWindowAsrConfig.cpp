/*
 * Builds and checks the settings for transcription over a sliding window, and makes the matching
 * error values. The presets start from the default settings and change a few of them, while the
 * applying methods return altered copies and leave their object untouched. Lengths are kept in
 * seconds, and validate() converts them to samples and throws if the window is malformed or longer
 * than the model takes. Nothing is checked before that call.
 */
#include "DuzudAdeve/ASR/Streaming/SlidingWindowAsrConfig.h"

#include <cmath>

#include "DuzudAdeve/Shared/NumberText.h"

namespace DuzudAdeve {

namespace {

constexpr std::int64_t windowRate = 16000;
constexpr std::int64_t maximumWindow = 240000;  // 15 s: the Parakeet model's largest input

// Seconds as samples, truncated; -1 for lengths no sample count can hold.
std::int64_t windowPart(double seconds) {
    const double value = seconds * windowRate;
    // The bounds keep the cast defined and leave room to add three parts without overflow. Smaller
    // negative lengths pass through as negative counts, which windowSamples() rejects.
    if (!std::isfinite(value) || value <= -9.0e15 || value >= 9.0e15) return -1;
    return static_cast<std::int64_t>(value);
}

// Rethrowing is the way to get at the message behind an exception_ptr. A null pointer and
// exceptions not derived from std::exception both give "unknown error".
std::string underlyingText(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "unknown error";
}

}  // namespace

SlidingWindowAsrConfig SlidingWindowAsrConfig::streaming() {
    SlidingWindowAsrConfig config;
    config.hypothesisChunkSeconds = 1.0;
    config.confirmationThreshold = 0.8;
    return config;
}

SlidingWindowAsrConfig SlidingWindowAsrConfig::custom(double chunkDuration, double confirmationThreshold) {
    SlidingWindowAsrConfig config;
    config.chunkSeconds = chunkDuration;
    const double half = chunkDuration * 0.5;
    // Half the chunk, but at most one second: 1.5 s gives 0.75, 4 s gives 1.0. NaN is caught
    // separately because std::min would return it here.
    config.hypothesisChunkSeconds = std::isnan(half) ? 1.0 : std::min(half, 1.0);
    config.confirmationThreshold = confirmationThreshold;
    return config;
}

std::int64_t SlidingWindowAsrConfig::windowSamples() const {
    const std::int64_t parts[] = {windowPart(leftContextSeconds), windowPart(chunkSeconds), windowPart(rightContextSeconds)};
    std::int64_t total = 0;
    for (std::int64_t part : parts) {
        // Each part is tested on its own, so a negative length cannot be hidden by the others: 10,
        // -1 and 2 seconds give -1, not a window of 11 seconds.
        if (part < 0) return -1;
        total += part;
    }
    return total;
}

ASRConfig SlidingWindowAsrConfig::asrConfig() const {
    ASRConfig config;
    config.tdtConfig = tdtConfig.value_or(TdtConfig::standard());
    return config;
}

SlidingWindowAsrConfig SlidingWindowAsrConfig::applying(const TdtConfig& config) const {
    SlidingWindowAsrConfig copy = *this;
    copy.tdtConfig = config;
    return copy;
}

// An empty hint clears a language that was set before.
SlidingWindowAsrConfig SlidingWindowAsrConfig::applying(std::optional<Language> hint) const {
    SlidingWindowAsrConfig copy = *this;
    copy.language = hint;
    return copy;
}

void SlidingWindowAsrConfig::validate() const {
    const std::int64_t window = windowSamples();
    // Used for the messages only; the decision rests on the sample count, whose parts are
    // truncated one by one.
    const double seconds = leftContextSeconds + chunkSeconds + rightContextSeconds;
    if (window < 0)
        throw SlidingWindowAsrError::invalidConfiguration(
            "leftContextSeconds + chunkSeconds + rightContextSeconds = " + shortestText(seconds) +
            "s is not a window length the model can take");
    // The limit itself is allowed: 2 + 11 + 2 seconds make 240000 samples and pass.
    if (window > maximumWindow)
        throw SlidingWindowAsrError::invalidConfiguration(
            "leftContextSeconds + chunkSeconds + rightContextSeconds = " + shortestText(seconds) + "s (" +
            std::to_string(window) + " samples) exceeds the model's maximum input of 15.0s (240000 samples at 16 kHz)");
}

// One entry per timing, in the same order and with repeats kept, so positions match tokenTimings.
std::vector<std::string> SlidingWindowTranscriptionUpdate::tokens() const {
    std::vector<std::string> out;
    out.reserve(tokenTimings.size());
    for (const auto& timing : tokenTimings) out.push_back(timing.token);
    return out;
}

// Every source other than system is reported as the microphone.
const char* audioSourceName(AudioSource source) { return source == AudioSource::system ? "system" : "microphone"; }

SlidingWindowAsrError SlidingWindowAsrError::streamAlreadyExists(AudioSource source) {
    return {Kind::streamAlreadyExists, std::string("A stream already exists for source: ") + audioSourceName(source)};
}
// The cause is kept beside the message, so a handler can still rethrow the original exception. The
// two factories below do the same.
SlidingWindowAsrError SlidingWindowAsrError::audioBufferProcessingFailed(std::exception_ptr error) {
    return {Kind::audioBufferProcessingFailed, "Audio buffer processing failed: " + underlyingText(error), error};
}
SlidingWindowAsrError SlidingWindowAsrError::audioConversionFailed(std::exception_ptr error) {
    return {Kind::audioConversionFailed, "Audio conversion failed: " + underlyingText(error), error};
}
SlidingWindowAsrError SlidingWindowAsrError::modelProcessingFailed(std::exception_ptr error) {
    return {Kind::modelProcessingFailed, "Model processing failed: " + underlyingText(error), error};
}
SlidingWindowAsrError SlidingWindowAsrError::invalidConfiguration(const std::string& message) {
    return {Kind::invalidConfiguration, "Invalid configuration: " + message};
}
SlidingWindowAsrError SlidingWindowAsrError::modelsNotLoaded() {
    return {Kind::modelsNotLoaded, "ASR models have not been loaded"};
}
SlidingWindowAsrError SlidingWindowAsrError::bufferOverflow() {
    return {Kind::bufferOverflow, "Audio buffer overflow occurred"};
}

}  // namespace DuzudAdeve
