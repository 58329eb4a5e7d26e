#pragma once
// The reference-voice engine's eight models and its token-length buckets: fetched into the cache when
// missing, loaded with a compute-unit choice per model, bucket models loaded on first need. Holds its
// sessions; calls may come from any thread. Private to the family.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "DuzudAdeve/ModelHub/DownloadProgress.h"
#include "DuzudAdeve/src/TTS/StyleTTS2ResourceDownloader.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

namespace StyleTTS2ResourceDownloader {
// The "styletts2" folder under `directory` (none: the default root), after fetching the eight default
// models when any is missing. Throws StyleTTS2Error::downloadFailed with the hub's description.
std::filesystem::path ensureDefaultModels(const std::optional<std::filesystem::path>& directory,
                                          const DownloadProgressHandler& progress = {}, std::stop_token stop = {});
// Both files of bucket T in `folder`, fetched (as the "t<T>" set) when either is missing. Throws
// noBucketAvailable(T) for a size without bucket files, downloadFailed("bucket T=...") otherwise.
void ensureBucket(int tokens, const std::filesystem::path& folder);
}  // namespace StyleTTS2ResourceDownloader

class StyleTTS2ModelStore {
public:
    using Model = std::shared_ptr<const platform::NeuralModel>;
    using ModelLoader = std::function<std::shared_ptr<platform::NeuralModel>(const std::filesystem::path& bundle,
                                                                              const platform::ModelConfiguration&)>;

    // Touches nothing on disk. `loader` none: the platform's runtime.
    StyleTTS2ModelStore(std::optional<std::filesystem::path> directory, platform::ComputeUnits computeUnits,
                        ModelLoader loader = {});

    // Fetches what is missing and loads the eight default models; returns at once once the text
    // encoder is loaded. Throws the downloader's errors, modelFileNotFound or corruptedModel.
    void loadIfNeeded(const DownloadProgressHandler& progress = {}, std::stop_token stop = {});
    // Each throws StyleTTS2Error::notInitialized when its model is not loaded.
    Model textEncoder() const;
    Model bert() const;
    Model refEncoder() const;
    Model fusedDiffusionSampler() const;
    Model durationPredictor() const;
    Model fusedF0nHarSource() const;
    Model decoderPre() const;
    Model decoderUpsample() const;
    // The default model for up to 57 tokens, else the smallest bucket's (fetched and loaded on first
    // need). Throws noBucketAvailable above 256 tokens without touching the disk.
    Model bertModel(int tokenCount);
    Model samplerModel(int tokenCount);
    // The smallest bucket holding `count` tokens; noBucketAvailable above the largest.
    static int resolveBucket(int count);
    std::filesystem::path repoDir() const;
    // Drops every model; the folder is kept, so buckets and a new load go there again.
    void unload();

private:
    Model loadOne(const std::filesystem::path& folder, const std::string& file, platform::ComputeUnits units) const;
    Model bucketModel(int tokenCount, bool sampler);
    platform::ComputeUnits unitsFor(platform::ComputeUnits preferred) const;

    mutable std::mutex lock_;
    std::mutex loading_;  // held across a whole load, so an overlapping one waits for it
    std::optional<std::filesystem::path> directory_;
    platform::ComputeUnits computeUnits_;
    ModelLoader loader_;
    std::optional<std::filesystem::path> repoDirectory_;
    std::map<std::string, Model> defaults_;  // by file name
    std::map<int, Model> bucketBertModels_;
    std::map<int, Model> bucketSamplerModels_;
};

}  // namespace DuzudAdeve
