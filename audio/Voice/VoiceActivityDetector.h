#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "LorvanCore/Live/VoiceActivityDetecting.h"
#include "LorvanCore/Meetings/MeetingConfiguration.h"

#include <array>
#include <cmath>

namespace LorvanAudio {

// Cuts a track into speech segments by frame energy against an adaptive noise floor. A value: a copy
// carries the whole state. One detector serves one track.
//
// The adaptive floor does not rise inside a segment, so steady background noise loud enough to open
// one (a fan, an air conditioner) would keep it open for good. A second estimate follows such noise:
// the quietest noise-like frame of the last five seconds (minimum statistics; a frame is noise-like
// when its peak stands well above its RMS, which steady tones never do). The threshold uses the higher
// of the two floors; in a quiet room the second stays at or below the first and changes nothing.
class VoiceActivityDetector final : public LorvanCore::VoiceActivityDetecting {
public:
    static constexpr int frameSamples = 320;  // 20 ms at 16 kHz

    VoiceActivityDetector(const LorvanCore::MeetingConfiguration& config, double sampleRate, float activationRatio,
                          float absoluteFloor, std::int64_t hangoverMs);

    std::vector<LorvanCore::AudioSegmentRecord> append(std::span<const float> samples,
                                                       LorvanCore::AudioTrack source) override;
    std::optional<LorvanCore::AudioSegmentRecord> flush(LorvanCore::AudioTrack source) override;
    std::int64_t positionMilliseconds() const override { return positionMs_; }
    std::optional<std::int64_t> openSegmentStartMs() const override {
        return inSpeech_ ? std::optional(speechStartMs_) : std::nullopt;
    }

    // max(absoluteFloor, max(noiseFloor, tracked noise floor) × activationRatio).
    float threshold() const;

    float activationRatio = 0;
    float absoluteFloor = 0;
    std::int64_t hangoverMs = 0;

private:
    std::optional<LorvanCore::AudioSegmentRecord> close(LorvanCore::AudioTrack source);
    std::optional<LorvanCore::AudioSegmentRecord> split(LorvanCore::AudioTrack source, std::int64_t minMs);

    void trackNoise(float rms, float peak);

    // Minimum statistics: the quietest noise-like frame of each half second, over the last ten.
    static constexpr int kTrackFrames = 25;
    static constexpr int kTrackWindows = 10;

    double sampleRate_;
    LorvanCore::MeetingConfiguration config_;
    float noiseFloor_;
    std::array<float, kTrackWindows> windowMinima_{};
    int windowsFilled_ = 0;
    int windowIndex_ = 0;
    int framesInWindow_ = 0;
    float windowMinimum_ = INFINITY;
    float trackedFloor_ = 0;  // 0 until five seconds were seen, or when no frame was noise-like
    bool inSpeech_ = false;
    std::int64_t speechStartMs_ = 0;
    std::int64_t voiceStartMs_ = 0;
    std::int64_t lastVoiceMs_ = 0;
    std::int64_t positionMs_ = 0;
    std::vector<float> pending_;
    std::size_t pendingStart_ = 0;  // consumed frames stay until compaction
};

}  // namespace LorvanAudio
