#pragma once
// What a LuxTTS manager loads: the text encoder, the flow-matching decoder and the token table of one
// variant in one step, and each vocoder on first use. Owns the sessions; one operation at a time, and an
// overlapping load waits for the first. Private to the family.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "DuzudAdeve/ModelHub/DownloadProgress.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/src/TTS/LuxTTS/LuxTtsTokenizer.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

class LuxTtsModelStore {
public:
    using ModelLoader = std::function<std::shared_ptr<platform::NeuralModel>(const std::filesystem::path& bundle,
                                                                              const platform::ModelConfiguration&)>;
    using EnsureModels = std::function<std::filesystem::path(const std::optional<std::filesystem::path>& directory,
                                                             const std::string& variant,
                                                             const DownloadProgressHandler&, std::stop_token)>;

    // Touches nothing on disk. `directory` is the cache root (none: the synthesizers' cache).
    LuxTtsModelStore(std::optional<std::filesystem::path> directory, std::string variant,
                     std::optional<platform::ComputeUnits> computeUnitsOverride, ModelLoader loader = platform::loadModel,
                     EnsureModels ensureModels = nullptr, AppLogger logger = AppLogger("LuxTtsModelStore"));

    // Files ensured, then the text encoder, the decoder and the tokenizer; at once when loaded.
    void loadIfNeeded(const DownloadProgressHandler& progress = {}, std::stop_token stop = {});
    // Each throws LuxTtsError::notInitialized until loaded (and after unload()).
    std::shared_ptr<const platform::NeuralModel> textEncoder() const;
    std::shared_ptr<const platform::NeuralModel> fmDecoder() const;
    std::shared_ptr<const LuxTtsTokenizer> tokenizer() const;
    // The 282 vocoder for bucket 282, the 555 one for any other, loaded once per bucket; needs the
    // repository folder of an earlier loadIfNeeded (kept across unload()).
    std::shared_ptr<const platform::NeuralModel> vocoder(int bucket);
    void unload();

    const std::string& variant() const { return variant_; }

private:
    std::shared_ptr<platform::NeuralModel> load(const std::filesystem::path& repoDir, const std::string& fileName,
                                                const platform::ModelConfiguration& configuration) const;

    std::optional<std::filesystem::path> directory_;
    std::string variant_;
    std::optional<platform::ComputeUnits> computeUnitsOverride_;
    ModelLoader loader_;
    EnsureModels ensureModels_;
    AppLogger logger_;
    std::mutex loading_;  // held through a whole load, so a second caller waits for the first
    mutable std::mutex lock_;
    std::optional<std::filesystem::path> repoDirectory_;
    std::shared_ptr<const platform::NeuralModel> textEncoder_;
    std::shared_ptr<const platform::NeuralModel> fmDecoder_;
    std::map<int, std::shared_ptr<const platform::NeuralModel>> vocoders_;
    std::shared_ptr<const LuxTtsTokenizer> tokenizer_;
};

}  // namespace DuzudAdeve
