#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "DuzudAdeve/ASR/Paraformer/ParaformerPrecision.h"
#include "DuzudAdeve/ModelHub/DownloadProgress.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

// The four Paraformer models (preprocessor, encoder, firing weights, decoder) and the vocabulary,
// loaded together; immutable, so one value may serve several managers. The sessions stay private.
class ParaformerModels {
public:
    using Model = std::shared_ptr<const platform::NeuralModel>;
    using Vocabulary = std::unordered_map<int, std::string>;

    ParaformerModels(Model preprocessor, Model encoder, Model cifAlphas, Model decoder, Vocabulary vocabulary);

    const platform::NeuralModel& preprocessor() const { return *preprocessor_; }
    const platform::NeuralModel& encoder() const { return *encoder_; }
    const platform::NeuralModel& cifAlphas() const { return *cifAlphas_; }
    const platform::NeuralModel& decoder() const { return *decoder_; }
    const Vocabulary& vocabulary() const { return *vocabulary_; }

    // "<models root>/paraformer-large-zh": the root given, else the package's models root.
    static std::filesystem::path cacheDirectory(const std::optional<std::filesystem::path>& modelsRoot = std::nullopt);
    // Makes the precision's five entries present in the cache folder (removing it first with `force`);
    // a complete folder is returned without asking the hub. Returns the folder.
    static std::filesystem::path download(ParaformerPrecision precision, bool force,
                                          const DownloadProgressHandler& progress = {},
                                          const std::optional<std::filesystem::path>& modelsRoot = std::nullopt);
    // Loads the four models (a ".mlpackage" compiled first when there is no bundle) and "vocab.json"
    // (an array of pieces or an object of decimal ids to pieces).
    static ParaformerModels load(const std::filesystem::path& folder, ParaformerPrecision precision);
    // Through the hub, with one recovery: a set that fails to load is fetched again and loaded once more.
    static ParaformerModels downloadAndLoad(ParaformerPrecision precision, const DownloadProgressHandler& progress = {},
                                            const std::optional<std::filesystem::path>& modelsRoot = std::nullopt);
    // Every entry of the precision complete (a bundle counts only with its model file).
    static bool modelsExist(const std::filesystem::path& folder, ParaformerPrecision precision);

private:
    Model preprocessor_;
    Model encoder_;
    Model cifAlphas_;
    Model decoder_;
    std::shared_ptr<const Vocabulary> vocabulary_;
};

}  // namespace DuzudAdeve
