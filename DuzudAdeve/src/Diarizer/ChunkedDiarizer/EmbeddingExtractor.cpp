/*
 * Computes one voice embedding per speaker mask over the same stretch of audio. The waveform is
 * written once, then the model runs once for each mask with enough active frames. Audio shorter
 * than the model's input is repeated to fill it, and the mask is repeated in step so that both
 * stay aligned. The result has one entry per mask in the same order, with zeros where no embedding
 * was made.
 */
#include "DuzudAdeve/src/Diarizer/ChunkedDiarizer/EmbeddingExtractor.h"

#include <algorithm>
#include <array>
#include <numeric>

#include "DuzudAdeve/Diarizer/DiarizerError.h"
#include "DuzudAdeve/Diarizer/DiarizerMemoryOptimizer.h"
#include "DuzudAdeve/Shared/ZeroCopyFeatureProvider.h"

namespace DuzudAdeve {

namespace {

// Repeats the first `filled` values of the row until `length` are filled, the last copy cut.
void repeatPrefix(float* row, std::size_t filled, std::size_t length) {
    // With nothing to copy, take would stay 0 and the loop would never end.
    if (filled == 0) return;
    while (filled < length) {
        // The filled part doubles each round. With 3 of 10 values filled, it copies 3, then 4, and
        // abc becomes abcabcabca.
        const std::size_t take = std::min(length - filled, filled);
        std::copy_n(row, take, row + filled);
        filled += take;
    }
}

}  // namespace

EmbeddingExtractor::EmbeddingExtractor(std::shared_ptr<platform::NeuralModel> embeddingModel)
    : wespeakerModel_(std::move(embeddingModel)), memoryOptimizer_(makeDiarizerMemoryOptimizer()) {
    logger_.info("EmbeddingExtractor ready with ANE memory optimizer");
}

void EmbeddingExtractor::fillWaveformBuffer(std::span<const float> audio, const platform::MultiArray& buffer) {
    // The buffer is written through a float pointer below, so an array of another type is left
    // untouched.
    if (buffer.dataType() != platform::ArrayDataType::float32) return;
    memoryOptimizer_->optimizedCopy(audio, buffer, 0, false);
    if (!audio.empty() && audio.size() < static_cast<std::size_t>(waveformSamples)) {
        repeatPrefix(buffer.dataPointer<float>(), audio.size(), static_cast<std::size_t>(waveformSamples));
    }
}

std::vector<std::vector<float>> EmbeddingExtractor::getEmbeddings(std::span<const float> audio,
                                                                  const std::vector<std::vector<float>>& masks,
                                                                  float minActivityThreshold) {
    std::vector<std::vector<float>> embeddings;
    if (masks.empty()) return embeddings;
    const auto frames = static_cast<std::int64_t>(masks.front().size());
    const std::array<std::int64_t, 2> waveformShape{3, waveformSamples};
    const std::array<std::int64_t, 2> maskShape{3, frames};
    const auto waveform = memoryOptimizer_->createAlignedArray(waveformShape, platform::ArrayDataType::float32);
    const auto maskArray = memoryOptimizer_->createAlignedArray(maskShape, platform::ArrayDataType::float32);
    fillWaveformBuffer(audio, waveform);

    // The share of the frames the real audio covers, to the nearest frame: the mask repeats with it.
    const auto samples = static_cast<std::int64_t>(audio.size());
    // Adding half of waveformSamples rounds to nearest: 590 frames and 40000 of 160000 samples
    // give 147.5, hence 148. The cap keeps longer audio within the frame count.
    const auto valid = static_cast<std::size_t>(std::min(frames, (frames * samples + waveformSamples / 2) / waveformSamples));
    float* maskRow = maskArray.dataPointer<float>();
    embeddings.reserve(masks.size());
    for (const auto& mask : masks) {
        const float sum = std::accumulate(mask.begin(), mask.end(), 0.0f);
        if (minActivityThreshold > sum) {
            // A zero vector holds the place of a skipped mask, so callers can keep indexing by
            // speaker. It fails validateEmbedding later.
            embeddings.emplace_back(embeddingSize, 0.0f);
            continue;
        }
        // The array is shared by all masks, so values from the previous speaker must be cleared
        // first. Rows 1 and 2 stay zero.
        std::fill_n(maskRow, 3 * frames, 0.0f);
        const std::size_t copied = std::min({valid, mask.size(), static_cast<std::size_t>(frames)});
        std::copy_n(mask.begin(), copied, maskRow);
        repeatPrefix(maskRow, copied, std::min(mask.size(), static_cast<std::size_t>(frames)));

        // waveform: float32 [3, 160000], mask: float32 [3, F] (row 0 in use) -> embedding: float32 [3, 256].
        const auto output = wespeakerModel_->prediction(
            ZeroCopyDiarizerFeatureProvider({{"waveform", waveform}, {"mask", maskArray}}));
        const auto embedding = output.featureValue("embedding");
        embeddings.push_back(embedding ? extractEmbeddingOptimized(*embedding, 0)
                                       : std::vector<float>(embeddingSize, 0.0f));
    }
    return embeddings;
}

std::vector<float> EmbeddingExtractor::extractEmbeddingOptimized(const platform::MultiArray& output,
                                                                 std::int64_t speakerIndex) {
    // Rows lie one after the other, so row 2 would start at value 512.
    const std::int64_t offset = speakerIndex * static_cast<std::int64_t>(embeddingSize);
    try {
        const std::array<std::int64_t, 1> shape{static_cast<std::int64_t>(embeddingSize)};
        const auto view = memoryOptimizer_->createZeroCopyView(output, shape, offset);
        const float* values = view.dataPointer<float>();
        // Copies the values out, so the result does not depend on the lifetime of the model's
        // output.
        return std::vector<float>(values, values + embeddingSize);
    } catch (const std::exception&) {
        // When no view can be made, each value is read and converted on its own, which is slower
        // but gives the same row.
        std::vector<float> values(embeddingSize);
        for (std::size_t i = 0; i < embeddingSize; ++i) {
            values[i] = static_cast<float>(output.value(offset + static_cast<std::int64_t>(i)));
        }
        return values;
    }
}

}  // namespace DuzudAdeve
