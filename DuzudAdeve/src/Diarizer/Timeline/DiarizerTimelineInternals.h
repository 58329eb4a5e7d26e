#pragma once
#include <mutex>
#include <vector>

#include "DuzudAdeve/Diarizer/Timeline/DiarizerTimeline.h"

namespace DuzudAdeve {

// The timeline's steps without locking, for the package's diarizers that combine a timeline step with
// their own work under one lock: take lock(timeline) first, then call these. Nothing outside the
// diarizer target includes this header.
struct DiarizerTimelineInternals {
    static std::mutex& lock(DiarizerTimeline& timeline) { return timeline.lock_; }
    static DiarizerTimelineUpdate addChunkUnlocked(DiarizerTimeline& timeline, const DiarizerChunkResult& chunk) {
        return timeline.addChunkUnlocked(chunk);
    }
    static void finalizeUnlocked(DiarizerTimeline& timeline) { timeline.finalizeUnlocked(); }
    static void resetUnlocked(DiarizerTimeline& timeline, bool keepingSpeakers) {
        timeline.resetUnlocked(keepingSpeakers);
    }
    static void trimPredictions(DiarizerTimeline& timeline) { timeline.trimPredictions(); }
    static void verifyPredictionCounts(const DiarizerTimeline& timeline, std::size_t finalized,
                                       std::size_t tentative) {
        timeline.verifyPredictionCounts(finalized, tentative);
    }
    static void updateSegments(DiarizerTimeline& timeline, const std::vector<float>& predictions, bool isFinalized,
                               bool addTrailingTentative, std::vector<DiarizerSegment>& finalizedOut,
                               std::vector<DiarizerSegment>& tentativeOut) {
        timeline.updateSegments(predictions.data(), predictions.size(), isFinalized, addTrailingTentative,
                                finalizedOut, tentativeOut);
    }
    // The per-slot segmentation states, as the segmentation left them.
    static std::vector<DiarizerTimeline::SegmentScratch> scratches(DiarizerTimeline& timeline) {
        return timeline.scratches_;
    }
};

}  // namespace DuzudAdeve
