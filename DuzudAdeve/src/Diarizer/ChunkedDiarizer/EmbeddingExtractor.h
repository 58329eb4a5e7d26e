#pragma once
#include <memory>
#include <span>
#include <vector>

#include "DuzudAdeve/Shared/ANEMemoryOptimizer.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

// Voices the local speakers of one chunk: one 256-value embedding per mask (the frames where that
// speaker talks alone), from the embedding model run on the chunk's audio repeated to 10 s.
class EmbeddingExtractor {
public:
    static constexpr std::int64_t waveformSamples = 160000;
    static constexpr std::size_t embeddingSize = 256;

    explicit EmbeddingExtractor(std::shared_ptr<platform::NeuralModel> embeddingModel);

    // In mask order; a mask summing to less than the minimum gets 256 zeros and no prediction.
    // Throws DiarizerError (memoryAllocationFailed) and the runtime's errors.
    std::vector<std::vector<float>> getEmbeddings(std::span<const float> audio,
                                                  const std::vector<std::vector<float>>& masks,
                                                  float minActivityThreshold);

    const platform::NeuralModel& wespeakerModel() const { return *wespeakerModel_; }

    // The audio from the array's first element on (at most its size), then row 0 filled by repeating it.
    void fillWaveformBuffer(std::span<const float> audio, const platform::MultiArray& buffer);

private:
    std::vector<float> extractEmbeddingOptimized(const platform::MultiArray& output, std::int64_t speakerIndex);

    std::shared_ptr<platform::NeuralModel> wespeakerModel_;
    AppLogger logger_{"EmbeddingExtractor"};
    std::shared_ptr<ANEMemoryOptimizer> memoryOptimizer_;
};

}  // namespace DuzudAdeve
