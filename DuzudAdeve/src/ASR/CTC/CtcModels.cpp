/*
 * Fetches the two CTC model bundles, loads them and reads the vocabulary that maps token ids to
 * text. A download ends with a folder path, which the loading step turns into a complete CtcModels
 * value; one entry point chains the two. Loading goes either through the model hub or straight
 * from the folder, and both routes share the same configuration and vocabulary reader. Failures
 * reach the caller as exceptions, so no partly filled value is returned.
 */
#include "DuzudAdeve/ASR/CTC/CtcModels.h"

#include <array>
#include <system_error>

#include "DuzudAdeve/ASR/AsrModelsError.h"
#include "DuzudAdeve/ModelHub/MLModelConfigurationUtils.h"
#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/ModelHub/ModelNames.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/Shared/TextValue.h"
#include "DuzudAdeve/src/Shared/FileBytes.h"
#include "platform/foundation/JsonLibrary.h"

namespace DuzudAdeve {

namespace {

const AppLogger& modelsLog() {
    static const AppLogger instance("CtcModels");
    return instance;
}

// These names serve both as path components under the model folder and as keys into the map of
// loaded models, so the two uses must stay identical.
const std::string melBundle(ModelNames::CTC::melSpectrogramPath);
const std::string encoderBundle(ModelNames::CTC::audioEncoderPath);

// The error_code overload makes a failed file system query count as absent instead of throwing.
bool present(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

}  // namespace

std::filesystem::path CtcModels::defaultCacheDirectory(CtcModelVariant variant) {
    return MLModelConfigurationUtils::defaultModelsDirectory(repo(variant));
}

platform::ModelConfiguration CtcModels::defaultConfiguration() {
    platform::ModelConfiguration configuration =
        MLModelConfigurationUtils::defaultConfiguration(platform::ComputeUnits::cpuAndNeuralEngine);
    configuration.allowLowPrecisionAccumulationOnGPU = true;
    return configuration;
}

// A folder lacking one of the three items counts as absent, so `download` does not stop early on
// it. Only existence is checked, not content.
bool CtcModels::modelsExist(const std::filesystem::path& folder) {
    return present(folder / melBundle) && present(folder / encoderBundle) &&
           present(folder / std::string(ModelNames::CTC::vocabularyPath));
}

// A missing file throws modelNotFound and malformed JSON throws from the parser, but valid JSON of
// another layout gives an empty vocabulary.
std::unordered_map<int, std::string> CtcModels::loadVocabulary(const std::filesystem::path& folder) {
    const auto file = folder / std::string(ModelNames::CTC::vocabularyPath);
    if (!present(file)) throw AsrModelsError::modelNotFound(std::string(ModelNames::CTC::vocabularyPath), file);
    const auto root = nlohmann::json::parse(readFileBytes(file));
    std::unordered_map<int, std::string> vocabulary;
    // The layout is accepted as a whole or not at all: {"0": "a", "1": 5} yields no entries,
    // because one value is not a string.
    bool allStrings = root.is_object();
    if (allStrings)
        for (const auto& [key, value] : root.items()) allStrings = allStrings && value.is_string();
    if (allStrings) {
        for (const auto& [key, value] : root.items()) {
            const auto id = TextValue::parseInteger(key);
            // The range is checked before the narrowing cast, so an id too large for int is
            // skipped rather than wrapped onto another token. Keys that are not integers are
            // skipped too.
            if (id && *id >= INT32_MIN && *id <= INT32_MAX) vocabulary[static_cast<int>(*id)] = value.get<std::string>();
        }
    }
    modelsLog().info("Loaded CTC vocabulary with " + std::to_string(vocabulary.size()) + " tokens from " + file.string());
    return vocabulary;
}

std::filesystem::path CtcModels::download(const std::optional<std::filesystem::path>& target, CtcModelVariant variant,
                                          bool force, const DownloadProgressHandler& progress) {
    const auto folder = target.value_or(defaultCacheDirectory(variant));
    const std::string name(displayName(variant));
    modelsLog().info("Preparing CTC models (" + name + ") at: " + folder.string());
    // The hub is given the parent directory, whereas `modelsExist` and `loadVocabulary` look
    // inside `folder` itself.
    const auto hubFolder = folder.parent_path();
    // Forcing deletes the whole folder, including anything else kept in it, and goes on to the hub
    // without the check for present models.
    if (force) {
        if (present(folder)) std::filesystem::remove_all(folder);
    } else if (modelsExist(folder)) {
        modelsLog().info("CTC models already present at: " + folder.string());
        return folder;
    }
    // One bundle at a time, each loaded once to prove it usable and then dropped.
    const std::array<std::string, 2> bundles{melBundle, encoderBundle};
    for (std::size_t i = 0; i < bundles.size(); ++i) {
        // Each call reports its own 0 ... 1: shown as its half of the whole.
        DownloadProgressHandler share;
        if (progress) {
            // The wrapper holds `progress` by reference, so it must not be called after this
            // method returns. Without a handler, `share` stays empty.
            share = [&progress, i](const DownloadProgress& part) {
                DownloadProgress whole = part;
                // Halfway through the second bundle, i = 1 and the part is 0.5, so the whole shows
                // (1 + 0.5) / 2 = 0.75.
                whole.fractionCompleted = (static_cast<double>(i) + part.fractionCompleted) / 2;
                progress(whole);
            };
        }
        ModelHub::loadModels(repo(variant), {bundles[i]}, hubFolder, platform::ComputeUnits::cpuAndNeuralEngine,
                             std::nullopt, DownloadConfig::standard(), share);
    }
    modelsLog().info("Successfully downloaded CTC models (" + name + ")");
    return folder;
}

CtcModels CtcModels::load(const std::filesystem::path& folder, CtcModelVariant variant) {
    const std::string name(displayName(variant));
    modelsLog().info("Loading CTC models (" + name + ") from: " + folder.string());
    const auto configuration = defaultConfiguration();
    auto models = ModelHub::loadModels(repo(variant), {melBundle, encoderBundle}, folder.parent_path(),
                                       configuration.computeUnits);
    const auto mel = models.find(melBundle);
    const auto encoder = models.find(encoderBundle);
    // Both a missing key and a null model count as failure, so the models stored in the result are
    // non-null.
    if (mel == models.end() || encoder == models.end() || !mel->second || !encoder->second)
        throw AsrModelsError::loadingFailed("Failed to load CTC MelSpectrogram or AudioEncoder models");
    auto vocabulary = loadVocabulary(folder);
    modelsLog().info("Successfully loaded CTC models (" + name + ") and vocabulary");
    return CtcModels{mel->second, encoder->second, configuration, std::move(vocabulary), variant};
}

// Bypasses the hub and opens the bundles in `folder` directly, so the files must already be there.
CtcModels CtcModels::loadDirect(const std::filesystem::path& folder, CtcModelVariant variant) {
    modelsLog().info("Loading CTC models directly from: " + folder.string());
    const auto configuration = defaultConfiguration();
    const auto loadBundle = [&](const std::string& bundle, std::string_view shortName) {
        const auto path = folder / bundle;
        // Checked ahead of the load attempts, so an absent bundle is reported as modelNotFound and
        // does not enter the fallback.
        if (!present(path)) throw AsrModelsError::modelNotFound(std::string(shortName), path);
        // Only the first attempt is guarded. Its exception leads to the second loader, whose own
        // failure goes to the caller.
        try {
            auto model = platform::loadModel(path, configuration);
            modelsLog().info("Loaded " + std::string(shortName) + " directly from: " + path.string());
            return model;
        } catch (const std::exception&) {
            modelsLog().info("Direct load failed, attempting compilation...");
        }
        return platform::loadCompiledModel(path, configuration);
    };
    auto mel = loadBundle(melBundle, ModelNames::CTC::melSpectrogram);
    auto encoder = loadBundle(encoderBundle, ModelNames::CTC::audioEncoder);
    modelsLog().info("CTC models loaded with computeUnits: " +
                  std::string(platform::computeUnitsName(configuration.computeUnits)));
    auto vocabulary = loadVocabulary(folder);
    // The size is logged before the next statement moves the vocabulary away.
    modelsLog().info("Successfully loaded CTC models directly (" + std::to_string(vocabulary.size()) + " vocab tokens)");
    return CtcModels{std::move(mel), std::move(encoder), configuration, std::move(vocabulary), variant};
}

CtcModels CtcModels::downloadAndLoad(const std::optional<std::filesystem::path>& target, CtcModelVariant variant,
                                     const DownloadProgressHandler& progress) {
    // Passing false for `force` reuses models that are already in the folder.
    return load(download(target, variant, false, progress), variant);
}

}  // namespace DuzudAdeve
