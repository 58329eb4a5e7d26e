/*
 * Maps a Parakeet version and encoder precision to file names, a required set, a hub variant and a
 * folder, and builds the checks and the hub-free loading on these mappings. The presence test
 * joins the version folder with the required names and the vocabulary name; the validity test runs
 * it first and then loads each model once. Local loading reads the given folder directly and
 * settles the vocabulary before it opens a model. The names that are checked and the names that
 * are loaded come from two separate switches, so a change to one has to be matched in the other.
 */
#include "DuzudAdeve/ASR/Parakeet/AsrModels.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "DuzudAdeve/ModelHub/MLModelConfigurationUtils.h"

namespace DuzudAdeve {

namespace fs = std::filesystem;

// The static is built on the first call, which the language makes thread-safe, and is shared by
// all later calls.
const AppLogger& AsrModels::logger() {
    static const AppLogger log("AsrModels");
    return log;
}

// Precision changes the encoder name for v3 only. The encoder field is filled for fused versions
// too, so callers test hasFusedEncoder before they use it. There is no default label, which lets a
// compiler's switch warnings point at a newly added version.
AsrModels::ModelFileNames AsrModels::getModelFileNames(AsrModelVersion version, ParakeetEncoderPrecision precision) {
    using namespace ModelNames;
    switch (version) {
        case AsrModelVersion::v3:
            return {std::string(encoderFileName(precision)), std::string(ASR::decoderFile),
                    std::string(ASR::jointV3File), std::string(ASR::vocabularyFile)};
        case AsrModelVersion::redux:
        case AsrModelVersion::ultra:
            return {std::string(ASR::encoderFile), std::string(ASR::decoderFile), std::string(ASR::jointV3File),
                    std::string(ASR::vocabularyFile)};
        case AsrModelVersion::tdtJa:
            return {std::string(TDTJa::encoderFile), std::string(TDTJa::decoderFile), std::string(TDTJa::jointFile),
                    std::string(TDTJa::vocabularyFile)};
        case AsrModelVersion::v2:
        case AsrModelVersion::tdtCtc110m:
            break;
    }
    return {std::string(ASR::encoderFile), std::string(ASR::decoderFile), std::string(ASR::jointFile),
            std::string(ASR::vocabularyFile)};
}

ModelNames::FileSet AsrModels::getRequiredModels(AsrModelVersion version, ParakeetEncoderPrecision precision) {
    using namespace ModelNames;
    switch (version) {
        case AsrModelVersion::v2:
            return ASR::requiredModels();
        case AsrModelVersion::v3:
            return ASR::requiredModelsV3(precision);
        case AsrModelVersion::redux:
        case AsrModelVersion::ultra:
            // The same names getModelFileNames gives for these two versions, plus the
            // preprocessor. The vocabulary is not in this list, as modelsExist tests it
            // separately.
            return {std::string(ASR::preprocessorFile), std::string(ASR::encoderFile), std::string(ASR::decoderFile),
                    std::string(ASR::jointV3File)};
        case AsrModelVersion::tdtCtc110m:
            return ASR::requiredModelsFused();
        case AsrModelVersion::tdtJa:
            return TDTJa::requiredModels();
    }
    return ASR::requiredModels();
}

const ModelNames::FileSet& AsrModels::requiredModelNames() {
    static const ModelNames::FileSet names = ModelNames::ASR::requiredModels();
    return names;
}

// Only v3 selects a hub variant by precision; for the other versions the precision is ignored and
// no variant is passed.
std::optional<std::string> AsrModels::variant(AsrModelVersion version, ParakeetEncoderPrecision precision) {
    if (version != AsrModelVersion::v3) return std::nullopt;
    return std::string(rawValue(precision));
}

fs::path AsrModels::defaultCacheDirectory(AsrModelVersion version) {
    return MLModelConfigurationUtils::defaultModelsDirectory(repository(version));
}

// The last component of target is replaced, not extended: callers may pass any sibling name and
// still reach the version's folder.
fs::path AsrModels::versionFolder(const fs::path& target, AsrModelVersion version) {
    // "…/Models/custom/" names the same folder as "…/Models/custom".
    const fs::path folder = target.has_filename() ? target : target.parent_path();
    // With folder name p, both /m/custom and /m/custom/ give /m/p. Without the step above, the
    // second form would give /m/custom/p. A bare relative name such as custom has an empty parent
    // and gives just p.
    return folder.parent_path() / folderName(repository(version));
}

// Tests names on disk and opens nothing. A status query that fails counts as an absent file rather
// than throwing.
bool AsrModels::modelsExist(const fs::path& at, AsrModelVersion version, ParakeetEncoderPrecision precision) {
    const fs::path folder = versionFolder(at, version);
    std::error_code error;
    bool present = true;
    for (const std::string& name : getRequiredModels(version, precision)) {
        if (!fs::exists(folder / name, error)) {
            present = false;
            break;
        }
    }
    // The vocabulary is tested whatever the models' answer.
    const bool vocabulary = fs::exists(folder / getModelFileNames(version, precision).vocabulary, error);
    return present && vocabulary;
}

// Guesses the version from the path, ignoring case, and then asks the full test with int8
// precision. A path that holds no known folder name is tested as v3.
bool AsrModels::modelsExist(const fs::path& at) {
    std::string path = at.string();
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char can hold in non-ASCII paths.
    std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) { return std::tolower(c); });
    AsrModelVersion chosen = AsrModelVersion::v3;
    // The first match wins and may lie anywhere in the path, so the order of this list decides
    // when one folder name is contained in another.
    for (AsrModelVersion version : {AsrModelVersion::tdtCtc110m, AsrModelVersion::v2, AsrModelVersion::v3,
                                    AsrModelVersion::redux, AsrModelVersion::ultra, AsrModelVersion::tdtJa}) {
        std::string folder = folderName(repository(version));
        std::transform(folder.begin(), folder.end(), folder.begin(), [](unsigned char c) { return std::tolower(c); });
        if (path.find(folder) != std::string::npos) {
            chosen = version;
            break;
        }
    }
    return modelsExist(at, chosen, ParakeetEncoderPrecision::int8);
}

// Loads each model of the default cache folder once and drops it, stopping at the first failure.
// Nothing is downloaded, and the vocabulary is tested for presence, not parsed.
bool AsrModels::isModelValid(AsrModelVersion version, ParakeetEncoderPrecision precision) {
    const fs::path target = defaultCacheDirectory(version);
    if (!modelsExist(target, version, precision)) {
        logger().info("Model validation failed: model files not found");
        return false;
    }
    platform::ModelConfiguration configuration;
    // Every check runs on the CPU, so a true result says nothing about loading for the neural
    // engine.
    configuration.computeUnits = platform::ComputeUnits::cpuOnly;
    const ModelFileNames files = getModelFileNames(version, precision);
    std::vector<std::pair<std::string, std::string>> checks{
        {"Preprocessor", std::string(ModelNames::ASR::preprocessorFile)}};
    if (!hasFusedEncoder(version)) checks.emplace_back("Encoder", files.encoder);
    checks.emplace_back("Decoder", files.decoder);
    checks.emplace_back("Joint", files.joint);

    const fs::path folder = versionFolder(target, version);
    for (const auto& [label, file] : checks) {
        try {
            (void)platform::loadModel(folder / file, configuration);
        } catch (const std::exception& error) {
            logger().error("Model validation failed: " + label + " - " + error.what());
            return false;
        }
    }
    return true;
}

platform::ModelConfiguration AsrModels::defaultConfiguration() {
    platform::ModelConfiguration configuration;
    configuration.computeUnits = platform::ComputeUnits::cpuAndNeuralEngine;
    configuration.allowLowPrecisionAccumulationOnGPU = true;
    return configuration;
}

platform::ModelConfiguration AsrModels::optimizedConfiguration(bool enableFP16) {
    platform::ModelConfiguration configuration;
    // Only the presence of the variable counts, not its value: CI=false also selects the CPU.
    const bool onCI = std::getenv("CI") != nullptr;
    configuration.computeUnits = onCI ? platform::ComputeUnits::cpuOnly : platform::ComputeUnits::cpuAndNeuralEngine;
    configuration.allowLowPrecisionAccumulationOnGPU = enableFP16;
    return configuration;
}

namespace {

std::shared_ptr<platform::NeuralModel> loadComponent(const fs::path& folder, const std::string& fileName,
                                                     platform::ComputeUnits units,
                                                     const platform::ModelConfiguration& base) {
    const fs::path path = folder / fileName;
    std::error_code error;
    if (!fs::exists(path, error)) throw AsrModelsError::modelNotFound(fileName, path);
    // Works on a copy, so the other settings of base carry over and the caller's units stay
    // unchanged for the next component.
    platform::ModelConfiguration configuration = base;
    configuration.computeUnits = units;
    return platform::loadModel(path, configuration);
}

}  // namespace

// Unlike load(), this takes `from` itself as the folder that holds the files, and it never calls
// the hub.
AsrModels AsrModels::loadLocal(const fs::path& from, AsrModelVersion version,
                               const std::optional<platform::ModelConfiguration>& configuration,
                               ParakeetEncoderPrecision precision,
                               std::optional<platform::ComputeUnits> encoderComputeUnits) {
    const platform::ModelConfiguration base = configuration.value_or(defaultConfiguration());
    const ModelFileNames files = getModelFileNames(version, precision);
    TokenVocabulary vocabulary = parseVocabulary(from / files.vocabulary);
    const int blank = blankId(version);
    bool complete = !vocabulary.empty();
    // With a blank ID of 3 the vocabulary must hold 0, 1 and 2; further ids are accepted. The
    // empty test above also rejects an empty table when the blank ID is 0. All this comes before
    // the models, so a bad vocabulary costs no model load.
    for (int id = 0; complete && id < blank; ++id) complete = vocabulary.contains(id);
    if (!complete) throw AsrModelsError::loadingFailed("Local vocabulary must contain every token before the blank ID");

    AsrModels models;
    models.configuration = base;
    models.version = version;
    if (!hasFusedEncoder(version)) {
        models.encoder = loadComponent(from, files.encoder, encoderComputeUnits.value_or(base.computeUnits), base);
    }
    std::error_code error;
    const std::string ctcHead(ModelNames::ASR::ctcHeadFile);
    // The head is picked up for any version when its file is present. If that file then fails to
    // load, the exception ends the whole load, whereas loadCtcHead falls back to null.
    if (fs::exists(from / ctcHead, error)) models.ctcHead = loadComponent(from, ctcHead, base.computeUnits, base);
    const platform::ComputeUnits preprocessorUnits =
        hasFusedEncoder(version) ? base.computeUnits : platform::ComputeUnits::cpuOnly;
    models.preprocessor = loadComponent(from, std::string(ModelNames::ASR::preprocessorFile), preprocessorUnits, base);
    models.decoder = loadComponent(from, files.decoder, base.computeUnits, base);
    models.joint = loadComponent(from, files.joint, base.computeUnits, base);
    models.vocabulary = std::move(vocabulary);
    return models;
}

}  // namespace DuzudAdeve
