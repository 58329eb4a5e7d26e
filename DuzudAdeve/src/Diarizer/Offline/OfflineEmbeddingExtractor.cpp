/*
 * Turns audio into speaker embeddings by running two neural models in sequence: the first maps
 * samples to fbank features, the second maps those features plus per-frame weights to an
 * embedding. The constructor checks the named inputs and outputs and derives the tensor shapes and
 * counts, which the later const methods read when they build model inputs. embedSpan takes one
 * time span through both models, while extractEmbeddings queues an already finished segmentation
 * as chunks and hands them to the stream-based overload. A missing model or tensor, an empty span
 * or a wrong batch size surfaces as a thrown OfflineDiarizationError.
 */
#include "DuzudAdeve/Diarizer/Offline/OfflineEmbeddingExtractor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "DuzudAdeve/Diarizer/Offline/OfflineDiarizationError.h"
#include "DuzudAdeve/Diarizer/Offline/OfflineSegmentationProcessor.h"
#include "DuzudAdeve/Shared/NumberText.h"
#include "DuzudAdeve/Shared/ZeroCopyFeatureProvider.h"

namespace DuzudAdeve {

namespace {

// Used for the shape text in the constructor's debug line: {1, 1, 8000} becomes "1×1×8000", and an
// empty shape becomes an empty string.
std::string joined(const std::vector<std::int64_t>& shape) {
    std::string text;
    for (std::size_t i = 0; i < shape.size(); ++i) text += (i ? "×" : "") + std::to_string(shape[i]);
    return text;
}

// Ties move away from zero, so 2.5 becomes 3 and -2.5 becomes -3, independent of the thread's
// rounding mode.
std::int64_t roundHalfAway(double value) {
    return static_cast<std::int64_t>(std::llround(value));
}

}  // namespace

OfflineEmbeddingExtractor::OfflineEmbeddingExtractor(std::shared_ptr<platform::NeuralModel> fbankModel,
                                                     std::shared_ptr<platform::NeuralModel> embeddingModel,
                                                     PLDATransform pldaTransform, OfflineDiarizerConfig config)
    : fbankModel_(std::move(fbankModel)),
      embeddingModel_(std::move(embeddingModel)),
      pldaTransform_(std::move(pldaTransform)),
      config_(std::move(config)),
      memoryOptimizer_(makeDiarizerMemoryOptimizer()) {
    // Logs the reason and returns the error instead of throwing it, so the throw stays visible at
    // each call site and the compiler knows control ends there.
    const auto refuse = [this](const std::string& reason) {
        logger_.error(reason);
        return OfflineDiarizationError::modelNotLoaded(reason);
    };
    // Has to come before anything else in the body, because both model pointers are dereferenced
    // below.
    if (!fbankModel_ || !embeddingModel_) throw refuse("Offline embedding models are missing");
    windowSamples_ = config_.samplesPerWindow();

    const platform::TensorDescription* audio = fbankModel_->description().input(fbankInputName);
    if (!audio) throw refuse("FBANK model is missing `audio` multiarray input; required for offline pipeline");
    // The declared length is capped at one configured window and floored at 1. With a window of
    // 10000, a declared [1, 1, 8000] gives 8000, [1, 1, -1] gives 10000 and [1, 1, 20000] also
    // gives 10000.
    audioSampleCount_ =
        std::max<std::int64_t>(1, std::min(resolveElementCount(&audio->shape, windowSamples_), windowSamples_));
    // The fallback has at least three dimensions, all 1 except the last, which carries the sample
    // count. A model that declares no shape at all therefore gets [1, 1, samples].
    std::vector<std::int64_t> audioFallback(
        static_cast<std::size_t>(std::max<std::int64_t>(3, dimensionHint(audio->shape))), 1);
    audioFallback.back() = audioSampleCount_;
    fbankInputShape_ = sanitizedShape(audio->shape, audioFallback);
    // Batches can be stacked when the model leaves its first dimension open. sanitizedShape has by
    // then replaced that open dimension with the fallback's 1, and runFbankBatch relies on this
    // when it multiplies the leading dimension by the batch size.
    fbankStacks_ = !audio->shape.empty() && audio->shape.front() <= 0 && fbankInputShape_.size() >= 2;

    if (!fbankModel_->description().output(fbankOutputName))
        throw refuse("FBANK model missing `fbank_features` multiarray output");
    if (!embeddingModel_->description().input(fbankFeatureName))
        throw refuse("Embedding model missing `fbank_features` multiarray input");
    const platform::TensorDescription* weights = embeddingModel_->description().input(weightInputName);
    if (!weights) throw refuse("Embedding model missing `weights` multiarray input");
    // The declared frame count wins; 589 applies when the declaration gives no usable length.
    weightFrameCount_ = std::max<std::int64_t>(1, resolveElementCount(&weights->shape, 589));
    std::vector<std::int64_t> weightFallback(
        static_cast<std::size_t>(std::max<std::int64_t>(2, dimensionHint(weights->shape))), 1);
    weightFallback.back() = weightFrameCount_;
    weightInputShape_ = sanitizedShape(weights->shape, weightFallback);
    // Out-of-range settings are pulled in rather than refused: 0 becomes 1 and 64 becomes 32.
    modelBatchLimit_ = std::clamp<std::int64_t>(config_.embedding.batchSize, 1, 32);
    if (!embeddingModel_->description().output(embeddingOutputName))
        throw refuse("Embedding model missing `embedding` multiarray output");

    logger_.debug("Offline embedding configured with FBANK input audio[" + joined(fbankInputShape_) +
                  "] → fbank_features; embedding consumes fbank_features + weights[" + joined(weightInputShape_) +
                  "] (frames=" + std::to_string(weightFrameCount_) + "), maxBatch=" + std::to_string(modelBatchLimit_) +
                  ", output=embedding");
}

// Reads a length from the last declared dimension. A zero there falls through to the dimension
// before it, so [300, 0] gives 300, while [300, -1] gives the fallback. An absent or empty shape
// gives the fallback as well.
std::int64_t OfflineEmbeddingExtractor::resolveElementCount(const std::vector<std::int64_t>* declared,
                                                            std::int64_t fallback) {
    if (!declared || declared->empty()) return fallback;
    if (declared->back() >= 1) return declared->back();
    // A length chosen at run time says nothing; the dimension before it is a batch or channel count,
    // not a number of samples.
    if (declared->back() < 0) return fallback;
    if (declared->size() >= 2 && (*declared)[declared->size() - 2] >= 1) return (*declared)[declared->size() - 2];
    return fallback;
}

std::int64_t OfflineEmbeddingExtractor::dimensionHint(const std::vector<std::int64_t>& declared) {
    return static_cast<std::int64_t>(declared.size());
}

// Keeps the positive dimensions and fills the others from the fallback at the same index, or from
// its last entry when the fallback is shorter. Entries come out at least 1, so the shape can be
// allocated: [-1, 1, -1] with fallback [1, 1, 8000] becomes [1, 1, 8000]. An empty shape yields
// the fallback itself.
std::vector<std::int64_t> OfflineEmbeddingExtractor::sanitizedShape(const std::vector<std::int64_t>& shape,
                                                                    const std::vector<std::int64_t>& fallback) {
    const auto fallbackAt = [&](std::size_t i) -> std::int64_t {
        if (fallback.empty()) return 1;
        return std::max<std::int64_t>(1, i < fallback.size() ? fallback[i] : fallback.back());
    };
    if (shape.empty()) {
        std::vector<std::int64_t> out(fallback.size());
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = fallbackAt(i);
        return out;
    }
    std::vector<std::int64_t> out(shape.size());
    for (std::size_t i = 0; i < shape.size(); ++i) out[i] = shape[i] > 0 ? shape[i] : fallbackAt(i);
    return out;
}

// Builds one model input from raw samples; chunkPointer must offer at least length readable
// floats. Samples beyond the model's input length are dropped, and when there are fewer, the
// remaining elements stay as createAlignedArray delivered them.
platform::MultiArray OfflineEmbeddingExtractor::prepareFbankInput(const float* chunkPointer,
                                                                  std::int64_t length) const {
    platform::MultiArray array =
        memoryOptimizer_->createAlignedArray(fbankInputShape_, platform::ArrayDataType::float32);
    const std::int64_t count = std::max<std::int64_t>(0, std::min({array.count(), audioSampleCount_, length}));
    if (count > 0)
        std::memcpy(array.dataPointer<float>(), chunkPointer, static_cast<std::size_t>(count) * sizeof(float));
    return array;
}

// Returns one feature array per input, in input order, so callers can match results by index. An
// empty batch returns before any model call, which also keeps the row division in runStackedFbank
// away from a zero count.
std::vector<platform::MultiArray> OfflineEmbeddingExtractor::runFbankBatch(
    const std::vector<platform::MultiArray>& audioArrays) const {
    if (audioArrays.empty()) return {};
    const auto missing = [](std::size_t index) {
        return OfflineDiarizationError::processingFailed("FBANK model missing fbank_features output at batch index " +
                                                         std::to_string(index));
    };
    std::vector<platform::MultiArray> features;
    features.reserve(audioArrays.size());
    // A model with a fixed first dimension takes one input per call. A single input also goes this
    // way, since stacking it would add a copy and gain nothing.
    if (!fbankStacks_ || audioArrays.size() == 1) {
        for (std::size_t i = 0; i < audioArrays.size(); ++i) {
            // audio: float32 [1, 1, window] -> fbank_features: float32 [1, frames, bands].
            const auto output = fbankModel_->prediction(ZeroCopyDiarizerFeatureProvider({{"audio", audioArrays[i]}}));
            std::optional<platform::MultiArray> value = output.featureValue(fbankOutputName);
            if (!value) throw missing(i);
            features.push_back(std::move(*value));
        }
        return features;
    }
    // The inputs stacked on the batch dimension the model leaves open: one call for the whole batch.
    std::vector<std::int64_t> stackedShape = fbankInputShape_;
    // The size of the first array is applied to all of them, so the inputs must hold the same
    // number of floats. Arrays from prepareFbankInput do, because they share fbankInputShape_.
    const std::int64_t each = audioArrays.front().count();
    // The leading dimension is 1 on this path, so four inputs of [1, 1, 8000] become [4, 1, 8000].
    stackedShape.front() = static_cast<std::int64_t>(audioArrays.size()) * stackedShape.front();
    const platform::MultiArray stacked =
        memoryOptimizer_->createAlignedArray(stackedShape, platform::ArrayDataType::float32);
    float* to = stacked.dataPointer<float>();
    for (std::size_t i = 0; i < audioArrays.size(); ++i)
        std::memcpy(to + i * each, audioArrays[i].dataPointer<float>(), static_cast<std::size_t>(each) * sizeof(float));
    return runStackedFbank(stacked, audioArrays.size());
}

// Runs the model once on the stacked inputs and splits the output back into one array per input.
std::vector<platform::MultiArray> OfflineEmbeddingExtractor::runStackedFbank(const platform::MultiArray& stacked,
                                                                             std::size_t count) const {
    // audio: float32 [n, 1, window] -> fbank_features: float32 [n, frames, bands].
    const auto output = fbankModel_->prediction(ZeroCopyDiarizerFeatureProvider({{"audio", stacked}}));
    std::optional<platform::MultiArray> value = output.featureValue(fbankOutputName);
    if (!value) {
        throw OfflineDiarizationError::processingFailed("FBANK model missing fbank_features output at batch index 0");
    }
    // The output is cut into count equal rows below, so any other leading dimension would pair
    // features with the wrong audio. It is treated as an error instead.
    if (value->rank() < 1 || value->shape().front() != static_cast<std::int64_t>(count)) {
        throw OfflineDiarizationError::processingFailed("FBANK batch produced " +
                                                        std::to_string(value->rank() < 1 ? 0 : value->shape().front()) +
                                                        " outputs for " + std::to_string(count) + " inputs");
    }
    // Rows are located by a flat element offset, which works only on contiguous storage, so an
    // output with gaps is cloned first.
    platform::MultiArray dense = value->isDense() ? *value : value->clone();
    std::vector<std::int64_t> rowShape = dense.shape();
    rowShape.front() = 1;
    // For an output of [4, 100, 80] there are 32000 / 4 = 8000 elements per row, and row 2 is a
    // [1, 100, 80] view starting at element 16000.
    const std::int64_t rowCount = dense.count() / static_cast<std::int64_t>(count);
    std::vector<platform::MultiArray> features;
    features.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        features.push_back(dense.view(static_cast<std::int64_t>(i) * rowCount, rowShape));
    return features;
}

// A batch of one, so it takes the unstacked path and a missing output is reported at batch index
// 0.
platform::MultiArray OfflineEmbeddingExtractor::runFbankModel(const platform::MultiArray& audioArray) const {
    auto features = runFbankBatch({audioArray});
    if (features.empty()) throw OfflineDiarizationError::processingFailed("FBANK model produced no output");
    return std::move(features.front());
}

// Weights beyond weightFrameCount_ are cut off. With fewer weights than frames, the remaining
// elements are not written here, so callers wanting defined values pass a full-length vector as
// embedSpan does.
platform::MultiArray OfflineEmbeddingExtractor::prepareWeightsInput(const std::vector<float>& weights) const {
    platform::MultiArray array =
        memoryOptimizer_->createAlignedArray(weightInputShape_, platform::ArrayDataType::float32);
    const std::int64_t count = std::min({array.count(), weightFrameCount_, static_cast<std::int64_t>(weights.size())});
    if (count > 0) std::copy(weights.begin(), weights.begin() + count, array.dataPointer<float>());
    return array;
}

std::vector<float> OfflineEmbeddingExtractor::runEmbeddingModel(const platform::MultiArray& fbankFeatures,
                                                                const platform::MultiArray& weightsArray) const {
    // fbank_features: float32 [1, frames, bands]; weights: float32 [1, frames] -> embedding: float32 [1, 256].
    const auto output = embeddingModel_->prediction(
        ZeroCopyDiarizerFeatureProvider({{"fbank_features", fbankFeatures}, {"weights", weightsArray}}));
    const std::optional<platform::MultiArray> embedding = output.featureValue(embeddingOutputName);
    if (!embedding) throw OfflineDiarizationError::processingFailed("Embedding model missing embedding output");
    std::vector<float> values(static_cast<std::size_t>(embedding->count()));
    // Dense float32 output can be copied as one block. Any other element type or layout is read
    // element by element through value() and converted to float.
    if (embedding->dataType() == platform::ArrayDataType::float32 && embedding->isDense()) {
        const float* data = embedding->dataPointer<float>();
        std::copy(data, data + values.size(), values.begin());
    } else {
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = static_cast<float>(embedding->value(static_cast<std::int64_t>(i)));
    }
    return values;
}

// Measures how alike two frame masks are. Empty masks, masks of different length and all-zero
// masks give 0 rather than an error or NaN. For {1, 1, 0} and {1, 0, 0} the result is 1 / (√2 ·
// 1), about 0.71.
float OfflineEmbeddingExtractor::maskCosineSimilarity(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.empty() || a.size() != b.size()) return 0;
    float ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ab += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    // Taking each root before multiplying keeps the product within float range in cases where aa *
    // bb itself would overflow.
    const float d = std::sqrt(aa) * std::sqrt(bb);
    return d > 0 ? ab / d : 0;
}

void OfflineEmbeddingExtractor::emitProfileLog(std::string_view message) {
    OfflineSegmentationProcessor::emitProfileLog(message);
}

// Embeds a single span directly, without segmentation. The span is cut to the recording and to one
// window counted from its start, so the part of a longer span beyond the window has no influence
// on the result.
std::vector<float> OfflineEmbeddingExtractor::embedSpan(const AudioSampleSource& source, double startSeconds,
                                                        double endSeconds) const {
    const double rate = static_cast<double>(config_.segmentation.sampleRate);
    const std::int64_t start = roundHalfAway(startSeconds * rate);
    const std::int64_t end = std::min(source.sampleCount(), roundHalfAway(endSeconds * rate));
    const std::int64_t begin = std::max<std::int64_t>(start, 0);
    // At a rate of 16000, the span 1.0 s to 1.5 s gives 24000 - 16000 = 8000 samples. A span that
    // starts after the recording ends gives a negative length, which the check below turns into an
    // error.
    const std::int64_t length = std::min(end - begin, windowSamples_);
    if (length < 1) {
        throw OfflineDiarizationError::processingFailed("embedSpan: empty span [" + shortestText(startSeconds) + "s, " +
                                                        shortestText(endSeconds) + "s)");
    }
    std::vector<float> buffer(static_cast<std::size_t>(windowSamples_), 0.0f);
    source.copySamples(buffer.data(), begin, length);
    // Must run after the copy and before the model input is built; it covers just the copied
    // samples.
    silenceNonFiniteSamples(std::span<float>(buffer.data(), static_cast<std::size_t>(length)));
    const platform::MultiArray features = runFbankModel(prepareFbankInput(buffer.data(), length));
    // Scales the share of the window that holds audio to weight frames: 40000 of 160000 samples
    // with 589 frames gives 147.25, so 147. The lower bound of 1 keeps a very short span from
    // ending up with all weights zero.
    const std::int64_t active = std::clamp<std::int64_t>(
        roundHalfAway(static_cast<double>(length) / static_cast<double>(windowSamples_) * weightFrameCount_), 1,
        weightFrameCount_);
    std::vector<float> weights(static_cast<std::size_t>(weightFrameCount_), 0.0f);
    std::fill(weights.begin(), weights.begin() + active, 1.0f);
    return runEmbeddingModel(features, prepareWeightsInput(weights));
}

// Adapts in-memory audio and a complete segmentation to the overload that consumes a stream of
// chunks, so both entry points share one extraction path. The stop token is passed through
// unchanged.
std::vector<TimedEmbedding> OfflineEmbeddingExtractor::extractEmbeddings(const std::vector<float>& audio,
                                                                         const SegmentationOutput& segmentation,
                                                                         std::stop_token stop) const {
    const BorrowedAudioSampleSource source(audio);
    AsyncThrowingStream<SegmentationChunk> stream;
    for (std::int64_t c = 0; c < segmentation.numChunks; ++c) {
        // Chunks without weight rows are left out, but the others keep their original index c, so
        // results still refer to the segmentation's own numbering.
        if (c >= static_cast<std::int64_t>(segmentation.speakerWeights.size()) ||
            segmentation.speakerWeights[c].empty())
            continue;
        // Without a recorded offset, chunks are taken to follow one another without overlap: chunk
        // 3 with 10 s windows starts at 30 s.
        const double offset = c < static_cast<std::int64_t>(segmentation.chunkOffsets.size())
                                  ? segmentation.chunkOffsets[c]
                                  : static_cast<double>(c) * config_.segmentation.windowDurationSeconds;
        stream.yield(SegmentationChunk{
            c, offset, segmentation.frameDuration,
            c < static_cast<std::int64_t>(segmentation.logProbs.size()) ? segmentation.logProbs[c] : FrameRows{},
            segmentation.speakerWeights[c]});
    }
    // Marks the end of the queue before the consumer starts, as no further chunks will follow.
    stream.finish();
    return extractEmbeddings(source, stream, stop);
}

}  // namespace DuzudAdeve
