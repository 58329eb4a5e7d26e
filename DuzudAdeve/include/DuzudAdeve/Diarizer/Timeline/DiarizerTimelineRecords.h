#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/LocalizedError.h"
#include "platform/foundation/UUID.h"

namespace DuzudAdeve {

// How a frame's probability enters a segment's activity.
enum class DiarizerActivityType { sigmoids, logits };

// sigmoids: the value itself; logits: log(x / (1 - x)) with x kept inside [1e-6, 0.999999].
float evaluateActivity(DiarizerActivityType type, float value);

// Rounds to the nearest integer with halves away from zero, as every seconds-to-frames view does.
std::int64_t framesFromSeconds(float seconds, float frameDurationSeconds);

// The error of the timeline: a prediction array that does not hold whole frames, or a configuration
// it cannot work with.
class DiarizerTimelineError : public platform::LocalizedError {
public:
    enum class Kind { misalignedFinalizedPredictions, misalignedTentativePredictions, invalidConfiguration };

    DiarizerTimelineError(Kind kind, std::int64_t count, std::int64_t speakers);
    // invalidConfiguration, naming the field and why.
    DiarizerTimelineError(std::string field, std::string reason);

    Kind kind() const { return kind_; }
    std::int64_t count() const { return count_; }
    std::int64_t speakers() const { return speakers_; }
    const std::string& field() const { return field_; }

private:
    Kind kind_;
    std::int64_t count_ = 0;
    std::int64_t speakers_ = 0;
    std::string field_;
};

// The timeline's settings. Frame counts are the stored fields; the seconds views read and write them.
struct DiarizerTimelineConfig {
    int numSpeakers = 1;
    float frameDurationSeconds = 0.08f;
    float onsetThreshold = 0.5f;
    float offsetThreshold = 0.5f;
    std::int64_t onsetPadFrames = 0;
    std::int64_t offsetPadFrames = 0;
    std::int64_t minFramesOn = 0;
    std::int64_t minFramesOff = 0;
    std::optional<std::int64_t> maxStoredFrames;  // none keeps every finalized frame; 0 keeps none
    DiarizerActivityType activityType = DiarizerActivityType::sigmoids;
    bool storeSegments = true;

    static DiarizerTimelineConfig defaults(int numSpeakers, float frameDurationSeconds);
    static const DiarizerTimelineConfig& sortformerDefault();

    // The same choices with the pads and minimums in seconds; absent counts and durations take 1 speaker
    // and 0.08 s. Throws DiarizerTimelineError when a duration has no frame count.
    struct InSeconds {
        std::optional<int> numSpeakers;
        std::optional<float> frameDurationSeconds;
        float onsetThreshold = 0.5f;
        float offsetThreshold = 0.5f;
        float onsetPadSeconds = 0;
        float offsetPadSeconds = 0;
        float minDurationOn = 0;
        float minDurationOff = 0;
        DiarizerActivityType activityType = DiarizerActivityType::sigmoids;
        std::optional<std::int64_t> maxStoredFrames;
        bool storeSegments = true;
    };
    static DiarizerTimelineConfig fromSeconds(const InSeconds& seconds);

    float onsetPadSeconds() const { return frameDurationSeconds * static_cast<float>(onsetPadFrames); }
    float offsetPadSeconds() const { return frameDurationSeconds * static_cast<float>(offsetPadFrames); }
    float minDurationOn() const { return frameDurationSeconds * static_cast<float>(minFramesOn); }
    float minDurationOff() const { return frameDurationSeconds * static_cast<float>(minFramesOff); }
    void setOnsetPadSeconds(float seconds) { onsetPadFrames = framesFromSeconds(seconds, frameDurationSeconds); }
    void setOffsetPadSeconds(float seconds) { offsetPadFrames = framesFromSeconds(seconds, frameDurationSeconds); }
    void setMinDurationOn(float seconds) { minFramesOn = framesFromSeconds(seconds, frameDurationSeconds); }
    void setMinDurationOff(float seconds) { minFramesOff = framesFromSeconds(seconds, frameDurationSeconds); }

    // Throws DiarizerTimelineError naming the first field the timeline cannot work with.
    void validate() const;
};

// One speaker turn in frames; endFrame is exclusive. Equality and order look at the frames and the slot only.
struct DiarizerSegment {
    platform::UUID id;
    int speakerIndex = 0;
    std::int64_t startFrame = 0;
    std::int64_t endFrame = 0;
    bool isFinalized = false;
    float frameDurationSeconds = 0.08f;
    float activity = 0;

    DiarizerSegment() = default;
    DiarizerSegment(int speakerIndex, std::int64_t startFrame, std::int64_t endFrame, bool finalized,
                    float frameDurationSeconds, float activity);
    static DiarizerSegment fromTimes(int speakerIndex, float startTime, float endTime, bool finalized,
                                     float frameDurationSeconds, float activity);

    float startTime() const { return frameDurationSeconds * static_cast<float>(startFrame); }
    float endTime() const { return frameDurationSeconds * static_cast<float>(endFrame); }
    std::int64_t length() const { return endFrame - startFrame; }
    float duration() const { return frameDurationSeconds * static_cast<float>(length()); }
    std::string speakerLabel() const { return "Speaker " + std::to_string(speakerIndex); }

    // Touching segments overlap.
    bool overlaps(const DiarizerSegment& other) const;
    // Takes in the other's frames, its activity weighted by length.
    void absorb(const DiarizerSegment& other);
    void extendEnd(std::int64_t frame);
    void extendStart(std::int64_t frame);

    bool operator==(const DiarizerSegment& other) const;
    bool operator<(const DiarizerSegment& other) const;
};

// The speaker in one slot of a timeline, shared between the timeline and its callers. Segment lists are
// guarded by its own lock, and so are its name and slot: renames happen while other threads read them.
class DiarizerSpeaker {
public:
    struct Snapshot {
        std::optional<std::string> name;
        int index = 0;
        std::vector<DiarizerSegment> finalizedSegments;
        std::vector<DiarizerSegment> tentativeSegments;
    };

    DiarizerSpeaker(platform::UUID id, int index, std::optional<std::string> name = std::nullopt);
    // A new id; everything else from the snapshot.
    explicit DiarizerSpeaker(const Snapshot& snapshot);

    const platform::UUID id;
    std::optional<std::string> name() const;
    int index() const;

    std::vector<DiarizerSegment> finalizedSegments() const;
    std::vector<DiarizerSegment> tentativeSegments() const;
    void setFinalizedSegments(std::vector<DiarizerSegment> segments);
    void setTentativeSegments(std::vector<DiarizerSegment> segments);

    std::string description() const;
    bool hasSegments() const;
    std::int64_t segmentCount() const;
    std::int64_t finalizedSegmentCount() const;
    std::int64_t tentativeSegmentCount() const;
    std::optional<DiarizerSegment> lastSegment() const;
    float speechDuration() const;
    float finalizedSpeechDuration() const;
    float tentativeSpeechDuration() const;
    std::int64_t numSpeechFrames() const;
    std::int64_t numFinalizedSpeechFrames() const;
    std::int64_t numTentativeSpeechFrames() const;

    void rename(std::optional<std::string> newName);
    // The stored segments keep their speakerIndex.
    void reassign(int slot);
    // Tentative segments move to the end of the finalized list, keeping their isFinalized.
    void finalize();
    void reset();
    void rollback(const Snapshot& snapshot, bool keepingName);
    Snapshot takeSnapshot() const;
    void clearTentative(bool keepingCapacity);
    void appendTentative(DiarizerSegment segment);
    void appendFinalized(DiarizerSegment segment);
    void append(DiarizerSegment segment);
    std::optional<DiarizerSegment> popLastTentative();
    std::optional<DiarizerSegment> popLastFinalized();
    std::optional<DiarizerSegment> popLast(bool fromFinalized);
    // The last tentative segment, else the last finalized one.
    std::optional<DiarizerSegment> popLast();
    // The same, only when the predicate (run under this speaker's lock) accepts it; its errors propagate.
    std::optional<DiarizerSegment> popLastIf(const std::function<bool(const DiarizerSegment&)>& predicate);

private:
    mutable std::mutex lock_;
    std::optional<std::string> name_;
    int index_ = 0;
    std::vector<DiarizerSegment> finalized_;
    std::vector<DiarizerSegment> tentative_;
};

// One chunk of frame-major predictions: finalized frames, then a tentative tail that may still change.
struct DiarizerChunkResult {
    std::int64_t startFrame = 0;
    std::vector<float> finalizedPredictions;
    std::int64_t finalizedFrameCount = 0;
    std::vector<float> tentativePredictions;
    std::int64_t tentativeFrameCount = 0;

    std::int64_t tentativeStartFrame() const { return startFrame + finalizedFrameCount; }
    // 0 past the chunk's frames or slots; frames count from the chunk's first (tentative) frame.
    float probability(int speaker, std::int64_t frame, int numSpeakers) const;
    float tentativeProbability(int speaker, std::int64_t frame, int numSpeakers) const;
};

struct DiarizerTimelineUpdate {
    std::vector<DiarizerSegment> finalizedSegments;
    std::vector<DiarizerSegment> tentativeSegments;
    DiarizerChunkResult chunkResult;
};

}  // namespace DuzudAdeve
