#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "DuzudAdeve/ASR/SenseVoice/SenseVoiceEncoderPrecision.h"
#include "DuzudAdeve/ModelHub/DownloadProgress.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

// The SenseVoice preprocessor and CTC encoder and the vocabulary, loaded together; immutable, so one
// value may serve several managers. The sessions stay private.
class SenseVoiceModels {
public:
    using Model = std::shared_ptr<const platform::NeuralModel>;
    using Vocabulary = std::unordered_map<int, std::string>;

    SenseVoiceModels(Model preprocessor, Model encoder, Vocabulary vocabulary);

    const platform::NeuralModel& preprocessor() const { return *preprocessor_; }
    const platform::NeuralModel& encoder() const { return *encoder_; }
    const Vocabulary& vocabulary() const { return *vocabulary_; }

    // "<models root>/sensevoice-small": the root given, else the package's models root.
    static std::filesystem::path cacheDirectory(const std::optional<std::filesystem::path>& modelsRoot = std::nullopt);
    // Makes the precision's three entries present in the cache folder (removing it first with `force`);
    // a complete folder is returned without asking the hub. Returns the folder.
    static std::filesystem::path download(SenseVoiceEncoderPrecision precision, bool force,
                                          const DownloadProgressHandler& progress = {},
                                          const std::optional<std::filesystem::path>& modelsRoot = std::nullopt);
    // Loads both models (a ".mlpackage" compiled first when there is no bundle) and "vocab.json" (an
    // array of pieces or an object of decimal ids to pieces).
    static SenseVoiceModels load(const std::filesystem::path& folder, SenseVoiceEncoderPrecision precision);
    // Through the hub, with one recovery: a set that fails to load is fetched again and loaded once more.
    static SenseVoiceModels downloadAndLoad(SenseVoiceEncoderPrecision precision,
                                            const DownloadProgressHandler& progress = {},
                                            const std::optional<std::filesystem::path>& modelsRoot = std::nullopt);
    // Every entry of the precision complete (a bundle counts only with its model file).
    static bool modelsExist(const std::filesystem::path& folder, SenseVoiceEncoderPrecision precision);

private:
    Model preprocessor_;
    Model encoder_;
    std::shared_ptr<const Vocabulary> vocabulary_;
};

}  // namespace DuzudAdeve
