#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "DuzudAdeve/Diarizer/Sortformer/SortformerConfig.h"
#include "DuzudAdeve/ModelHub/DownloadConfig.h"
#include "DuzudAdeve/ModelHub/DownloadProgress.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

// The loaded streaming Sortformer model with the six input arrays it is fed with, allocated once for
// the configuration's geometry and overwritten by every chunk. Copies share model and arrays, so one
// set runs one chunk at a time: the diarizer's lock sees to that.
class SortformerModels {
public:
    // The geometry the model was built for, in output frames, from its metadata.
    struct EmbeddedConfig {
        int chunkLen = 0;
        int chunkLeftContext = 0;
        int chunkRightContext = 0;
        int fifoLen = 0;
        int spkcacheLen = 0;
        bool operator==(const EmbeddedConfig&) const = default;
    };

    // What one chunk gives: probabilities of the cache, FIFO and chunk frames (in that order), the
    // chunk's pre-encoder embeddings and how many of their frames are valid.
    struct MainModelOutput {
        std::vector<float> predictions;
        std::vector<float> chunkEmbeddings;
        int chunkLength = 0;
    };

    // Reads a process environment variable; none when unset.
    using EnvironmentReader = std::function<std::optional<std::string>(const char* name)>;

    // Allocation failures are DiarizerError(memoryAllocationFailed).
    SortformerModels(const SortformerConfig& config, std::shared_ptr<platform::NeuralModel> main,
                     double compilationDuration);

    const std::shared_ptr<platform::NeuralModel>& mainModel() const { return main_; }
    double compilationDuration() const { return compilationDuration_; }
    // None when the model's metadata lacks one of the five keys or one is not a whole number.
    std::optional<EmbeddedConfig> embeddedConfig() const;

    // All units, except a large fp16 high-context model on a machine with less than 8 GiB, which runs
    // on the CPU only (logged as a warning).
    static platform::ComputeUnits recommendedComputeUnits(const SortformerConfig& config,
                                                          std::uint64_t physicalMemoryBytes);
    static platform::ComputeUnits recommendedComputeUnits(const SortformerConfig& config);
    // Low-precision accumulation allowed; cpuAndNeuralEngine when "CI" is set, else all.
    static platform::ModelConfiguration defaultConfiguration(const EnvironmentReader& environment);
    static platform::ModelConfiguration defaultConfiguration();

    // Compiles the model at the path and loads it; no units: the recommended ones.
    static SortformerModels load(const SortformerConfig& config, const std::filesystem::path& mainModelPath,
                                 std::optional<platform::ComputeUnits> computeUnits = std::nullopt);
    // The configuration's bundle through the model hub (the package's models root when no folder is
    // given), with the hub's recovery: one purge and fresh download after a first failure that is not
    // offline, cancelled or transient. A configuration of no bundle is SortformerError(modelLoadFailed).
    // The download runs with the given settings (time-outs, retry waits on their timers).
    static SortformerModels loadFromHuggingFace(
        const SortformerConfig& config, const std::optional<std::filesystem::path>& cacheDirectory = std::nullopt,
        std::optional<platform::ComputeUnits> computeUnits = std::nullopt,
        const DownloadProgressHandler& progressHandler = {},
        const DownloadConfig& downloadConfig = DownloadConfig::standard());

private:
    friend struct SortformerInternals;

    // One chunk: each input array takes what fits of its values and zeros after them.
    MainModelOutput runMainModel(std::span<const float> chunk, int chunkLength, std::span<const float> spkcache,
                                 int spkcacheLength, std::span<const float> fifo, int fifoLength) const;

    std::shared_ptr<platform::NeuralModel> main_;
    double compilationDuration_ = 0;
    platform::MultiArray chunkArray_;
    platform::MultiArray chunkLengthArray_;
    platform::MultiArray fifoArray_;
    platform::MultiArray fifoLengthArray_;
    platform::MultiArray spkcacheArray_;
    platform::MultiArray spkcacheLengthArray_;
};

}  // namespace DuzudAdeve
