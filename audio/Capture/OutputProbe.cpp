/*
 * Measures the loudness of the output mix by folding every captured buffer into three atomic
 * totals that can be read while capture runs. The stream opened by start() and the public
 * accumulate() both end in the same static accumulate(). The totals carry on across stop() and
 * start() until reset() zeroes them.
 */
#include "audio/Capture/OutputProbe.h"

#include <algorithm>
#include <cmath>

namespace LorvanAudio {

float OutputProbe::Counters::rms() const {
    // Frames are counted, not samples: two channels held at 0.5 add 0.5 per frame, which gives
    // about 0.71.
    return static_cast<float>(std::sqrt(sumOfSquares / static_cast<double>(frames > 0 ? frames : 1)));
}

OutputProbe::OutputProbe(platform::AudioBackend& backend) : backend_(backend) {}

OutputProbe::~OutputProbe() {
    stop();
}

void OutputProbe::start() {
    if (stream_) return;
    platform::CaptureHandlers handlers;
    handlers.onBlock = [state = state_](const platform::CapturedBlock& block) {
        const std::uint32_t bytesPerFrame = block.format.channels * sizeof(float);
        accumulate(*state, block.samples, std::size_t(block.frames) * bytesPerFrame, bytesPerFrame);
    };
    try {
        // A throw leaves stream_ empty, so a later start() tries again.
        stream_ = backend_.openOutputMix(std::move(handlers));
    } catch (const platform::AudioBackendError& e) {
        throw ProbeError::tap(e.code());
    }
}

void OutputProbe::stop() {
    stream_.reset();
}

void OutputProbe::reset() {
    state_->peak.store(0);
    state_->sumOfSquares.store(0);
    state_->frames.store(0);
}

OutputProbe::Counters OutputProbe::counters() const {
    // Each total is loaded on its own, so a buffer arriving meanwhile may show in one and not yet
    // in another.
    return {state_->peak.load(), state_->sumOfSquares.load(), state_->frames.load()};
}

void OutputProbe::accumulate(const float* samples, std::size_t byteSize, std::uint32_t bytesPerFrame) {
    accumulate(*state_, samples, byteSize, bytesPerFrame);
}

void OutputProbe::accumulate(State& state, const float* samples, std::size_t byteSize, std::uint32_t bytesPerFrame) {
    if (!samples || byteSize == 0) return;
    const std::size_t count = byteSize / sizeof(float);
    float peak = 0;
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        peak = std::max(peak, std::abs(samples[i]));
        sum += static_cast<double>(samples[i]) * samples[i];
    }
    // A failed exchange reloads `seen`, so the loop also ends once another thread has stored a
    // higher peak.
    for (float seen = state.peak.load(std::memory_order_relaxed);
         peak > seen && !state.peak.compare_exchange_weak(seen, peak, std::memory_order_relaxed);) {
    }
    for (double total = state.sumOfSquares.load(std::memory_order_relaxed);
         !state.sumOfSquares.compare_exchange_weak(total, total + sum, std::memory_order_relaxed);) {
    }
    state.frames.fetch_add(static_cast<std::int64_t>(byteSize / std::max<std::uint32_t>(bytesPerFrame, 1)),
                           std::memory_order_relaxed);
}

}  // namespace LorvanAudio
