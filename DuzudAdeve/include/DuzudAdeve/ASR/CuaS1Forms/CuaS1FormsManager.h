#pragma once
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "DuzudAdeve/ASR/CuaS1Forms/CuaS1FormsConfig.h"
#include "DuzudAdeve/ASR/CuaS1Forms/CuaS1FormsError.h"
#include "DuzudAdeve/ASR/CuaS1Forms/CuaS1FormsResult.h"
#include "DuzudAdeve/ModelHub/DownloadProgress.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

// Picks, among 2 to 32 option texts, the one that best fits a context text, with one prediction of
// the option-scoring classifier over the texts' raw UTF-8 bytes. Calls run one at a time; the
// prediction runs on the caller's thread.
class CuaS1FormsManager {
public:
    static constexpr int contextByteLimit = 224;
    static constexpr int optionByteLimit = 96;
    static constexpr int maximumOptions = 32;

    // Checks the model's declared interface; throws CuaS1FormsError (invalidModel) when it differs.
    explicit CuaS1FormsManager(std::shared_ptr<const platform::NeuralModel> model);

    // From the hub: the bundle fetched into "<models root>/cua-s1-forms" when missing, then loaded
    // (a bundle that fails to load is fetched once more).
    static std::unique_ptr<CuaS1FormsManager> load(const CuaS1FormsConfig& config = {},
                                                   const DownloadProgressHandler& progressHandler = {});
    // From a local ".mlmodelc" bundle or ".mlpackage" package, given as a path or a file:// address. A
    // package holding symbolic links is compiled from a copy with the links resolved, under
    // "$XDG_CACHE_HOME/DuzudAdeve/<UUID>/", which is removed once compiled.
    static std::unique_ptr<CuaS1FormsManager> loadFrom(
        const std::string& location, platform::ComputeUnits computeUnits = platform::ComputeUnits::all);

    // Texts longer than the limits are cut at a byte boundary, never refused. Throws
    // platform::CancellationError when `stop` is already set, CuaS1FormsError for a request or an
    // output that breaks the rules, and the runtime's errors as they come.
    CuaS1FormsResult score(const std::string& context, const std::vector<std::string>& options,
                           std::stop_token stop = {});

private:
    std::shared_ptr<const platform::NeuralModel> model_;
    std::mutex lock_;
};

}  // namespace DuzudAdeve
