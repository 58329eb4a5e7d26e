#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "DuzudAdeve/Shared/ANEMemoryOptimizer.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

// One chunk's speaker activity: per frame, 0 or 1 for each of the three local speakers.
using BinarizedSegments = std::vector<std::array<float, 3>>;

// Runs the segmentation model on one chunk and expands each frame's best powerset class (silence,
// one of three local speakers, or two of them) into three 0/1 values.
class SegmentationProcessor {
public:
    struct Output {
        BinarizedSegments segments;
        platform::DictionaryFeatureProvider featureProvider;
    };

    SegmentationProcessor();

    // The model sees exactly `chunkSize` samples: the chunk's first ones, then zeros. Throws the
    // runtime's errors and DiarizerError (processingFailed) for a missing or malformed "segments".
    Output getSegments(std::span<const float> audioChunk, const platform::NeuralModel& segmentationModel,
                       std::int64_t chunkSize);

    // Class scores (frames × classes, row-major) to segments: the first of equal highest scores wins.
    // The vector form works in one aligned array; the plain-loop form is its fallback.
    BinarizedSegments powersetConversionOptimized(std::span<const float> scores, std::int64_t frames,
                                                  std::int64_t classes);
    static BinarizedSegments powersetConversionFallback(std::span<const float> scores, std::int64_t frames,
                                                        std::int64_t classes);

private:
    BinarizedSegments processSegmentsOptimized(const platform::MultiArray& segments);

    AppLogger logger_{"Segmentation"};
    std::shared_ptr<ANEMemoryOptimizer> memoryOptimizer_;
};

}  // namespace DuzudAdeve
