/*
 * Detects speech starts and ends one chunk at a time, with the stream's memory held in a state the
 * caller passes in and gets back. Each processStreamingChunk call runs the model on the chunk,
 * compares the probability with two thresholds and returns the updated state, which must go into
 * the next call. finishStreaming closes speech that is still open when the audio ends.
 */
#include <algorithm>
#include <cmath>

#include "DuzudAdeve/src/VAD/VadManagerImpl.h"
#include "DuzudAdeve/src/VAD/VadManagerInternals.h"

namespace DuzudAdeve {

namespace {

VadStreamEvent event(VadStreamEvent::Kind kind, std::int64_t sample, bool returnSeconds, int resolution) {
    VadStreamEvent result{kind, sample, std::nullopt};
    if (returnSeconds) {
        // Rounds to `resolution` decimals: sample 4096 is 0.256 s, or 0.3 at resolution 1.
        const double scale = std::pow(10.0, resolution);
        result.time = std::round(static_cast<double>(sample) / VadManager::sampleRate * scale) / scale;
    }
    return result;
}

}  // namespace

VadStreamResult VadManager::processStreamingChunk(std::span<const float> chunk, const VadStreamState& state,
                                                  const VadSegmentationConfig& config, bool returnSeconds,
                                                  int timeResolution) {
    config.validate();
    VadResult step;
    {
        // Held for the model step alone, since nothing after it touches the pooled arrays.
        std::lock_guard guard(impl_->lock);
        step = impl_->chunk(chunk, state.modelState);
    }
    const float p = step.probability;
    const auto length = static_cast<std::int64_t>(chunk.size());
    const std::int64_t total = state.processedSamples + length;
    const auto [speech, negative] = VadManagerInternals::thresholds(config, impl_->config.defaultThreshold);
    const std::int64_t pad = VadManagerInternals::sampleCount(config.speechPadding);
    const std::int64_t minSilence = VadManagerInternals::sampleCount(config.minSilenceDuration);

    // Starting from a copy of the old state carries a pending silence unchanged through a chunk
    // between the thresholds.
    VadStreamResult result{state, std::nullopt, p};
    result.state.modelState = std::move(step.outputState);
    result.state.processedSamples = total;
    auto& next = result.state;
    if (p >= speech) {
        // Only the change into speech is reported, placed at this chunk's first sample less the
        // padding.
        if (!state.triggered)
            result.event = event(VadStreamEvent::Kind::speechStart, std::max<std::int64_t>(0, total - pad - length),
                                 returnSeconds, timeResolution);
        next.triggered = true;
        next.tempEndSample.reset();
    } else if (p < negative && state.triggered) {
        // The pending end is where the first quiet chunk ended. With 4096-sample chunks, 0.75 s
        // minimum silence and 0.1 s padding, a pending end of 45056 fires once the total reaches
        // 57344, and the event is placed at 45056 + 1600 - 4096 = 42560.
        const std::int64_t tempEnd = state.tempEndSample.value_or(total);
        if (total - tempEnd >= minSilence) {
            next.triggered = false;
            next.tempEndSample.reset();
            result.event = event(VadStreamEvent::Kind::speechEnd, std::max<std::int64_t>(0, tempEnd + pad - length),
                                 returnSeconds, timeResolution);
        } else {
            next.tempEndSample = tempEnd;
        }
    }
    return result;
}

std::optional<VadStreamEvent> VadManager::finishStreaming(const VadStreamState& state,
                                                          const VadSegmentationConfig& config, bool returnSeconds,
                                                          int timeResolution) const {
    if (!state.triggered) return std::nullopt;
    config.validate();
    // A pending silence began one model chunk before its recorded end; without one speech lasted to the end.
    const std::int64_t end = state.tempEndSample
                                 ? std::max<std::int64_t>(0, *state.tempEndSample - chunkSize) + VadManagerInternals::sampleCount(config.speechPadding)
                                 : state.processedSamples;
    // The clamp keeps padding from placing the end past the audio received.
    return event(VadStreamEvent::Kind::speechEnd, std::clamp<std::int64_t>(end, 0, state.processedSamples),
                 returnSeconds, timeResolution);
}

}  // namespace DuzudAdeve
