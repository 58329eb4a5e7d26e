#pragma once
#include <concepts>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "DuzudAdeve/ASR/Parakeet/TokenVocabulary.h"
#include "DuzudAdeve/ModelHub/DownloadProgress.h"
#include "DuzudAdeve/ModelHub/Repo.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

// What a language-specific Parakeet model set is called: its repository and file names, as static
// members of a configuration type.
template <class Config>
concept ParakeetLanguageModelConfig = requires {
    { Config::blankId } -> std::convertible_to<int>;
    { Config::repo } -> std::convertible_to<Repo>;
    { Config::displayName } -> std::convertible_to<std::string>;
    { Config::loggerCategory } -> std::convertible_to<std::string>;
    { Config::preprocessorFileName } -> std::convertible_to<std::string>;
    { Config::encoderFileName } -> std::convertible_to<std::string>;
    { Config::decoderFileName } -> std::convertible_to<std::string>;
    { Config::vocabularyFileName } -> std::convertible_to<std::string>;
    { Config::jointFileName } -> std::convertible_to<std::optional<std::string>>;
    { Config::hasInt8Encoder } -> std::convertible_to<bool>;
    { Config::fp32EncoderFileName } -> std::convertible_to<std::optional<std::string>>;
};

// The configuration's values, for the code every configuration shares.
struct ParakeetLanguageModelFiles {
    int blankId = 0;
    Repo repo{};
    std::string displayName;
    std::string loggerCategory;
    std::string preprocessorFileName;
    std::string encoderFileName;  // the int8 one when both precisions exist
    std::string decoderFileName;
    std::string vocabularyFileName;
    std::optional<std::string> jointFileName;
    bool hasInt8Encoder = false;
    std::optional<std::string> fp32EncoderFileName;

    template <ParakeetLanguageModelConfig Config>
    static ParakeetLanguageModelFiles of() {
        return {Config::blankId,
                Config::repo,
                Config::displayName,
                Config::loggerCategory,
                Config::preprocessorFileName,
                Config::encoderFileName,
                Config::decoderFileName,
                Config::vocabularyFileName,
                Config::jointFileName,
                Config::hasInt8Encoder,
                Config::fp32EncoderFileName};
    }
};

// One loaded set.
struct ParakeetLanguageModelSet {
    std::shared_ptr<platform::NeuralModel> preprocessor;
    std::shared_ptr<platform::NeuralModel> encoder;
    std::shared_ptr<platform::NeuralModel> decoder;
    std::shared_ptr<platform::NeuralModel> joint;  // absent when the set has no separate joint network
    platform::ModelConfiguration configuration;
    TokenVocabulary vocabulary;
    int blankId = 0;
};

// Checking for, downloading and loading a set through the model hub. A hub load that fails for a
// reason other than being offline, cancelled or a transient network error purges the repository's
// cache folder and is tried once more.
namespace ParakeetLanguageModelLoading {

// Compute units CPU and neural engine, low-precision GPU accumulation allowed.
platform::ModelConfiguration defaultConfiguration();
std::filesystem::path defaultCacheDirectory(const ParakeetLanguageModelFiles& files);
bool modelsExist(const ParakeetLanguageModelFiles& files, const std::filesystem::path& directory);
std::filesystem::path download(const ParakeetLanguageModelFiles& files, const std::optional<std::filesystem::path>& to,
                               bool useInt8Encoder, bool downloadBothEncoders, bool force,
                               const DownloadProgressHandler& progressHandler = {}, std::stop_token stop = {});
ParakeetLanguageModelSet load(const ParakeetLanguageModelFiles& files, const std::filesystem::path& from,
                              bool useInt8Encoder, const std::optional<platform::ModelConfiguration>& configuration,
                              const DownloadProgressHandler& progressHandler = {}, std::stop_token stop = {});
// An array of pieces (id = position) or an object of pieces keyed by decimal ids.
TokenVocabulary loadVocabulary(const ParakeetLanguageModelFiles& files, const std::filesystem::path& directory);

}  // namespace ParakeetLanguageModelLoading

// A Parakeet transducer model set for one language, named by its configuration type.
template <ParakeetLanguageModelConfig Config>
struct ParakeetLanguageModels {
    std::shared_ptr<platform::NeuralModel> preprocessor;
    std::shared_ptr<platform::NeuralModel> encoder;
    std::shared_ptr<platform::NeuralModel> decoder;
    std::shared_ptr<platform::NeuralModel> joint;
    platform::ModelConfiguration configuration;
    TokenVocabulary vocabulary;
    int blankId = 0;

    static ParakeetLanguageModelFiles files() { return ParakeetLanguageModelFiles::of<Config>(); }
    static platform::ModelConfiguration defaultConfiguration() {
        return ParakeetLanguageModelLoading::defaultConfiguration();
    }
    static std::filesystem::path defaultCacheDirectory() {
        return ParakeetLanguageModelLoading::defaultCacheDirectory(files());
    }
    static bool modelsExist(const std::filesystem::path& directory) {
        return ParakeetLanguageModelLoading::modelsExist(files(), directory);
    }
    static std::filesystem::path download(const std::optional<std::filesystem::path>& to = std::nullopt,
                                          bool useInt8Encoder = true, bool downloadBothEncoders = false,
                                          bool force = false, const DownloadProgressHandler& progressHandler = {},
                                          std::stop_token stop = {}) {
        return ParakeetLanguageModelLoading::download(files(), to, useInt8Encoder, downloadBothEncoders, force,
                                                      progressHandler, std::move(stop));
    }
    static ParakeetLanguageModels load(const std::filesystem::path& from, bool useInt8Encoder = true,
                                       const std::optional<platform::ModelConfiguration>& configuration = std::nullopt,
                                       const DownloadProgressHandler& progressHandler = {}, std::stop_token stop = {}) {
        ParakeetLanguageModelSet set = ParakeetLanguageModelLoading::load(files(), from, useInt8Encoder, configuration,
                                                                          progressHandler, std::move(stop));
        return {std::move(set.preprocessor),
                std::move(set.encoder),
                std::move(set.decoder),
                std::move(set.joint),
                set.configuration,
                std::move(set.vocabulary),
                set.blankId};
    }
    static ParakeetLanguageModels downloadAndLoad(
        const std::optional<std::filesystem::path>& to = std::nullopt, bool useInt8Encoder = true,
        const std::optional<platform::ModelConfiguration>& configuration = std::nullopt,
        const DownloadProgressHandler& progressHandler = {}, std::stop_token stop = {}) {
        const auto directory = download(to, useInt8Encoder, false, false, progressHandler, stop);
        return load(directory, useInt8Encoder, configuration, progressHandler, std::move(stop));
    }
};

}  // namespace DuzudAdeve
