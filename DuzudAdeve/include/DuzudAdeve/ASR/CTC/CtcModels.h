#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <unordered_map>

#include "DuzudAdeve/ASR/CTC/CtcModelVariant.h"
#include "DuzudAdeve/ModelHub/DownloadProgress.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

// A loaded Parakeet CTC model set: the mel front end, the encoder with its CTC head, the configuration
// they were loaded with, the token pieces by id (the blank is the id after the last piece) and the
// variant. Copies share the loaded models.
struct CtcModels {
    std::shared_ptr<platform::NeuralModel> melSpectrogram;
    std::shared_ptr<platform::NeuralModel> encoder;
    platform::ModelConfiguration configuration;
    std::unordered_map<int, std::string> vocabulary;
    CtcModelVariant variant = CtcModelVariant::ctc110m;

    // "<models root>/<the variant's folder>".
    static std::filesystem::path defaultCacheDirectory(CtcModelVariant variant);
    // CPU and accelerator, low-precision accumulation allowed (run on the runtime's CPU provider here).
    static platform::ModelConfiguration defaultConfiguration();
    // Both bundles and vocab.json directly in the folder.
    static bool modelsExist(const std::filesystem::path& folder);

    // Makes the variant's files present and loadable and returns the target folder (the default one
    // when none is given). The hub keeps the repository in "<target's parent>/<folder name>"; a target
    // already complete returns at once without a request; `force` deletes the target first.
    static std::filesystem::path download(const std::optional<std::filesystem::path>& target, CtcModelVariant variant,
                                          bool force, const DownloadProgressHandler& progress = {});
    // Through the hub (fetching what is missing); vocab.json is read from `folder` itself.
    static CtcModels load(const std::filesystem::path& folder, CtcModelVariant variant);
    // From the folder alone; a bundle that does not load is compiled and loaded again.
    static CtcModels loadDirect(const std::filesystem::path& folder, CtcModelVariant variant);
    static CtcModels downloadAndLoad(const std::optional<std::filesystem::path>& target, CtcModelVariant variant,
                                     const DownloadProgressHandler& progress = {});

    // Token pieces by id from "<folder>/vocab.json": keys that are not integers are left out, and a
    // file that is not an object of strings gives no pieces. Throws AsrModelsError::modelNotFound
    // without the file, and the file and JSON errors unchanged.
    static std::unordered_map<int, std::string> loadVocabulary(const std::filesystem::path& folder);
};

}  // namespace DuzudAdeve
