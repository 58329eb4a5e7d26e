#pragma once
#include <optional>
#include <span>
#include <vector>

namespace LorvanCore {

// Shortens a finished dictation before recognition: the silence before the first and after the last
// speech goes (with a small margin), and pauses longer than two seconds become one second.
struct SpeechTrim {
    SpeechTrim() = delete;

    static constexpr double leadSeconds = 0.25;
    static constexpr double tailSeconds = 0.4;
    static constexpr double longPauseSeconds = 2;
    static constexpr double shortenedPauseSeconds = 1;

    // Frames of 320 samples whatever the rate; recordings under five frames are left alone.
    static constexpr std::size_t frameLength = 320;
    static constexpr std::size_t minimumSamples = 1600;

    // `sampleRate` must be positive and finite. Returns the samples unchanged when nothing stands out
    // from the noise floor. All cuts fall on frame boundaries.
    static std::vector<float> trimmed(std::span<const float> samples, double sampleRate);
    // The same, shortening the recording in place: no second buffer of the whole dictation.
    static std::vector<float> trimmed(std::vector<float>&& samples, double sampleRate);

    // The 20 ms levels the trim judges by: one root mean square per whole frame.
    static std::vector<float> frameLevels(std::span<const float> samples);

private:
    struct Range {
        std::size_t begin, end;  // samples
    };
    // The stretches to keep, in order; empty when the recording stays as it is.
    static std::vector<Range> keptRanges(std::span<const float> samples, double sampleRate);
};

// Ends a hands-free dictation once the user has been silent for `limit` seconds. Levels are on the
// recorder's 0 to 1 meter scale; times are seconds on the clock `startedAt` was read from.
struct HandsFreeSilence {
    static constexpr float minimumSpeechLevel = 0.15f;  // about -47.6 dBFS
    static constexpr float margin = 0.2f;               // 9.8 dB above the background

    double limit = 0;  // 0 or less never stops
    std::optional<float> floor;
    double lastSpeechAt = 0;

    HandsFreeSilence(double limit, double startedAt) : limit(limit), lastSpeechAt(startedAt) {}

    // True when the dictation should stop now. The floor follows quiet moments at once and rises
    // slowly, so steady background noise is not mistaken for speech.
    bool observe(float level, double at);
};

}  // namespace LorvanCore
