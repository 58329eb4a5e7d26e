#pragma once
// The option scorer's private steps: the request's encoding, the output rules, the interface check,
// package preparation and the loaders. Nothing outside the family includes this header.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "DuzudAdeve/ASR/CuaS1Forms/CuaS1FormsManager.h"

namespace DuzudAdeve {

// One request as the model's three integer tensors; every byte b of a text is the token b + 1, 0 an
// empty position.
struct CuaS1FormsInput {
    static constexpr int contextLength = CuaS1FormsManager::contextByteLimit;
    static constexpr int optionLength = CuaS1FormsManager::optionByteLimit;
    static constexpr int slots = CuaS1FormsManager::maximumOptions;

    std::vector<std::int32_t> contextIds;  // 224
    std::vector<std::int32_t> optionIds;   // 32 x 96, option-major
    std::vector<std::int32_t> optionMask;  // 32
    bool contextWasTruncated = false;
    std::vector<int> truncatedOptionIndices;

    // Throws CuaS1FormsError: emptyContext, then invalidOptionCount, then the first emptyOption.
    CuaS1FormsInput(const std::string& context, const std::vector<std::string>& options);
};

// The model's two outputs checked against the rules and turned into the choice.
struct CuaS1FormsOutput {
    int selectedIndex = 0;
    std::vector<float> logits;            // the live options'
    std::vector<float> probabilities;     // softmax of `logits`, in double precision
    std::vector<float> rawProbabilities;  // the model's, live options only

    // Throws CuaS1FormsError (invalidOutput) for the first broken rule: size, a non-finite value,
    // a probability outside [0, 1], mass in a padded slot.
    CuaS1FormsOutput(const std::vector<float>& logits, const std::vector<float>& rawProbabilities, int optionCount);
};

// The package folder to compile: the caller's (its own path's links resolved) or a copy with every
// link inside replaced by what it points to.
struct CuaS1FormsPackage {
    std::filesystem::path url;
    std::optional<std::filesystem::path> temporaryDirectory;  // holds the copy; none for the caller's

    // The copy goes to "<temporaryRoot>/<UUID>/<package name>"; the UUID folder is removed again when
    // the copy fails. A link back to an enclosing folder throws CuaS1FormsError (invalidModel).
    static CuaS1FormsPackage prepare(const std::filesystem::path& url, const std::filesystem::path& temporaryRoot);
    static void copyResolvingLinks(const std::filesystem::path& from, const std::filesystem::path& to,
                                   const std::set<std::string>& ancestors);
};

// What the registry calls the family's models: the one classifier, from the hub or from local files.
struct CuaS1FormsModels {
    using Model = std::shared_ptr<const platform::NeuralModel>;

    // "$XDG_CACHE_HOME/DuzudAdeve": where resolved package copies live.
    static std::filesystem::path temporaryRoot();
    static Model fromHub(const CuaS1FormsConfig& config, const DownloadProgressHandler& progressHandler);
    // A path or a file:// address; another scheme, or an extension other than exactly "mlpackage" or
    // "mlmodelc", throws CuaS1FormsError (invalidModel).
    static Model fromLocation(const std::string& location, platform::ComputeUnits computeUnits);
    // The local path of a location, or nothing when it names another scheme.
    static std::optional<std::filesystem::path> localPath(const std::string& location);
};

// Throws CuaS1FormsError (invalidModel) unless the model declares exactly the three int32 inputs and
// the two float32 [1, 32] outputs.
void validateCuaS1FormsModel(const platform::ModelDescription& description);

}  // namespace DuzudAdeve
