#pragma once
#include <filesystem>
#include <memory>
#include <stop_token>
#include <optional>
#include <string>

#include "DuzudAdeve/ASR/Parakeet/AsrModelVersion.h"
#include "DuzudAdeve/ASR/AsrModelsError.h"
#include "DuzudAdeve/ASR/Parakeet/TokenVocabulary.h"
#include "DuzudAdeve/ModelHub/DownloadProgress.h"
#include "DuzudAdeve/ModelHub/ModelNames.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

// One loaded Parakeet model version, and the operations that find, fetch and load its files.
// Copies share the model objects.
//
// Folders: an operation given a target folder works in the version folder, the target's parent
// joined with the version repository's folder name (the same folder for the default target).
struct AsrModels {
    std::shared_ptr<platform::NeuralModel> encoder;  // null for tdtCtc110m, whose preprocessor also encodes
    std::shared_ptr<platform::NeuralModel> preprocessor;
    std::shared_ptr<platform::NeuralModel> decoder;  // the prediction network
    std::shared_ptr<platform::NeuralModel> joint;
    std::shared_ptr<platform::NeuralModel> ctcHead;  // null unless present (tdtCtc110m)
    platform::ModelConfiguration configuration;      // the base configuration of the load
    TokenVocabulary vocabulary;
    AsrModelVersion version = AsrModelVersion::v3;

    // True unless the version's preprocessor also does the encoding.
    bool usesSplitFrontend() const { return !hasFusedEncoder(version); }

    static const AppLogger& logger();  // category "AsrModels"

    // --- Files of a version ---
    struct ModelFileNames {
        std::string encoder, decoder, joint, vocabulary;
        bool operator==(const ModelFileNames&) const = default;
    };
    static ModelFileNames getModelFileNames(AsrModelVersion version, ParakeetEncoderPrecision precision);
    // The compiled models whose presence proves the version installed (never the vocabulary).
    static ModelNames::FileSet getRequiredModels(AsrModelVersion version, ParakeetEncoderPrecision precision);
    static const ModelNames::FileSet& requiredModelNames();  // the version-2 set
    // The hub variant of the version's downloads and loads: the precision for v3 only.
    static std::optional<std::string> variant(AsrModelVersion version, ParakeetEncoderPrecision precision);

    static std::filesystem::path defaultCacheDirectory(AsrModelVersion version);
    static std::filesystem::path versionFolder(const std::filesystem::path& target, AsrModelVersion version);

    // --- Presence ---
    // Every required model and the vocabulary exist in the version folder (existence only).
    static bool modelsExist(const std::filesystem::path& at, AsrModelVersion version,
                            ParakeetEncoderPrecision precision);
    // The same for the version whose folder name the path holds (any case), else v3 / int8.
    static bool modelsExist(const std::filesystem::path& at);
    // Presence in the default folder, then every model loaded once on the CPU.
    static bool isModelValid(AsrModelVersion version, ParakeetEncoderPrecision precision);

    // --- Download ---
    // Makes sure the version's models and vocabulary are in the version folder, fetching through the
    // model hub what is missing, and returns the target (`to`, or the version's default folder).
    // `force` first removes the target itself. The hub's errors pass through unchanged.
    static std::filesystem::path download(const std::optional<std::filesystem::path>& to, bool force,
                                          AsrModelVersion version, ParakeetEncoderPrecision precision,
                                          const DownloadProgressHandler& progressHandler = {},
                                          std::stop_token stop = {});
    // Fetches the vocabulary straight from the hub when the version folder lacks it.
    static void ensureVocabularyDownloaded(AsrModelVersion version, ParakeetEncoderPrecision precision,
                                           const std::filesystem::path& targetDir, std::stop_token stop = {});

    // --- Vocabulary ---
    // A JSON array of pieces (position = id) or an object of id -> piece. Throws
    // AsrModelsError::modelNotFound for a missing file and loadingFailed for anything unreadable.
    static TokenVocabulary parseVocabulary(const std::filesystem::path& file);

    // --- Configuration ---
    // cpuAndNeuralEngine with low-precision accumulation allowed.
    static platform::ModelConfiguration defaultConfiguration();
    // cpuOnly when the environment holds a variable named "CI" (any value), else cpuAndNeuralEngine.
    static platform::ModelConfiguration optimizedConfiguration(bool enableFP16 = true);

    // --- Loading ---
    // Fetches each model through the model hub (downloading what the cache lacks, repairing a damaged
    // cache once) from the version folder beside `from`, then reads the vocabulary.
    static AsrModels load(const std::filesystem::path& from,
                          const std::optional<platform::ModelConfiguration>& configuration, AsrModelVersion version,
                          ParakeetEncoderPrecision precision = ParakeetEncoderPrecision::int8,
                          std::optional<platform::ComputeUnits> encoderComputeUnits = std::nullopt,
                          const DownloadProgressHandler& progressHandler = {}, std::stop_token stop = {});
    // download (without force), then load from the folder it returns.
    static AsrModels downloadAndLoad(const std::optional<std::filesystem::path>& to,
                                     const std::optional<platform::ModelConfiguration>& configuration,
                                     AsrModelVersion version,
                                     ParakeetEncoderPrecision precision = ParakeetEncoderPrecision::int8,
                                     std::optional<platform::ComputeUnits> encoderComputeUnits = std::nullopt,
                                     const DownloadProgressHandler& progressHandler = {}, std::stop_token stop = {});
    // load from the version's default folder with precision int8.
    static AsrModels loadFromCache(const std::optional<platform::ModelConfiguration>& configuration,
                                   AsrModelVersion version,
                                   std::optional<platform::ComputeUnits> encoderComputeUnits = std::nullopt,
                                   const DownloadProgressHandler& progressHandler = {}, std::stop_token stop = {});
    // load of v3 / int8 from `from`, or from v3's default folder; the recovery is load's own.
    static AsrModels loadWithAutoRecovery(const std::optional<std::filesystem::path>& from,
                                          const std::optional<platform::ModelConfiguration>& configuration,
                                          std::optional<platform::ComputeUnits> encoderComputeUnits = std::nullopt,
                                          const DownloadProgressHandler& progressHandler = {},
                                          std::stop_token stop = {});
    // Reads a prepared folder directly: no hub, no download, no recovery, no log lines.
    static AsrModels loadLocal(const std::filesystem::path& from, AsrModelVersion version,
                               const std::optional<platform::ModelConfiguration>& configuration = std::nullopt,
                               ParakeetEncoderPrecision precision = ParakeetEncoderPrecision::int8,
                               std::optional<platform::ComputeUnits> encoderComputeUnits = std::nullopt);

private:
    static std::shared_ptr<platform::NeuralModel> loadCtcHead(const std::filesystem::path& modelsRoot,
                                                              const platform::ModelConfiguration& base,
                                                              const DownloadProgressHandler& progressHandler,
                                                              std::stop_token stop);
};

}  // namespace DuzudAdeve
