/*
 * Splits incoming samples into 320-sample frames, compares each frame's RMS with a threshold that
 * follows the noise, and keeps an in-speech state from one append to the next. Silence lasting the
 * hangover ends a segment through close; a segment grown long is cut by split while speech stays
 * open; flush closes what is open at the end. Times come from positionMs_, which advances once per
 * whole frame, and samples short of a frame wait in pending_ for the next append.
 */
#include "audio/Voice/VoiceActivityDetector.h"

#include <algorithm>
#include <cmath>

#include "platform/dsp/VectorOps.h"
#include "platform/foundation/UUID.h"

namespace LorvanAudio {

VoiceActivityDetector::VoiceActivityDetector(const LorvanCore::MeetingConfiguration& config, double sampleRate,
                                             float activationRatio, float absoluteFloor, std::int64_t hangoverMs)
    : activationRatio(activationRatio),
      absoluteFloor(absoluteFloor),
      hangoverMs(hangoverMs),
      sampleRate_(sampleRate),
      config_(config),
      noiseFloor_(absoluteFloor) {}

float VoiceActivityDetector::threshold() const {
    const float scaled = std::max(noiseFloor_, trackedFloor_) * activationRatio;
    // An overflowing or NaN product falls back to the fixed floor; no level would ever exceed it
    // otherwise.
    return std::isfinite(scaled) ? std::max(absoluteFloor, scaled) : absoluteFloor;
}

std::vector<LorvanCore::AudioSegmentRecord> VoiceActivityDetector::append(std::span<const float> samples,
                                                                          LorvanCore::AudioTrack source) {
    pending_.insert(pending_.end(), samples.begin(), samples.end());
    std::vector<LorvanCore::AudioSegmentRecord> emitted;
    if (pending_.size() - pendingStart_ < static_cast<std::size_t>(frameSamples)) return emitted;

    const auto frameMs = static_cast<std::int64_t>(frameSamples / sampleRate_ * 1000.0);
    const auto maxMs = static_cast<std::int64_t>(config_.maxSegmentSeconds * 1000.0);
    const auto minMs = static_cast<std::int64_t>(config_.minSegmentSeconds * 1000.0);
    // From 60 % of the maximum length on, a short pause is enough to cut: with a 10 s maximum,
    // from 6 s.
    const auto pauseLengthMs = static_cast<std::int64_t>(config_.maxSegmentSeconds * 1000.0 * 0.6);
    auto keep = [&emitted](std::optional<LorvanCore::AudioSegmentRecord> s) {
        if (s) emitted.push_back(std::move(*s));
    };

    while (pending_.size() - pendingStart_ >= static_cast<std::size_t>(frameSamples)) {
        const float* frame = pending_.data() + pendingStart_;
        pendingStart_ += frameSamples;
        const auto rms =
            static_cast<float>(std::sqrt(platform::sumOfSquaresDouble(frame, frameSamples) / frameSamples));
        float peak = 0;
        for (int i = 0; i < frameSamples; ++i) peak = std::max(peak, std::abs(frame[i]));
        // A frame with a non-finite level (a corrupt block) counts as quiet and leaves the noise
        // floor alone; otherwise one bad block would disable the adaptive floor for good.
        bool voiced = false;
        if (std::isfinite(rms)) {
            // Falls fast and rises slowly: a floor of 0.01 meeting an RMS of 0.002 drops to 0.0092
            // in one frame, while a louder frame moves it by 0.5 % of the difference, and only
            // outside speech.
            if (noiseFloor_ > rms) noiseFloor_ = 0.9f * noiseFloor_ + 0.1f * rms;
            else if (!inSpeech_) noiseFloor_ = 0.995f * noiseFloor_ + 0.005f * rms;
            // Keeps digital silence from driving the floor to zero.
            noiseFloor_ = std::max(noiseFloor_, 0.25f * absoluteFloor);
            trackNoise(rms, peak);
            // Both floors already include this frame when it is judged.
            voiced = rms > threshold();
        }

        if (voiced) {
            if (!inSpeech_) {
                inSpeech_ = true;
                voiceStartMs_ = positionMs_;
                // The segment starts earlier than the voice by the pre-roll, but not before the
                // track does. voiceStartMs_ keeps the real onset, from which close measures the
                // minimum length.
                speechStartMs_ = std::max<std::int64_t>(0, positionMs_ - config_.preRollMs);
            }
            positionMs_ += frameMs;
            // Taken after the advance, so it marks the end of the voiced frame.
            lastVoiceMs_ = positionMs_;
            if (positionMs_ - speechStartMs_ >= maxMs) keep(split(source, minMs));
        } else if (!inSpeech_) {
            positionMs_ += frameMs;
        } else if (positionMs_ - lastVoiceMs_ >= hangoverMs) {
            // The test precedes this frame's advance: with a 400 ms hangover and 20 ms frames, the
            // 21st quiet frame closes the segment.
            keep(close(source));
            positionMs_ += frameMs;
        } else {
            positionMs_ += frameMs;
            // 80 ms is four quiet frames of 20 ms; cutting there avoids a cut inside a word at the
            // maximum length.
            if (positionMs_ - speechStartMs_ >= pauseLengthMs && positionMs_ - lastVoiceMs_ >= 80)
                keep(split(source, minMs));
            else if (positionMs_ - speechStartMs_ >= maxMs) keep(split(source, minMs));
        }
    }
    // Erasing moves the remaining samples, less than one frame here, so it waits until at least 16
    // frames are consumed.
    if (pendingStart_ >= 16 * static_cast<std::size_t>(frameSamples)) {
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pendingStart_));
        pendingStart_ = 0;
    }
    return emitted;
}

void VoiceActivityDetector::trackNoise(float rms, float peak) {
    // Gaussian-like noise peaks near three times its RMS within a frame; a sine at 1.4, a square wave at 1.
    if (rms == 0.0f || peak > 2.0f * rms) windowMinimum_ = std::min(windowMinimum_, rms);
    if (++framesInWindow_ < kTrackFrames) return;
    // A ring of window minima. A window without a noise-like frame stores infinity, which loses to
    // any finite minimum.
    windowMinima_[std::size_t(windowIndex_)] = windowMinimum_;
    windowIndex_ = (windowIndex_ + 1) % kTrackWindows;
    windowsFilled_ = std::min(windowsFilled_ + 1, kTrackWindows);
    framesInWindow_ = 0;
    windowMinimum_ = INFINITY;
    // Until the ring is full, its zero-initialised slots would win the minimum.
    if (windowsFilled_ < kTrackWindows) return;
    const float lowest = *std::min_element(windowMinima_.begin(), windowMinima_.end());
    trackedFloor_ = std::isfinite(lowest) ? lowest : 0.0f;
}

std::optional<LorvanCore::AudioSegmentRecord> VoiceActivityDetector::flush(LorvanCore::AudioTrack source) {
    if (!inSpeech_) return std::nullopt;
    return close(source);
}

std::optional<LorvanCore::AudioSegmentRecord> VoiceActivityDetector::close(LorvanCore::AudioTrack source) {
    inSpeech_ = false;
    // The post-roll may not pass the audio heard so far: with the last voice at 5000, a post-roll
    // of 200 and the position at 5060, the end is 5060.
    const std::int64_t end = std::min(positionMs_, lastVoiceMs_ + config_.postRollMs);
    const auto minMs = static_cast<std::int64_t>(config_.minSegmentSeconds * 1000.0);
    // Measured on the voice alone, without pre-roll or post-roll, so padding cannot carry a click
    // over the minimum. The state is already closed, and the short segment is dropped.
    if (lastVoiceMs_ - voiceStartMs_ < minMs) return std::nullopt;
    return LorvanCore::AudioSegmentRecord{platform::UUID::random().uuidString(), source, speechStartMs_, end};
}

std::optional<LorvanCore::AudioSegmentRecord> VoiceActivityDetector::split(LorvanCore::AudioTrack source,
                                                                           std::int64_t minMs) {
    std::optional<LorvanCore::AudioSegmentRecord> segment;
    if (positionMs_ - speechStartMs_ >= minMs)
        segment =
            LorvanCore::AudioSegmentRecord{platform::UUID::random().uuidString(), source, speechStartMs_, positionMs_};
    // Runs even when the piece was too short to return. Speech stays open, and the next segment
    // begins exactly here, without pre-roll, so consecutive pieces neither overlap nor leave a
    // gap.
    speechStartMs_ = voiceStartMs_ = lastVoiceMs_ = positionMs_;
    return segment;
}

}  // namespace LorvanAudio
