/*
 * Turns one chunk of audio into 0/1 activity of three local speakers per frame. Control runs one
 * way: getSegments copies the samples into an aligned array and runs the model,
 * processSegmentsOptimized checks the "segments" output, and powersetConversionOptimized finds
 * each frame's best class and looks up its speakers in classSpeakers. If the working array can't
 * be allocated, powersetConversionFallback does the same selection with plain loops. The only
 * member these steps use is the memory optimizer, which supplies the aligned arrays.
 */
#include "DuzudAdeve/src/Diarizer/ChunkedDiarizer/SegmentationProcessor.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "DuzudAdeve/Diarizer/DiarizerError.h"
#include "DuzudAdeve/Diarizer/DiarizerMemoryOptimizer.h"
#include "DuzudAdeve/Shared/ZeroCopyFeatureProvider.h"

namespace DuzudAdeve {

namespace {

// The local speakers of each powerset class.
constexpr std::array<std::array<float, 3>, 7> classSpeakers{{
    {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1},
}};

[[noreturn]] void malformed(const std::string& what) {
    throw DiarizerError(DiarizerError::Kind::processingFailed, "Segmentation output " + what);
}

// The class count isn't compared with the table up front, so this lookup is where a wider output
// is caught: with eight classes, a frame whose best index is 7 throws, while a frame whose best is
// 0 to 6 still converts.
const std::array<float, 3>& speakersOf(std::size_t bestClass) {
    if (bestClass >= classSpeakers.size()) {
        malformed("has a best class " + std::to_string(bestClass) + " beyond the seven powerset classes");
    }
    return classSpeakers[bestClass];
}

}  // namespace

SegmentationProcessor::SegmentationProcessor() : memoryOptimizer_(makeDiarizerMemoryOptimizer()) {}

SegmentationProcessor::Output SegmentationProcessor::getSegments(std::span<const float> audioChunk,
                                                                 const platform::NeuralModel& segmentationModel,
                                                                 std::int64_t chunkSize) {
    const std::array<std::int64_t, 3> shape{1, 1, chunkSize};
    const auto audio = memoryOptimizer_->createAlignedArray(shape, platform::ArrayDataType::float32);
    // span::first needs a count no larger than the span, and the array holds chunkSize values, so
    // the smaller of the two bounds the copy.
    const auto used = std::min<std::size_t>(audioChunk.size(), static_cast<std::size_t>(chunkSize));
    memoryOptimizer_->optimizedCopy(audioChunk.first(used), audio, 0, true);

    // audio: float32 [1, 1, chunkSize] 16 kHz samples -> segments: float32 [1, F, 7] powerset class scores.
    auto output = segmentationModel.prediction(ZeroCopyDiarizerFeatureProvider({{"audio", audio}}));
    const auto segments = output.featureValue("segments");
    if (!segments) {
        throw DiarizerError(DiarizerError::Kind::processingFailed, "Missing segments output from segmentation model");
    }
    // The conversion has to finish before the next line moves the output away, because the scores
    // are read from the output's array.
    auto binarized = processSegmentsOptimized(*segments);
    return {std::move(binarized), std::move(output)};
}

BinarizedSegments SegmentationProcessor::processSegmentsOptimized(const platform::MultiArray& segments) {
    // What the model hands back is checked before a value is read: a malformed output is refused,
    // never read past its end.
    if (segments.dataType() != platform::ArrayDataType::float32) {
        malformed("holds " + std::string(platform::dataTypeName(segments.dataType())) + " values, not float32");
    }
    // The rank is checked before shape()[1] and shape()[2] are read, as those entries exist only
    // from rank 3 on.
    if (segments.rank() < 3) malformed("has rank " + std::to_string(segments.rank()) + ", not 3");
    const std::int64_t frames = segments.shape()[1];
    const std::int64_t classes = segments.shape()[2];
    if (frames <= 0) malformed("has no frames");
    if (classes <= 0) malformed("has no classes");
    // The conversion finds frame f at f * classes, which holds only for contiguous values, so a
    // strided output is cloned first. `dense` must outlive `scores`, which points into it.
    const auto dense = segments.isDense() ? segments : segments.clone();
    const std::span<const float> scores(dense.dataPointer<float>(), static_cast<std::size_t>(frames * classes));
    return powersetConversionOptimized(scores, frames, classes);
}

BinarizedSegments SegmentationProcessor::powersetConversionOptimized(std::span<const float> scores,
                                                                     std::int64_t frames, std::int64_t classes) {
    // Only the allocation sits inside the try. A DiarizerError from speakersOf in the loop below
    // therefore reaches the caller instead of starting the fallback.
    platform::MultiArray working;
    try {
        const std::array<std::int64_t, 3> shape{1, frames, 3};
        working = memoryOptimizer_->createAlignedArray(shape, platform::ArrayDataType::float32);
    } catch (const DiarizerError&) {
        return powersetConversionFallback(scores, frames, classes);
    }
    float* flat = working.dataPointer<float>();
    for (std::int64_t f = 0; f < frames; ++f) {
        // One frame's scores. If the fifth of seven is the highest, best is 4 and the table gives
        // {1, 1, 0}: speakers 0 and 1 talk together.
        const auto row = scores.subspan(static_cast<std::size_t>(f * classes), static_cast<std::size_t>(classes));
        const auto best = static_cast<std::size_t>(std::max_element(row.begin(), row.end()) - row.begin());
        std::copy_n(speakersOf(best).begin(), 3, flat + f * 3);
    }
    BinarizedSegments out(static_cast<std::size_t>(frames));
    // Both sides hold three consecutive floats per frame, so frame 2 starts at flat + 6 and one
    // block copy moves them all.
    std::memcpy(out.data(), flat, out.size() * sizeof(out[0]));
    return out;
}

BinarizedSegments SegmentationProcessor::powersetConversionFallback(std::span<const float> scores,
                                                                    std::int64_t frames, std::int64_t classes) {
    BinarizedSegments out(static_cast<std::size_t>(frames), {0, 0, 0});
    // Without classes there is no score to compare, and the frames keep the silence they were
    // filled with.
    if (classes <= 0) return out;
    for (std::int64_t f = 0; f < frames; ++f) {
        const float* row = scores.data() + f * classes;
        std::size_t best = 0;
        for (std::int64_t c = 1; c < classes; ++c) {
            if (row[c] > row[best]) best = static_cast<std::size_t>(c);
        }
        out[static_cast<std::size_t>(f)] = speakersOf(best);
    }
    return out;
}

}  // namespace DuzudAdeve
