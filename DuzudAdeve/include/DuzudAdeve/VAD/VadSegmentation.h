#pragma once
#include <limits>
#include <optional>

namespace DuzudAdeve {

// Settings of whole-recording segmentation and of the streaming detector (which reads only the
// thresholds, speechPadding and minSilenceDuration). Durations in seconds.
struct VadSegmentationConfig {
    double minSpeechDuration = 0.15;
    double minSilenceDuration = 0.75;
    double maxSpeechDuration = 14.0;  // +infinity: no limit
    double speechPadding = 0.1;
    float silenceThresholdForSplit = 0.3f;
    std::optional<float> negativeThreshold;
    float negativeThresholdOffset = 0.15f;
    double minSilenceAtMaxSpeech = 0.098;
    bool useMaxPossibleSilenceAtMaxSpeech = true;

    VadSegmentationConfig() = default;
    // Checks every field (validate()); throws VadError::invalidConfiguration naming the first bad one.
    VadSegmentationConfig(double minSpeechDuration, double minSilenceDuration, double maxSpeechDuration,
                          double speechPadding, float silenceThresholdForSplit, std::optional<float> negativeThreshold,
                          float negativeThresholdOffset, double minSilenceAtMaxSpeech,
                          bool useMaxPossibleSilenceAtMaxSpeech);

    static VadSegmentationConfig standard() { return {}; }

    // The field setters do not check; the detectors call this before they convert seconds to samples,
    // so a duration that is negative, not a number, or too long for a sample count is refused by name.
    void validate() const;

    float effectiveNegativeThreshold(float baseThreshold) const;
};

struct VadSegment {
    double startTime = 0;  // seconds
    double endTime = 0;

    double duration() const { return endTime - startTime; }
    int startSample(int sampleRate) const { return static_cast<int>(startTime * sampleRate); }
    int endSample(int sampleRate) const { return static_cast<int>(endTime * sampleRate); }
    int sampleCount(int sampleRate) const { return endSample(sampleRate) - startSample(sampleRate); }
    bool operator==(const VadSegment&) const = default;
};

}  // namespace DuzudAdeve
