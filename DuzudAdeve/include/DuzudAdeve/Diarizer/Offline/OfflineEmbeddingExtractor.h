#pragma once
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "DuzudAdeve/Audio/AudioSampleSource.h"
#include "DuzudAdeve/Diarizer/DiarizerMemoryOptimizer.h"
#include "DuzudAdeve/Diarizer/Offline/OfflineDiarizationRecords.h"
#include "DuzudAdeve/Diarizer/Offline/OfflineDiarizerConfig.h"
#include "DuzudAdeve/Diarizer/Offline/PLDATransform.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/Shared/AsyncThrowingStream.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

// The second stage of offline diarization: filterbank features of each chunk's window, then one
// embedding per local speaker with enough speech (the speaker's frame mask as weights), projected to
// PLDA rho features in batches. A value; its pool of input and mask buffers is shared by copies, so one
// extraction runs at a time per extractor and its copies.
class OfflineEmbeddingExtractor {
public:
    // Checks both models' inputs and outputs; a missing one is logged and thrown as
    // OfflineDiarizationError.modelNotLoaded with the reason, so no extraction runs on such models.
    OfflineEmbeddingExtractor(std::shared_ptr<platform::NeuralModel> fbankModel,
                              std::shared_ptr<platform::NeuralModel> embeddingModel, PLDATransform pldaTransform,
                              OfflineDiarizerConfig config);

    // One TimedEmbedding per (chunk, local speaker) that carries enough speech, in stream order. Reads
    // chunks until the stream ends; its error, the source's, the models' and the transform's pass on
    // unchanged, and a stop request throws CancellationError at the next chunk.
    std::vector<TimedEmbedding> extractEmbeddings(const AudioSampleSource& audioSource,
                                                  AsyncThrowingStream<SegmentationChunk>& segmentationStream,
                                                  std::stop_token stop = {}) const;
    // Replays a finished segmentation (chunks without weight rows are skipped).
    std::vector<TimedEmbedding> extractEmbeddings(const std::vector<float>& audio,
                                                  const SegmentationOutput& segmentation,
                                                  std::stop_token stop = {}) const;

    // The raw embedding of one span (at most one window long from its start), no PLDA projection.
    std::vector<float> embedSpan(const AudioSampleSource& audioSource, double startSeconds, double endSeconds) const;

    platform::MultiArray prepareFbankInput(const float* chunkPointer, std::int64_t length) const;
    platform::MultiArray runFbankModel(const platform::MultiArray& audioArray) const;
    // One stacked prediction when the model's batch dimension is chosen at run time, else one per input.
    std::vector<platform::MultiArray> runFbankBatch(const std::vector<platform::MultiArray>& audioArrays) const;
    platform::MultiArray prepareWeightsInput(const std::vector<float>& weights) const;
    std::vector<float> runEmbeddingModel(const platform::MultiArray& fbankFeatures,
                                         const platform::MultiArray& weightsArray) const;

    static float maskCosineSimilarity(const std::vector<float>& a, const std::vector<float>& b);

    // Shape rules over a declared shape (a dimension chosen at run time is negative and takes the fallback).
    static std::int64_t resolveElementCount(const std::vector<std::int64_t>* declared, std::int64_t fallback);
    static std::int64_t dimensionHint(const std::vector<std::int64_t>& declared);
    static std::vector<std::int64_t> sanitizedShape(const std::vector<std::int64_t>& shape,
                                                    const std::vector<std::int64_t>& fallback);

    static void emitProfileLog(std::string_view message);

    const std::vector<std::int64_t>& fbankInputShape() const { return fbankInputShape_; }
    const std::vector<std::int64_t>& weightInputShape() const { return weightInputShape_; }
    std::int64_t audioSampleCount() const { return audioSampleCount_; }
    std::int64_t weightFrameCount() const { return weightFrameCount_; }
    std::int64_t modelBatchLimit() const { return modelBatchLimit_; }
    const PLDATransform& pldaTransform() const { return pldaTransform_; }

    static constexpr std::string_view fbankInputName = "audio";
    static constexpr std::string_view fbankOutputName = "fbank_features";
    static constexpr std::string_view fbankFeatureName = "fbank_features";
    static constexpr std::string_view weightInputName = "weights";
    static constexpr std::string_view embeddingOutputName = "embedding";

private:
    // One prediction over `count` inputs stacked on the batch dimension; their features, in order.
    std::vector<platform::MultiArray> runStackedFbank(const platform::MultiArray& stacked, std::size_t count) const;

    std::shared_ptr<platform::NeuralModel> fbankModel_;
    std::shared_ptr<platform::NeuralModel> embeddingModel_;
    PLDATransform pldaTransform_;
    OfflineDiarizerConfig config_;
    AppLogger logger_{"OfflineEmbedding"};
    std::shared_ptr<ANEMemoryOptimizer> memoryOptimizer_;
    std::vector<std::int64_t> fbankInputShape_;
    std::vector<std::int64_t> weightInputShape_;
    std::int64_t audioSampleCount_ = 1;
    std::int64_t weightFrameCount_ = 589;
    std::int64_t modelBatchLimit_ = 32;
    std::int64_t windowSamples_ = 0;
    bool fbankStacks_ = false;  // the filterbank's batch dimension is chosen at run time
};

}  // namespace DuzudAdeve
