#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "LorvanCore/Live/VoiceActivityDetecting.h"
#include "LorvanCore/Meetings/MeetingConfiguration.h"

namespace LorvanAudio {

// Cuts a track into speech segments by frame energy against an adaptive noise floor. A value: a copy
// carries the whole state. One detector serves one track.
class VoiceActivityDetector final : public LorvanCore::VoiceActivityDetecting {
public:
    static constexpr int frameSamples = 320;  // 20 ms at 16 kHz

    VoiceActivityDetector(const LorvanCore::MeetingConfiguration& config, double sampleRate, float activationRatio,
                          float absoluteFloor, std::int64_t hangoverMs);

    std::vector<LorvanCore::AudioSegmentRecord> append(std::span<const float> samples, LorvanCore::AudioTrack source) override;
    std::optional<LorvanCore::AudioSegmentRecord> flush(LorvanCore::AudioTrack source) override;
    std::int64_t positionMilliseconds() const override { return positionMs_; }
    std::optional<std::int64_t> openSegmentStartMs() const override {
        return inSpeech_ ? std::optional(speechStartMs_) : std::nullopt;
    }

    // max(absoluteFloor, noiseFloor × activationRatio).
    float threshold() const;

    float activationRatio = 0;
    float absoluteFloor = 0;
    std::int64_t hangoverMs = 0;

private:
    std::optional<LorvanCore::AudioSegmentRecord> close(LorvanCore::AudioTrack source);
    std::optional<LorvanCore::AudioSegmentRecord> split(LorvanCore::AudioTrack source, std::int64_t minMs);

    double sampleRate_;
    LorvanCore::MeetingConfiguration config_;
    float noiseFloor_;
    bool inSpeech_ = false;
    std::int64_t speechStartMs_ = 0;
    std::int64_t voiceStartMs_ = 0;
    std::int64_t lastVoiceMs_ = 0;
    std::int64_t positionMs_ = 0;
    std::vector<float> pending_;
    std::size_t pendingStart_ = 0;  // consumed frames stay until compaction
};

}  // namespace LorvanAudio
