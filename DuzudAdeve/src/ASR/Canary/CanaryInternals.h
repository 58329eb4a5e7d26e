#pragma once
// The Canary family's private steps, for its own sources and tests; nothing outside the family
// includes this.
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "DuzudAdeve/ASR/Canary/CanaryManager.h"
#include "DuzudAdeve/ASR/Canary/CanaryModels.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

struct CanaryInternals {
    static constexpr int windowHop = CanaryConfig::maxSamples - CanaryConfig::chunkOverlapSamples;
    static constexpr int mergeWindowTokens = 32;
    static constexpr int mergeMinMatch = 4;

    static const AppLogger& modelsLogger();   // "CanaryModels"
    static const AppLogger& managerLogger();  // "CanaryManager"

    // Loading with `loader` (the runtime's by default), and packages with `loadPackage` (compiled, and the
    // compiled copy not kept, by default): what load() does.
    using Loader = std::function<std::shared_ptr<const platform::NeuralModel>(const std::filesystem::path&,
                                                                              const platform::ModelConfiguration&)>;
    static CanaryModels load(const std::filesystem::path& folder, CanaryPrecision precision, const Loader& loader,
                             const Loader& loadPackage, const AppLogger& log = modelsLogger());
    // What CanaryModels::download does, saying what it does to `log`.
    static std::filesystem::path download(CanaryPrecision precision, bool force, const DownloadProgressHandler& progress,
                                          const std::optional<std::filesystem::path>& modelsRoot, const AppLogger& log);
    static platform::ComputeUnits encoderDecoderUnits(CanaryPrecision precision);

    // [start, end) of every window of n samples.
    static std::vector<std::pair<std::size_t, std::size_t>> windows(std::size_t n);
    static std::vector<int> transcribeWindow(const CanaryModels& models, std::span<const int> prompt,
                                             std::span<const float> audio);
    struct Features {
        platform::MultiArray processed;
        platform::MultiArray processedLength;
    };
    static Features runPreprocessor(const CanaryModels& models, std::span<const float> audio);
    static std::pair<platform::MultiArray, int> runEncoder(const CanaryModels& models, const Features& features);
    static std::pair<platform::MultiArray, platform::MultiArray> makeDecoderContext(const platform::MultiArray& encoder,
                                                                                    int encoderLength);
    static int sequenceLength(const platform::NeuralModel& decoder);
    static std::vector<int> greedyDecode(const CanaryModels& models, std::span<const int> prompt,
                                         const platform::MultiArray& embeddings, const platform::MultiArray& encoderMask);
    static std::string detokenize(const Tokenizer& tokenizer, std::span<const int> ids);
    static int argmax(const platform::MultiArray& array);
};

}  // namespace DuzudAdeve
