#pragma once
#include <cstdint>
#include <memory>
#include <stop_token>
#include <vector>

#include "DuzudAdeve/Diarizer/DiarizerMemoryOptimizer.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

// Projects 256-value speaker embeddings onto the 128 PLDA "rho" features through the projection model,
// in batches, and keeps the PLDA psi vector (the across-speaker variances VBx uses). Copies share the
// model and the buffer pool; one transform may serve several threads.
struct PLDATransform {
    std::shared_ptr<platform::NeuralModel> pldaRhoModel;
    std::vector<double> psi;
    std::shared_ptr<ANEMemoryOptimizer> memoryOptimizer;
    AppLogger logger{"OfflinePLDA"};
    int embeddingDimension = 256;
    int rhoDimension = 128;
    int maxBatchSize = 32;

    PLDATransform(std::shared_ptr<platform::NeuralModel> pldaRhoModel, std::vector<double> psi);

    const std::vector<double>& phiParameters() const { return psi; }

    // One rho vector per embedding, in order. Throws OfflineDiarizationError.invalidConfiguration for an
    // embedding of another length (before any model call), processingFailed when the model gives no
    // "rho", CancellationError between batches, and the model's own errors.
    std::vector<std::vector<double>> transform(const std::vector<std::vector<float>>& embeddings,
                                               std::stop_token stop = {}) const;
    std::vector<double> transform(const std::vector<float>& embedding, std::stop_token stop = {}) const;

    // Cosine similarity of two rho vectors; 0 for other lengths or a zero vector.
    double score(const std::vector<double>& a, const std::vector<double>& b) const;

private:
    void performWarmup() const;
    std::vector<std::vector<double>> transformBatch(const std::vector<std::vector<float>>& embeddings,
                                                    std::size_t begin, std::size_t count) const;
};

// Linear resampling of per-frame weights to another frame count, with half-frame centres and held ends.
namespace WeightInterpolation {

struct InterpolationCoefficients {
    std::vector<int> lowerIndices;
    std::vector<int> upperIndices;
    std::vector<float> lowerWeights;
    std::vector<float> upperWeights;
    int maxSourceIndex = 0;
    int outputLength = 0;

    // Both lengths at least 1 (std::invalid_argument otherwise).
    InterpolationCoefficients(int inputLength, int outputLength);

    // `input` has the input length (std::invalid_argument when shorter); empty gives empty.
    std::vector<float> interpolate(const std::vector<float>& input) const;
};

}  // namespace WeightInterpolation

}  // namespace DuzudAdeve
