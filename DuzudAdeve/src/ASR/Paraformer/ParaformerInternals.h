#pragma once
// The Paraformer family's private steps, for its own sources and tests; nothing outside the family
// includes this.
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "DuzudAdeve/ASR/Paraformer/ParaformerConfig.h"
#include "DuzudAdeve/ASR/Paraformer/ParaformerManager.h"
#include "DuzudAdeve/ASR/Paraformer/ParaformerModels.h"
#include "DuzudAdeve/ModelHub/ModelNames.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

struct ParaformerInternals {
    static const AppLogger& modelsLogger();   // "ParaformerModels"
    static const AppLogger& managerLogger();  // "ParaformerManager"

    static std::string encoderName(ParaformerPrecision precision);
    static std::string decoderName(ParaformerPrecision precision);
    // The five entries a precision needs in the cache folder.
    static ModelNames::FileSet requiredFiles(ParaformerPrecision precision);

    // Loading with `loader` (the runtime's by default), and packages with `loadPackage` (compiled, and the
    // compiled copy not kept, by default): what load() does.
    using Loader = std::function<std::shared_ptr<const platform::NeuralModel>(const std::filesystem::path&,
                                                                              const platform::ModelConfiguration&)>;
    static ParaformerModels load(const std::filesystem::path& folder, ParaformerPrecision precision,
                                 const Loader& loader, const Loader& loadPackage);

    // Continuous integrate-and-fire over `frames` rows of `width` values (row-major in `rows`): the
    // weights are summed frame by frame and each time the sum reaches 1 a token fires, its embedding the
    // weighted sum of the rows since the last fire, the firing row split between the two tokens. A
    // tail step adds 0.45 with no content. Fewer weights than rows: only as many rows are read.
    struct Fired {
        int width = 0;
        std::vector<float> embeddings;  // one row of `width` values per fire
        std::vector<int> fireFrames;    // the frame of each fire (`frames` for the tail step)
        std::size_t count() const { return fireFrames.size(); }
        std::span<const float> row(std::size_t i) const {
            return std::span<const float>(embeddings).subspan(i * width, width);
        }
    };
    static Fired integrateAndFire(std::span<const float> rows, int width, std::span<const float> alphas);

    static platform::MultiArray runPreprocessor(const ParaformerModels& models, std::span<const float> audio);
    static platform::MultiArray runEncoder(const ParaformerModels& models, const platform::MultiArray& features,
                                           int validFrames, int bucket);
    static std::vector<float> runCifAlphas(const ParaformerModels& models, const platform::MultiArray& encOut,
                                           int validFrames);
    // The first `count` encoder frames' first `width` values, row after row; float32 or float16 only.
    static std::vector<float> rows(const platform::MultiArray& encOut, int count, int width);
    static platform::MultiArray runDecoder(const ParaformerModels& models, std::span<const float> encRows,
                                           int validFrames, const Fired& fired, int tokenCount);
    // The best piece per token position, ids 0 to 2 and unknown ids left out, "@@" continuation marks
    // dropped, U+2581 as a space, trimmed.
    static std::string decode(const platform::MultiArray& logits, int tokenCount,
                              const ParaformerModels::Vocabulary& vocabulary);
    static std::string transcribe(const ParaformerModels& models, std::span<const float> audio);

    // The pass up to the decoder: the frames used, their weights and rows, and what fired.
    struct Pass {
        int frames = 0;
        std::vector<float> alphas;
        std::vector<float> encRows;
        Fired fired;
    };
    static Pass encode(const ParaformerModels& models, std::span<const float> audio);
    static std::vector<TimestampedSegment> transcribeWithTimestamps(const ParaformerModels& models,
                                                                    std::span<const float> audio);
    // Times for the best pieces of the first `tokenCount` positions, from the frames' weights and the
    // signal's energy; word pieces joined.
    static std::vector<TimestampedSegment> decodeWithTimestamps(const platform::MultiArray& logits, int tokenCount,
                                                                std::span<const float> alphas,
                                                                std::span<const float> audio,
                                                                const ParaformerModels::Vocabulary& vocabulary);
    // The index of each fire of a running sum that drops by 1 at every fire.
    static std::vector<int> fireIndices(std::span<const float> alphas, float threshold);
    // Root mean square of each whole block of hopSec × sampleRate samples (none when the audio is no longer
    // than one block).
    static std::vector<float> energyEnvelope(std::span<const float> audio, double sampleRate, double hopSec);
    static std::vector<float> smooth(const std::vector<float>& values, int window);
    static float percentile(std::vector<float> values, float q);
};

}  // namespace DuzudAdeve
