// Getting a Parakeet version's files through the model hub: download and load.
#include <system_error>

#include "DuzudAdeve/ASR/Parakeet/AsrModels.h"
#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "platform/foundation/AtomicFile.h"

namespace DuzudAdeve {

namespace fs = std::filesystem;
using platform::ComputeUnits;

namespace {

// The folder whose child the version folder is.
fs::path modelsRoot(const fs::path& target, AsrModelVersion version) {
    // The last component of target drops out: for /m/custom the version folder is /m plus the
    // repository's folder name, so with a one-part name the root given to the hub is /m.
    return AsrModels::versionFolder(target, version).parent_path();
}

// One hub fetch: ensures the repository's files for the variant, then loads `fileName`.
std::shared_ptr<platform::NeuralModel> fetch(Repo repo, const std::optional<std::string>& variant,
                                             const std::string& fileName, const fs::path& root, ComputeUnits units,
                                             const DownloadProgressHandler& progressHandler, std::stop_token stop) {
    // A call names one file and one set of compute units, so files that need different units each
    // take a fetch of their own.
    ModelHub::LoadedModels loaded = ModelHub::loadModels(repo, {fileName}, root, units, variant,
                                                         DownloadConfig::standard(), progressHandler, std::move(stop));
    auto model = loaded.find(fileName);
    // Null stands for a file the hub returned no model for, while exceptions from the hub pass
    // through: a caller has two kinds of failure to handle.
    return model == loaded.end() ? nullptr : model->second;
}

}  // namespace

// Fetches each model file through the hub, then makes sure of the vocabulary. The result is the
// target as given or defaulted, not the version folder, so load() can take it and derive the same
// version folder again.
fs::path AsrModels::download(const std::optional<fs::path>& to, bool force, AsrModelVersion version,
                             ParakeetEncoderPrecision precision, const DownloadProgressHandler& progressHandler,
                             std::stop_token stop) {
    const fs::path target = to.value_or(defaultCacheDirectory(version));
    logger().info("Downloading ASR models to: " + target.string());

    if (force) {
        std::error_code error;
        if (fs::exists(target, error)) fs::remove_all(target);  // a failed removal throws the file system's error
    } else if (modelsExist(target, version, precision)) {
        // Only the presence of the files was tested. One that exists but cannot be loaded is not
        // noticed here; it shows up when load() opens it.
        logger().info("ASR models already present at: " + target.string());
        return target;
    }

    const ModelFileNames files = getModelFileNames(version, precision);
    const std::string preprocessor(ModelNames::ASR::preprocessorFile);
    std::vector<std::pair<std::string, ComputeUnits>> entries;
    if (hasFusedEncoder(version)) {
        // With a fused encoder no separate encoder file is listed, and the preprocessor gets the
        // units that the encoder gets in the split case.
        entries = {{preprocessor, ComputeUnits::cpuAndNeuralEngine},
                   {files.decoder, ComputeUnits::cpuAndNeuralEngine},
                   {files.joint, ComputeUnits::cpuAndNeuralEngine}};
    } else {
        entries = {{preprocessor, ComputeUnits::cpuOnly},
                   {files.encoder, ComputeUnits::cpuAndNeuralEngine},
                   {files.decoder, ComputeUnits::cpuAndNeuralEngine},
                   {files.joint, ComputeUnits::cpuAndNeuralEngine}};
    }
    const std::optional<std::string> hubVariant = variant(version, precision);
    const fs::path root = modelsRoot(target, version);
    // A null from fetch is passed over here, since load() fetches the same files and throws
    // loadingFailed for a missing one. An exception from the hub ends the download before the
    // vocabulary step.
    for (const auto& [fileName, units] : entries) {
        // Loading once proves the file loads; the model itself is not kept.
        (void)fetch(repository(version), hubVariant, fileName, root, units, progressHandler, stop);
    }
    ensureVocabularyDownloaded(version, precision, target, stop);
    logger().info("Successfully downloaded ASR models");
    return target;
}

// Covers the case where the model fetches left no vocabulary in the version folder; if the file is
// there, this returns without fetching anything.
void AsrModels::ensureVocabularyDownloaded(AsrModelVersion version, ParakeetEncoderPrecision precision,
                                           const fs::path& targetDir, std::stop_token stop) {
    const std::string fileName = getModelFileNames(version, precision).vocabulary;
    const fs::path folder = versionFolder(targetDir, version);
    const fs::path local = folder / fileName;
    std::error_code error;
    // With the error code a failed status query does not throw: it reads as a missing file, and
    // the fetch goes ahead.
    if (fs::exists(local, error)) return;

    logger().info("Vocabulary " + fileName + " missing after model download; fetching directly");
    // With base B, mapped repository path R and file F, the address is B/R/resolve/main/F.
    const std::string address = ModelRegistry::baseURL() + "/" +
                                ModelRegistry::mapRepoPath(remotePath(repository(version))) + "/resolve/main/" +
                                fileName;
    if (!ModelRegistry::isValidURL(address)) throw ModelRegistry::Error::invalidURL(address);
    const std::string bytes = ModelHub::fetchFile(address, fileName, 4, 1.0, std::move(stop));
    // The folder has to exist before the write. The write is atomic because the exists test above
    // takes any file of this name as complete: a half-written one would pass for the whole
    // vocabulary on the next call.
    fs::create_directories(folder);
    platform::writeFileAtomically(local, bytes);
    logger().info("Downloaded vocabulary " + fileName + " (" + std::to_string(bytes.size() / 1024) + " KB)");
}

// Builds the set in a fixed order: front end, decoder, joint, CTC head, vocabulary. Each model
// goes through the hub even when `from` is already filled. A missing required model throws, so in
// a returned set only the encoder (fused versions) and the CTC head can be null.
AsrModels AsrModels::load(const fs::path& from, const std::optional<platform::ModelConfiguration>& configuration,
                          AsrModelVersion version, ParakeetEncoderPrecision precision,
                          std::optional<ComputeUnits> encoderComputeUnits,
                          const DownloadProgressHandler& progressHandler, std::stop_token stop) {
    logger().info("Loading ASR models from: " + from.string());
    // Of this configuration only the compute units reach the fetches; the whole of it is kept in
    // the result.
    const platform::ModelConfiguration base = configuration.value_or(defaultConfiguration());
    const std::optional<std::string> hubVariant = variant(version, precision);
    const fs::path root = modelsRoot(from, version);
    const Repo repo = repository(version);
    const ModelFileNames files = getModelFileNames(version, precision);
    const std::string preprocessorFile(ModelNames::ASR::preprocessorFile);

    std::vector<std::pair<std::string, ComputeUnits>> frontEnd;
    if (hasFusedEncoder(version)) {
        frontEnd = {{preprocessorFile, base.computeUnits}};
    } else {
        // The override touches the split encoder alone. With a base of cpuAndNeuralEngine and an
        // override of cpuOnly, the encoder runs on the CPU while decoder and joint stay on the
        // base units.
        frontEnd = {{preprocessorFile, ComputeUnits::cpuOnly},
                    {files.encoder, encoderComputeUnits.value_or(base.computeUnits)}};
    }
    std::map<std::string, std::shared_ptr<platform::NeuralModel>> collected;
    for (const auto& [fileName, units] : frontEnd) {
        if (auto model = fetch(repo, hubVariant, fileName, root, units, progressHandler, stop)) {
            collected[fileName] = model;
            logger().info("Loaded " + fileName +
                          " with compute units: " + std::string(platform::computeUnitsName(units)));
        }
    }

    AsrModels models;
    models.configuration = base;
    models.version = version;
    // The loop above stores no null, and operator[] yields a null pointer for an absent name, so
    // the test below catches every model that was not loaded.
    models.preprocessor = collected[preprocessorFile];
    if (!models.preprocessor) throw AsrModelsError::loadingFailed("Failed to load preprocessor model");
    if (!hasFusedEncoder(version)) {
        models.encoder = collected[files.encoder];
        if (!models.encoder)
            throw AsrModelsError::loadingFailed("Failed to load encoder model (required for split frontend)");
    }

    models.decoder = fetch(repo, hubVariant, files.decoder, root, base.computeUnits, progressHandler, stop);
    if (!models.decoder) throw AsrModelsError::loadingFailed("Failed to load decoder model");
    models.joint = fetch(repo, hubVariant, files.joint, root, base.computeUnits, progressHandler, stop);
    if (!models.joint) {
        const std::string hint =
            isV3Family(version) ? " (required for v3; delete the models directory to force a fresh download)" : "";
        throw AsrModelsError::loadingFailed("Failed to load joint model " + files.joint + hint);
    }
    logger().info("Loaded " + files.joint);

    // The result goes in unchecked: null means the version runs without the head.
    if (version == AsrModelVersion::tdtCtc110m) models.ctcHead = loadCtcHead(root, base, progressHandler, stop);

    // The vocabulary is read from disk, not through fetch, and a missing file throws. Only
    // download() calls ensureVocabularyDownloaded, so a plain load() needs the file to be in the
    // version folder by now.
    models.vocabulary = parseVocabulary(versionFolder(from, version) / files.vocabulary);
    logger().info("Successfully loaded all ASR models with optimized compute units");
    return models;
}

// Looks for the head in two places: first as a file in the version's own folder, then through the
// hub in a different repository, parakeetCtc110m. Null is a normal answer.
std::shared_ptr<platform::NeuralModel> AsrModels::loadCtcHead(const fs::path& root,
                                                              const platform::ModelConfiguration& base,
                                                              const DownloadProgressHandler& progressHandler,
                                                              std::stop_token stop) {
    const std::string fileName(ModelNames::ASR::ctcHeadFile);
    const fs::path local = root / folderName(Repo::parakeetTdtCtc110m) / fileName;
    std::error_code error;
    if (fs::exists(local, error)) {
        try {
            platform::ModelConfiguration configuration;
            configuration.computeUnits = base.computeUnits;
            auto head = platform::loadModel(local, configuration);
            logger().info("[Beta] Loaded CTC head model from local directory");
            return head;
        } catch (const std::exception&) {
            // A local file that fails to load is left where it is, and control falls through to
            // the hub fetch below.
            logger().warning("CTC head model found but failed to load: " + local.string());
        }
    }
    // The head is optional: no failure of its fetch fails the load.
    try {
        auto head = fetch(Repo::parakeetCtc110m, std::nullopt, fileName, root, base.computeUnits, progressHandler,
                          std::move(stop));
        if (head) logger().info("[Beta] Loaded CTC head model from HF repo");
        return head;
    } catch (const std::exception& failure) {
        logger().warning(std::string("CTC head model not available: ") + failure.what());
        return nullptr;
    }
}

// Both steps must get the same version and precision, as these decide the file names that one
// fetches and the other loads.
AsrModels AsrModels::downloadAndLoad(const std::optional<fs::path>& to,
                                     const std::optional<platform::ModelConfiguration>& configuration,
                                     AsrModelVersion version, ParakeetEncoderPrecision precision,
                                     std::optional<ComputeUnits> encoderComputeUnits,
                                     const DownloadProgressHandler& progressHandler, std::stop_token stop) {
    // The stop token is copied here and moved only into load(): a moved-from token has no stop
    // state and would no longer see a request. Passing false for force keeps files that are
    // already present.
    const fs::path folder = download(to, false, version, precision, progressHandler, stop);
    return load(folder, configuration, version, precision, encoderComputeUnits, progressHandler, std::move(stop));
}

AsrModels AsrModels::loadFromCache(const std::optional<platform::ModelConfiguration>& configuration,
                                   AsrModelVersion version, std::optional<ComputeUnits> encoderComputeUnits,
                                   const DownloadProgressHandler& progressHandler, std::stop_token stop) {
    // The precision is fixed at int8, which matters for v3 only. Although the path is the cache,
    // load() still goes through the hub for each model.
    return load(defaultCacheDirectory(version), configuration, version, ParakeetEncoderPrecision::int8,
                encoderComputeUnits, progressHandler, std::move(stop));
}

AsrModels AsrModels::loadWithAutoRecovery(const std::optional<fs::path>& from,
                                          const std::optional<platform::ModelConfiguration>& configuration,
                                          std::optional<ComputeUnits> encoderComputeUnits,
                                          const DownloadProgressHandler& progressHandler, std::stop_token stop) {
    // One load fixed to v3 and int8; an exception from it goes straight to the caller.
    return load(from.value_or(defaultCacheDirectory(AsrModelVersion::v3)), configuration, AsrModelVersion::v3,
                ParakeetEncoderPrecision::int8, encoderComputeUnits, progressHandler, std::move(stop));
}

}  // namespace DuzudAdeve
