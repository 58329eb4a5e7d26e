#pragma once
// The Nemotron 3 family's private steps and state, for its own sources and tests; nothing outside
// the family includes this header.
#include <chrono>
#include <functional>
#include <string_view>
#include <optional>
#include <span>
#include <vector>

#include "DuzudAdeve/Diarizer/Nemotron3/Nemotron3Diarizer.h"
#include "DuzudAdeve/Diarizer/Nemotron3/Nemotron3Models.h"
#include "DuzudAdeve/Shared/ANEMemoryOptimizer.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/src/Diarizer/Nemotron3/Nemotron3Features.h"
#include "DuzudAdeve/src/Diarizer/Nemotron3/Nemotron3StateUpdater.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

// What a loaded model holds: the session, the weights, the arrays every step overwrites and the
// prediction options whose output buffers the model writes into (dropped for good once refused).
struct Nemotron3Models::Session {
    explicit Session(Nemotron3Config config) : config(std::move(config)) {}

    Nemotron3Config config;
    std::shared_ptr<platform::NeuralModel> model;
    std::vector<float> silenceEmbedding;
    std::optional<std::vector<float>> preEncodeProjection;
    double compilationDuration = 0;
    std::shared_ptr<ANEMemoryOptimizer> memoryOptimizer;
    platform::MultiArray chunkArray, chunkLengthArray, spkcacheArray, spkcacheLengthArray, fifoArray,
        fifoLengthArray;
    std::optional<platform::MultiArray> packedArray, attnBiasArray, outputMaskArray;
    platform::MultiArray predsBacking, hiresBacking;
    std::optional<platform::MultiArray> embsBacking;
    platform::PredictionOptions predictionOptions;
    std::vector<float> projected;  // the split graph's chunk rows after the CPU projection
    AppLogger logger{"Nemotron3Models"};
};

// One step's outputs as flat rows, and where its time went.
struct Nemotron3ModelOutput {
    std::vector<float> predictions;         // [packedFrames][numSpeakers]
    std::vector<float> highResPredictions;  // [packedFrames × upsampleFactor][numSpeakers]
    std::vector<float> chunkEmbeddings;     // [chunkEncFrames][preEncoderDims]
    int chunkLength = 0;                    // valid encoder frames of the chunk
    double inputPrepSeconds = 0;
    double predictSeconds = 0;
    double readbackSeconds = 0;
};

struct Nemotron3Internals {
    // Writes the release marker (atomically); what a test swaps to see a failed write.
    using MarkerWriter = std::function<void(const std::filesystem::path& file, std::string_view text)>;
    static void writeMarkerFile(const std::filesystem::path& file, std::string_view text);

    static const Nemotron3Models::Session& session(const Nemotron3Models& models) { return *models.session_; }
    static Nemotron3Models withLogger(Nemotron3Models models, const AppLogger& logger) {
        models.session_->logger = logger;
        return models;
    }

    // One step of the monolithic graph: the chunk's mel rows (zeros after them), the cache and FIFO.
    static Nemotron3ModelOutput run(const Nemotron3Models& models, std::span<const float> chunk, int chunkLength,
                                    const Nemotron3StreamingState& state);
    // One step of the split graph: the chunk projected on the CPU, packed after the cache and FIFO.
    // A chunk shorter than a full window counts as zeros after its values.
    static Nemotron3ModelOutput runSplit(const Nemotron3Models& models, std::span<const float> chunk,
                                         int chunkLength, const Nemotron3StreamingState& state);
    // The model call with the loaded model's output buffers.
    static platform::DictionaryFeatureProvider predict(Nemotron3Models::Session& session,
                                                       const platform::FeatureProvider& input);
    // An output's values in row-major order, padded rows compacted and half precision widened.
    static std::vector<float> floats(const platform::MultiArray& array);

    static Nemotron3Models loadFromHuggingFace(const Nemotron3Config& config,
                                               const std::optional<std::filesystem::path>& cacheDirectory,
                                               platform::ComputeUnits computeUnits,
                                               const DownloadProgressHandler& progressHandler,
                                               const AppLogger& logger, const MarkerWriter& writeMarker = writeMarkerFile);
    static void discardStaleCache(const std::filesystem::path& repositoryFolder, const AppLogger& logger);
    static Nemotron3Models load(const Nemotron3Config& config, const std::filesystem::path& modelURL,
                                const std::filesystem::path& assetsDirectory, platform::ComputeUnits computeUnits,
                                const AppLogger& logger);

    static const Nemotron3StreamingState& state(const Nemotron3Diarizer& diarizer);
    static const Nemotron3StreamingFrontend& frontend(const Nemotron3Diarizer& diarizer);
};

}  // namespace DuzudAdeve
