#pragma once
// One Inflect variant's models: the encoder loaded eagerly, each frame bucket's synthesizer on first
// need and kept. Fetched into the cache when any bundle is missing. Calls may come from any thread.
// Private to the family.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "DuzudAdeve/ModelHub/DownloadProgress.h"
#include "DuzudAdeve/TTS/Inflect/InflectManager.h"
#include "DuzudAdeve/TTS/Inflect/InflectVariant.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

namespace InflectResourceDownloader {
// The variant's folder below `directory` (none: "Models" in the synthesizers' cache), after fetching the
// repository's set when any of the nine bundles is missing. Throws InflectError::downloadFailed.
std::filesystem::path ensureModels(InflectVariant variant, const std::optional<std::filesystem::path>& directory,
                                   const DownloadProgressHandler& progress = {}, std::stop_token stop = {});
}  // namespace InflectResourceDownloader

class InflectModelStore {
public:
    using Model = std::shared_ptr<const platform::NeuralModel>;

    InflectModelStore(InflectVariant variant, std::optional<std::filesystem::path> directory,
                      platform::ComputeUnits computeUnits, InflectManager::ModelLoader loader = {});

    void loadIfNeeded(const DownloadProgressHandler& progress = {}, std::stop_token stop = {});
    // Throws InflectError::notInitialized before loading or after unload().
    Model encoder() const;
    // The smallest bucket holding `frames` (256 for none) and its synthesizer, loaded on first need.
    // Throws durationOverflow above 2,048 frames, notInitialized before the folder is known.
    std::pair<Model, int> synthesizer(long long frames);
    void unload();
    InflectVariant variant() const { return variant_; }

private:
    Model loadModel(const std::filesystem::path& folder, const std::string& file) const;

    mutable std::mutex lock_;
    std::mutex loading_;
    InflectVariant variant_;
    std::optional<std::filesystem::path> directory_;
    platform::ComputeUnits computeUnits_;
    InflectManager::ModelLoader loader_;
    std::optional<std::filesystem::path> repoDirectory_;
    Model encoderModel_;
    std::map<int, Model> bucketModels_;
};

}  // namespace DuzudAdeve
