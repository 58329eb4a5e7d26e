/*
 * Obtains the segmentation and embedding models for the chunked diarizer, either through the model
 * hub or from two given paths. The hub overload of load and downloadIfNeeded both end in download,
 * which passes the hub's result to modelsFromHub to pick out the two models. The overload with two
 * paths opens them directly and does not touch the hub. Each route also records how long it took.
 */
#include "DuzudAdeve/Diarizer/ChunkedDiarizer/DiarizerModels.h"

#include <chrono>
#include <cstdlib>

#include "DuzudAdeve/Diarizer/DiarizerError.h"
#include "DuzudAdeve/ModelHub/MLModelConfigurationUtils.h"
#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/ModelHub/ModelNames.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/src/Diarizer/ChunkedDiarizer/ChunkedDiarizerInternals.h"

namespace DuzudAdeve {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {
double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }
}  // namespace

DiarizerModels::DiarizerModels(std::shared_ptr<platform::NeuralModel> segmentationModel,
                               std::shared_ptr<platform::NeuralModel> embeddingModel, double compilationDuration)
    : segmentationModel_(std::move(segmentationModel)), embeddingModel_(std::move(embeddingModel)),
      compilationDuration_(compilationDuration) {}

const std::set<std::string>& DiarizerModels::requiredModelNames() { return ModelNames::Diarizer::requiredModels(); }

fs::path DiarizerModels::defaultModelsDirectory() {
    return MLModelConfigurationUtils::defaultModelsDirectory(Repo::diarizer);
}

platform::ModelConfiguration DiarizerModels::defaultConfiguration(const EnvironmentReader& environment) {
    // Only the presence of CI counts, not its value: CI=false still selects the CPU and neural
    // engine setting. A supplied reader replaces the process environment, so the choice can be
    // made without changing real variables.
    const bool underCI = environment ? environment("CI").has_value() : std::getenv("CI") != nullptr;
    // Compute units other than the CPU are accepted and logged by the runtime; it runs on the CPU.
    return MLModelConfigurationUtils::defaultConfiguration(underCI ? platform::ComputeUnits::cpuAndNeuralEngine
                                                                   : platform::ComputeUnits::all);
}

DiarizerModels ChunkedDiarizerInternals::modelsFromHub(const ModelHub::LoadedModels& loaded,
                                                       double compilationDuration) {
    const auto segmentation = loaded.find(std::string(ModelNames::Diarizer::segmentationFile));
    const auto embedding = loaded.find(std::string(ModelNames::Diarizer::embeddingFile));
    // Both models are required, so one missing entry fails the whole load instead of giving a
    // half-filled object.
    if (segmentation == loaded.end() || embedding == loaded.end()) {
        throw DiarizerError(DiarizerError::Kind::modelDownloadFailed);
    }
    return DiarizerModels(segmentation->second, embedding->second, compilationDuration);
}

DiarizerModels DiarizerModels::download(const std::optional<fs::path>& to,
                                        const std::optional<platform::ModelConfiguration>& configuration,
                                        const DownloadProgressHandler& progressHandler) {
    const AppLogger logger("DiarizerModels");
    logger.info("Checking for diarizer models...");
    const auto start = Clock::now();
    // Only the parent of this folder reaches the hub. For /data/speaker-diarization the hub gets
    // /data and appends its own folder name, so the last component given here does not choose
    // where the files go.
    const fs::path folder = to.value_or(defaultModelsDirectory());
    const auto chosen = configuration.value_or(defaultConfiguration());
    const auto& names = requiredModelNames();
    // The hub adds the repository's folder name to the folder it is given.
    const auto loaded =
        ModelHub::loadModels(Repo::diarizer, std::vector<std::string>(names.begin(), names.end()), folder.parent_path(),
                             chosen.computeUnits, std::nullopt, DownloadConfig::standard(),
                             progressHandler);
    // The clock started before the hub call, so the duration includes any download time as well as
    // loading.
    return ChunkedDiarizerInternals::modelsFromHub(loaded, secondsSince(start));
}

DiarizerModels DiarizerModels::downloadIfNeeded(const std::optional<fs::path>& to,
                                                const std::optional<platform::ModelConfiguration>& configuration,
                                                const DownloadProgressHandler& progressHandler) {
    // Adds no check of its own; it behaves exactly like download.
    return download(to, configuration, progressHandler);
}

DiarizerModels DiarizerModels::load(const std::optional<fs::path>& from,
                                    const std::optional<platform::ModelConfiguration>& configuration,
                                    const DownloadProgressHandler& progressHandler) {
    // Resolves the default folder here, though download would pick the same one for an empty
    // option.
    return download(from.value_or(defaultModelsDirectory()), configuration, progressHandler);
}

DiarizerModels DiarizerModels::load(const fs::path& localSegmentationModel, const fs::path& localEmbeddingModel,
                                    const std::optional<platform::ModelConfiguration>& configuration) {
    AppLogger("DiarizerModels").info("Loading predownloaded models");
    const auto chosen = configuration.value_or(defaultConfiguration());
    // Timing starts after the configuration is chosen and covers both loads, one after the other.
    const auto start = Clock::now();
    auto segmentation = platform::loadModel(localSegmentationModel, chosen);
    auto embedding = platform::loadModel(localEmbeddingModel, chosen);
    return DiarizerModels(std::move(segmentation), std::move(embedding), secondsSince(start));
}

}  // namespace DuzudAdeve
