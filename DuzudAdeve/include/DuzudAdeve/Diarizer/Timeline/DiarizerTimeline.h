#pragma once
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "DuzudAdeve/Diarizer/Timeline/DiarizerTimelineRecords.h"

namespace DuzudAdeve {

// Turns the frame-wise speaker probabilities of an end-to-end diarizer into speaker segments, chunk by
// chunk, by per-slot hysteresis. Thread-safe: one lock for the timeline, taken before any speaker's.
class DiarizerTimeline {
public:
    // One slot's segmentation state between chunks. Only the timeline changes it.
    struct SegmentScratch {
        bool speaking = false;
        bool hasSegment = false;
        std::int64_t startFrame = std::numeric_limits<std::int64_t>::min();
        std::int64_t endFrame = std::numeric_limits<std::int64_t>::min();
        float activitySum = 0;
        std::int64_t activeFrameCount = 0;
        std::int64_t unmergedStartFrame = std::numeric_limits<std::int64_t>::min();
        float unmergedActivitySum = 0;
        std::int64_t unmergedActiveFrameCount = 0;

        bool operator==(const SegmentScratch&) const = default;
    };

    struct Snapshot {
        std::map<int, DiarizerSpeaker::Snapshot> speakers;
        std::vector<float> finalizedPredictions;
        std::vector<float> tentativePredictions;
        std::int64_t numFinalizedFrames = 0;
        std::vector<SegmentScratch> scratches;
    };

    struct ConfiguredSnapshot {
        DiarizerTimelineConfig config;
        Snapshot snapshot;
    };

    // Which speakers a reset keeps, as a choice a caller can name (see resetPredicate).
    enum class KeptOnReset { nothing, namedSpeakers, allSpeakers, speakersWithoutSegments, speakersWithSegments };
    using SpeakerPredicate = std::function<bool(const DiarizerSpeaker&)>;
    static SpeakerPredicate resetPredicate(KeptOnReset choice);

    // All constructors validate the configuration (DiarizerTimelineError).
    explicit DiarizerTimeline(DiarizerTimelineConfig config);
    // A whole recording at once: rebuilt from the arrays, finalized when isComplete.
    DiarizerTimeline(const std::vector<float>& finalizedPredictions, const std::vector<float>& tentativePredictions,
                     DiarizerTimelineConfig config, bool isComplete);
    DiarizerTimeline(const std::vector<float>& allPredictions, DiarizerTimelineConfig config, bool isComplete);
    // Buffers, cursor and scratches from the snapshot; its speakers as new objects when segments are stored.
    DiarizerTimeline(const Snapshot& snapshot, DiarizerTimelineConfig config);
    explicit DiarizerTimeline(const ConfiguredSnapshot& configured);

    DiarizerTimeline(const DiarizerTimeline&) = delete;
    DiarizerTimeline& operator=(const DiarizerTimeline&) = delete;

    const DiarizerTimelineConfig& config() const { return config_; }
    int speakerCapacity() const { return config_.numSpeakers; }

    std::vector<float> finalizedPredictions() const;
    std::vector<float> tentativePredictions() const;
    std::int64_t numFinalizedFrames() const;
    std::int64_t numTentativeFrames() const;
    std::int64_t numFrames() const;
    float finalizedDuration() const;
    float tentativeDuration() const;
    float duration() const;
    std::map<int, std::shared_ptr<DiarizerSpeaker>> speakers() const;
    bool hasSegments() const;

    // Misaligned arrays throw DiarizerTimelineError and change nothing.
    DiarizerTimelineUpdate addPredictions(const std::vector<float>& finalizedPredictions,
                                          const std::vector<float>& tentativePredictions);
    // The chunk is placed at the cursor; its startFrame is not consulted.
    DiarizerTimelineUpdate addChunk(const DiarizerChunkResult& chunk);
    void finalize();
    void reset(bool keepingSpeakers);
    // The predicate runs under the timeline's lock and sees each speaker with its segments.
    void reset(const SpeakerPredicate& keepingSpeakersWhere);
    DiarizerTimelineUpdate rebuild(const std::vector<float>& finalizedPredictions,
                                   const std::vector<float>& tentativePredictions, bool keepingSpeakers,
                                   bool isComplete);

    Snapshot takeSnapshot() const;
    void rollback(const Snapshot& snapshot, bool keepingSpeakers);
    std::shared_ptr<DiarizerSpeaker> upsertSpeaker(std::optional<std::string> name,
                                                   std::optional<int> atIndex = std::nullopt);
    std::shared_ptr<DiarizerSpeaker> upsertSpeaker(std::shared_ptr<DiarizerSpeaker> speaker,
                                                   std::optional<int> atIndex, bool transferCurrentSegment);
    std::shared_ptr<DiarizerSpeaker> removeSpeaker(int atIndex, bool clearCurrentSegment);

    // NaN for a frame not stored (trimmed or not yet received) or a slot past the speaker count.
    float probability(int speaker, std::int64_t frame) const;
    float tentativeProbability(int speaker, std::int64_t frame) const;

private:
    friend struct DiarizerTimelineInternals;

    void verifyPredictionCounts(std::size_t finalized, std::size_t tentative) const;
    DiarizerTimelineUpdate addChunkUnlocked(const DiarizerChunkResult& chunk);
    void finalizeUnlocked();
    void resetUnlocked(bool keepingSpeakers);
    void trimPredictions();
    void updateSegments(const float* predictions, std::size_t count, bool isFinalized, bool addTrailingTentative,
                        std::vector<DiarizerSegment>& finalizedOut, std::vector<DiarizerSegment>& tentativeOut);
    void emit(int slot, const SegmentScratch& scratch, bool finalized, std::vector<DiarizerSegment>& finalizedOut,
              std::vector<DiarizerSegment>& tentativeOut);
    std::optional<int> chooseSlot(std::optional<int> atIndex) const;
    std::size_t storedFinalizedValues() const { return finalized_.size() - finalizedOffset_; }
    const float* storedFinalizedBegin() const { return finalized_.data() + finalizedOffset_; }
    void appendFinalized(const float* values, std::size_t count);

    mutable std::mutex lock_;
    const DiarizerTimelineConfig config_;
    std::map<int, std::shared_ptr<DiarizerSpeaker>> speakers_;
    // Rows before finalizedOffset_ are trimmed ones waiting to be compacted away.
    std::vector<float> finalized_;
    std::size_t finalizedOffset_ = 0;
    std::vector<float> tentative_;
    std::int64_t cursor_ = 0;
    std::vector<SegmentScratch> scratches_;
};

}  // namespace DuzudAdeve
