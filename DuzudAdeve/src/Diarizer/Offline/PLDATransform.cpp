/*
 * Sends speaker embeddings through a neural model in batches to obtain rho feature vectors,
 * compares such vectors by cosine similarity, and resamples weight sequences by linear
 * interpolation. Both public transform overloads end in transformBatch, which relies on the length
 * check made before it. The interpolation part stands apart: its constructor works out indices and
 * weights once, and interpolate() can then apply them to many inputs.
 */
#include "DuzudAdeve/Diarizer/Offline/PLDATransform.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "DuzudAdeve/Diarizer/Offline/OfflineDiarizationError.h"
#include "DuzudAdeve/Shared/ZeroCopyFeatureProvider.h"
#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

PLDATransform::PLDATransform(std::shared_ptr<platform::NeuralModel> model, std::vector<double> psiValues)
    : pldaRhoModel(std::move(model)),
      psi(std::move(psiValues)),
      memoryOptimizer(makeDiarizerMemoryOptimizer()) {}

// All lengths are checked before the model runs, so one wrong embedding fails the whole call
// before any prediction. Results keep the order of the input. Each non-empty call makes a warm-up
// prediction first, whose failure is only logged.
std::vector<std::vector<double>> PLDATransform::transform(const std::vector<std::vector<float>>& embeddings,
                                                          std::stop_token stop) const {
    if (embeddings.empty()) return {};
    for (const auto& embedding : embeddings) {
        if (static_cast<int>(embedding.size()) != embeddingDimension) {
            throw OfflineDiarizationError::invalidConfiguration("Expected " + std::to_string(embeddingDimension) +
                                                                "-dim embeddings, got " +
                                                                std::to_string(embedding.size()));
        }
    }
    try {
        performWarmup();
    } catch (const std::exception& error) {
        logger.debug(std::string("PLDA warmup skipped due to error: ") + error.what());
    }
    std::vector<std::vector<double>> result;
    result.reserve(embeddings.size());
    // At least one, so the loop advances. With a batch of 32, 70 embeddings are sent as 32, 32 and
    // 6, and a stop request is noticed between batches.
    const std::size_t batch = static_cast<std::size_t>(std::max(1, maxBatchSize));
    for (std::size_t begin = 0; begin < embeddings.size(); begin += batch) {
        if (stop.stop_requested()) throw platform::CancellationError();
        auto rows = transformBatch(embeddings, begin, std::min(batch, embeddings.size() - begin));
        for (auto& row : rows) result.push_back(std::move(row));
    }
    return result;
}

// Wraps the embedding in a batch of one, so it also pays for the warm-up; passing many embeddings
// together is cheaper.
std::vector<double> PLDATransform::transform(const std::vector<float>& embedding, std::stop_token stop) const {
    if (static_cast<int>(embedding.size()) != embeddingDimension) {
        throw OfflineDiarizationError::invalidConfiguration("Expected " + std::to_string(embeddingDimension) +
                                                            "-dim embedding, got " + std::to_string(embedding.size()));
    }
    auto rows = transform(std::vector<std::vector<float>>{embedding}, stop);
    return rows.empty() ? std::vector<double>{} : std::move(rows.front());
}

void PLDATransform::performWarmup() const {
    const std::vector<std::int64_t> shape{1, embeddingDimension};
    const platform::MultiArray input = memoryOptimizer->getPooledBuffer(
        "offline_plda_warmup_embedding_" + std::to_string(embeddingDimension), shape, platform::ArrayDataType::float32);
    input.fill(0);
    // embeddings: float32 [1, 256] -> rho: float32 [1, 128] (dropped).
    pldaRhoModel->prediction(ZeroCopyDiarizerFeatureProvider({{"embeddings", input}}));
}

// Expects begin + count to lie within embeddings, and each embedding to have exactly
// embeddingDimension values: the copy below does not check, and a longer one would run into the
// next row.
std::vector<std::vector<double>> PLDATransform::transformBatch(const std::vector<std::vector<float>>& embeddings,
                                                               std::size_t begin, std::size_t count) const {
    if (count == 0) return {};
    if (count > static_cast<std::size_t>(maxBatchSize)) {
        throw OfflineDiarizationError::invalidBatchSize(
            "PldaRho batch size must be <= " + std::to_string(maxBatchSize) + ", got " + std::to_string(count));
    }
    const std::vector<std::int64_t> shape{static_cast<std::int64_t>(count), embeddingDimension};
    const platform::MultiArray input = memoryOptimizer->createAlignedArray(shape, platform::ArrayDataType::float32);
    float* rows = input.dataPointer<float>();
    for (std::size_t i = 0; i < count; ++i)
        std::copy(embeddings[begin + i].begin(), embeddings[begin + i].end(), rows + i * embeddingDimension);

    // embeddings: float32 [n, 256] -> rho: float32 [n, 128], read as n × 128 packed values.
    const auto output = pldaRhoModel->prediction(ZeroCopyDiarizerFeatureProvider({{"embeddings", input}}));
    const std::optional<platform::MultiArray> rho = output.featureValue("rho");
    const std::size_t needed = count * static_cast<std::size_t>(rhoDimension);
    // The values are read through a raw float pointer, so type, packing and size must all hold
    // first. For 3 embeddings at least 3 * 128 = 384 values are needed.
    if (!rho || rho->dataType() != platform::ArrayDataType::float32 || !rho->isDense() ||
        static_cast<std::size_t>(rho->count()) < needed) {
        throw OfflineDiarizationError::processingFailed("PldaRho model did not produce rho output");
    }
    const float* values = rho->dataPointer<float>();
    std::vector<std::vector<double>> result(count);
    for (std::size_t i = 0; i < count; ++i)
        result[i].assign(values + i * rhoDimension, values + (i + 1) * rhoDimension);
    return result;
}

// Cosine similarity, from -1 to 1. Vectors starting 3, 4 and 4, 3 with zeros after them give 24 /
// (5 * 5) = 0.96. A wrong length or an all-zero vector gives 0, which a caller cannot tell from
// two perpendicular vectors.
double PLDATransform::score(const std::vector<double>& a, const std::vector<double>& b) const {
    if (static_cast<int>(a.size()) != rhoDimension || b.size() != a.size()) return 0;
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ab += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    const double d = std::sqrt(aa) * std::sqrt(bb);
    return d <= 0 ? 0 : ab / d;
}

namespace WeightInterpolation {

// Lines up the centres of input and output cells rather than their first elements. Going from 2 to
// 4 values, the source positions are -0.25, 0.25, 0.75 and 1.25, and clamping turns the outer two
// into 0 and 1.
InterpolationCoefficients::InterpolationCoefficients(int inputLength, int outputLengthValue)
    : outputLength(outputLengthValue) {
    if (inputLength < 1 || outputLengthValue < 1)
        throw std::invalid_argument("WeightInterpolation: lengths must be at least 1");
    const float scale = static_cast<float>(outputLengthValue) / static_cast<float>(inputLength);
    const float last = static_cast<float>(inputLength - 1);
    lowerIndices.resize(outputLengthValue);
    upperIndices.resize(outputLengthValue);
    lowerWeights.resize(outputLengthValue);
    upperWeights.resize(outputLengthValue);
    for (int i = 0; i < outputLengthValue; ++i) {
        float p = (static_cast<float>(i) + 0.5f) / scale - 0.5f;
        // Positions outside the input are held at its ends, so edge values are repeated, not
        // extrapolated.
        if (p > last) p = last;
        if (p <= 0) p = 0;
        const int lower = static_cast<int>(std::floor(p));
        // At the last element both indices are the same and the fraction is 0, so nothing past the
        // end is read.
        const int upper = std::min(lower + 1, inputLength - 1);
        const float fraction = p - static_cast<float>(lower);
        lowerIndices[i] = lower;
        upperIndices[i] = upper;
        lowerWeights[i] = 1.0f - fraction;
        upperWeights[i] = fraction;
        // The highest index in use may lie below the end of the input. Going from 4 values to 1,
        // the position is 1.5, indices 1 and 2 are used, and an input of 3 values is enough.
        maxSourceIndex = std::max(maxSourceIndex, upper);
    }
}

// An empty input gives an empty result rather than an error. Inputs longer than the coefficients
// need are accepted and the surplus is ignored.
std::vector<float> InterpolationCoefficients::interpolate(const std::vector<float>& input) const {
    if (input.empty()) return {};
    if (static_cast<int>(input.size()) <= maxSourceIndex)
        throw std::invalid_argument("WeightInterpolation: input shorter than the coefficients' source");
    std::vector<float> out(outputLength);
    for (int i = 0; i < outputLength; ++i)
        out[i] = input[lowerIndices[i]] * lowerWeights[i] + input[upperIndices[i]] * upperWeights[i];
    return out;
}

}  // namespace WeightInterpolation

}  // namespace DuzudAdeve
