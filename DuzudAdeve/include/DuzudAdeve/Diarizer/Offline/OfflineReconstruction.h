#pragma once
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "DuzudAdeve/Diarizer/DiarizationResult.h"
#include "DuzudAdeve/Diarizer/Offline/OfflineDiarizationRecords.h"
#include "DuzudAdeve/Diarizer/Offline/OfflineDiarizerConfig.h"
#include "DuzudAdeve/Shared/AppLogger.h"

namespace DuzudAdeve {

// Re-embedding of speech that no cluster claimed: frames where exactly one speaker talks but no
// clustered local speaker is active.
namespace ZeroVoteReembedder {

struct FrameRange {
    std::size_t start = 0;
    std::size_t end = 0;  // exclusive
    bool operator==(const FrameRange&) const = default;
};

struct Assignment {
    int clusterIndex = 0;
    std::vector<double> cosines;  // to every centroid, in centroid order
    bool operator==(const Assignment&) const = default;
};

// Maximal runs of zero-vote frames (count exactly 1, every activation sum 0) lasting at least
// minDurationSeconds, over the frames both lists have.
std::vector<FrameRange> detectRuns(const std::vector<int>& speakerCountPerFrame,
                                   const std::vector<std::vector<double>>& activationSums, double frameDuration,
                                   double minDurationSeconds);

// The centroid of highest cosine (the first on ties); none for an empty or non-finite embedding, no
// centroids, a centroid of another length, or a cosine that is not a number (a zero vector).
std::optional<Assignment> assignment(const std::vector<double>& embedding,
                                     const std::vector<std::vector<double>>& centroids);

}  // namespace ZeroVoteReembedder

// The last stage of offline diarization: projects the overlapping chunks onto one global frame grid,
// decides who speaks in every frame, optionally re-embeds unclaimed speech, turns runs of frames into
// speaker segments ("S1" for cluster 0, …) and cleans them. Keeps no state between calls; never fails.
class OfflineReconstruction {
public:
    // The embedding of a stretch of the recording (start and end seconds), or none when it failed.
    using SpanEmbedder = std::function<std::optional<std::vector<float>>(double, double)>;

    explicit OfflineReconstruction(OfflineDiarizerConfig config, AppLogger logger = AppLogger("OfflineReconstruction"));

    // hardClusters: per chunk and local speaker the cluster index, anything outside 0 to C − 1 meaning
    // none. centroids: one row per cluster. The span embedder runs only when zero-vote re-embedding is on.
    std::vector<TimedSpeakerSegment> buildSegments(const SegmentationOutput& segmentation,
                                                   const std::vector<std::vector<int>>& hardClusters,
                                                   const std::vector<std::vector<double>>& centroids,
                                                   const SpanEmbedder& spanEmbedder = {}) const;

    // Per speaker id, the mean embedding of its segments.
    std::map<std::string, std::vector<float>> buildSpeakerDatabase(
        const std::vector<TimedSpeakerSegment>& segments) const;

    // The cleaning steps of buildSegments, in the order it runs them.
    // Neighbours in start order of one speaker, at most `gapThreshold` apart, become one segment.
    std::vector<TimedSpeakerSegment> mergeSegments(std::vector<TimedSpeakerSegment> segments,
                                                   double gapThreshold) const;
    // Drops segments below the minimum length, then removes overlaps when segments are to be exclusive.
    std::vector<TimedSpeakerSegment> sanitize(std::vector<TimedSpeakerSegment> segments) const;
    // Over a list sorted by start: the later-starting speaker loses the overlapped part, and a remainder
    // shorter than the minimum segment length is dropped.
    std::vector<TimedSpeakerSegment> excludeOverlaps(const std::vector<TimedSpeakerSegment>& segments) const;

private:
    void applyZeroVoteReembed(std::vector<std::vector<int>>& perFrameClusters,
                              const std::vector<int>& speakerCountPerFrame,
                              const std::vector<std::vector<double>>& activationSums, double frameDuration,
                              const std::vector<std::vector<double>>& centroids,
                              const SpanEmbedder& spanEmbedder) const;

    OfflineDiarizerConfig config_;
    AppLogger logger_;
};

}  // namespace DuzudAdeve
