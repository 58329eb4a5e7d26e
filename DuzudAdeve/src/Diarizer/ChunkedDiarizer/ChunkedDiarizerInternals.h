#pragma once
#include <memory>
#include <vector>

#include "DuzudAdeve/Diarizer/ChunkedDiarizer/DiarizerManager.h"
#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/src/Diarizer/ChunkedDiarizer/EmbeddingExtractor.h"
#include "DuzudAdeve/src/Diarizer/ChunkedDiarizer/SegmentationProcessor.h"

namespace DuzudAdeve {

// The chunked diarizer's steps and helpers that only the family and its tests reach.
struct ChunkedDiarizerInternals {
    // The time grid of one chunk's frames.
    static constexpr double frameStep = 0.016875;
    static constexpr double frameDuration = 0.0619375;
    static constexpr std::int64_t segmentationInputSamples = 160000;

    static SegmentationProcessor& segmentationProcessor(DiarizerManager& manager);
    // Settable, as the family's tests swap or drop it.
    static std::shared_ptr<EmbeddingExtractor>& embeddingExtractor(DiarizerManager& manager);

    // The models of one hub result; DiarizerError (modelDownloadFailed) when one is missing.
    static DiarizerModels modelsFromHub(const ModelHub::LoadedModels& loaded, double compilationDuration);

    // Frames in which each local speaker talks, overlapped frames included.
    static std::vector<float> calculateSpeakerActivities(const BinarizedSegments& segments);
    // The runs of each attributed local speaker as timed segments on the recording's time line, sorted
    // by start (stable).
    static std::vector<TimedSpeakerSegment> createTimedSegments(const BinarizedSegments& segments, double windowStart,
                                                                const std::vector<std::vector<float>>& embeddings,
                                                                const std::vector<std::string>& speakerIds,
                                                                const std::vector<float>& speakerActivities,
                                                                const DiarizerConfig& config);
};

}  // namespace DuzudAdeve
