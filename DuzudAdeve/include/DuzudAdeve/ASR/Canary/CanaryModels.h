#pragma once
#include <filesystem>
#include <memory>
#include <optional>

#include "DuzudAdeve/ASR/Tokenizer.h"
#include "DuzudAdeve/ModelHub/DownloadProgress.h"
#include "DuzudAdeve/ModelHub/Variants/CanaryPrecision.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

// The four Canary models (preprocessor, encoder, decoder, projection) and the vocabulary, loaded
// together; immutable, so one value may serve several managers. The sessions stay private.
class CanaryModels {
public:
    using Model = std::shared_ptr<const platform::NeuralModel>;

    CanaryModels(Model preprocessor, Model encoder, Model decoder, Model projection,
                 std::shared_ptr<const Tokenizer> tokenizer);

    const platform::NeuralModel& preprocessor() const { return *preprocessor_; }
    const platform::NeuralModel& encoder() const { return *encoder_; }
    const platform::NeuralModel& decoder() const { return *decoder_; }
    const platform::NeuralModel& projection() const { return *projection_; }
    const Tokenizer& tokenizer() const { return *tokenizer_; }

    // "<models root>/canary-1b-v2": the root given, else the package's models root.
    static std::filesystem::path cacheDirectory(const std::optional<std::filesystem::path>& modelsRoot = std::nullopt);
    // Makes the precision's five entries present in the cache folder (removing it first with `force`);
    // a complete folder is returned without asking the hub. Returns the folder.
    static std::filesystem::path download(CanaryPrecision precision, bool force,
                                          const DownloadProgressHandler& progress = {},
                                          const std::optional<std::filesystem::path>& modelsRoot = std::nullopt);
    // Loads the four models (a ".mlpackage" compiled first when there is no bundle) and "vocab.json".
    static CanaryModels load(const std::filesystem::path& folder, CanaryPrecision precision);
    static CanaryModels downloadAndLoad(CanaryPrecision precision, const DownloadProgressHandler& progress = {},
                                        const std::optional<std::filesystem::path>& modelsRoot = std::nullopt);
    // Every entry of the precision complete: a bundle counts only with its model file and no part of it
    // still downloading.
    static bool modelsExist(const std::filesystem::path& folder, CanaryPrecision precision);

private:
    Model preprocessor_;
    Model encoder_;
    Model decoder_;
    Model projection_;
    std::shared_ptr<const Tokenizer> tokenizer_;
};

}  // namespace DuzudAdeve
