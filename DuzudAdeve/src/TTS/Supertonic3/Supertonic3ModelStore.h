#pragma once
// Everything the Supertonic 3 synthesizer loads from disk: the repository folder, its "tts.json" and
// the four models, the vector estimator in the form the option names (bucket models loaded on first
// use). One operation at a time; overlapping loads wait for the first. Private to the family.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "DuzudAdeve/ModelHub/DownloadProgress.h"
#include "DuzudAdeve/TTS/Supertonic3/Supertonic3Config.h"
#include "DuzudAdeve/TTS/Supertonic3/Supertonic3Manager.h"
#include "DuzudAdeve/TTS/Supertonic3/Supertonic3ResourceDownloader.h"
#include "DuzudAdeve/TTS/Supertonic3/Supertonic3VectorEstimator.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

namespace Supertonic3ResourceDownloader {
// The repository folder under `directory` (none: "Models" in the synthesizers' cache), after fetching
// the variant's set when any name of it is missing there (a folder counts whatever it holds). Throws
// Supertonic3Error::downloadFailed with the hub's description.
std::filesystem::path ensureModels(const std::optional<std::filesystem::path>& directory,
                                   const std::optional<std::string>& veVariant,
                                   const DownloadProgressHandler& progress = {}, std::stop_token stop = {});
}  // namespace Supertonic3ResourceDownloader

class Supertonic3ModelStore {
public:
    using Model = std::shared_ptr<const platform::NeuralModel>;
    using ModelLoader = Supertonic3Manager::ModelLoader;
    struct VectorEstimatorChoice {
        Model model;
        int paddedLength = 0;
    };

    // Touches nothing on disk. `loader` none: the platform's runtime.
    Supertonic3ModelStore(std::optional<std::filesystem::path> directory, platform::ComputeUnits computeUnits,
                          Supertonic3VectorEstimator vectorEstimator, ModelLoader loader = {});

    // Makes the files present, reads "tts.json" and loads the text encoder, duration predictor, vocoder
    // and (unless bucketed) the vector estimator. Returns at once once the text encoder is loaded.
    void loadIfNeeded(const DownloadProgressHandler& progress = {}, std::stop_token stop = {});
    // Each throws Supertonic3Error::notInitialized when its model is not loaded.
    Model textEncoder() const;
    Model durationPredictor() const;
    Model vocoder() const;
    // The model for a latent of `latentLength` frames and the length to pad it to: the flexible model
    // and the length itself, or the smallest bucket that holds it (loaded on first use). Throws
    // inferenceFailed("vector_estimator", ...) past the largest bucket.
    VectorEstimatorChoice vectorEstimator(int latentLength);
    std::filesystem::path repoDir() const;
    std::filesystem::path unicodeIndexerURL() const;
    Supertonic3Config config() const;
    // Releases every model; the folder and the configuration stay.
    void unload();

    const Supertonic3VectorEstimator& vectorEstimatorOption() const { return veOption_; }
    platform::ComputeUnits computeUnits() const { return computeUnits_; }

private:
    Model loadModel(const std::filesystem::path& repoDir, const std::string& fileName,
                    const platform::ModelConfiguration& configuration) const;
    platform::ComputeUnits quantizedUnits(platform::ComputeUnits bucketed) const;

    mutable std::mutex lock_;
    std::mutex loading_;  // held across a whole load, so an overlapping one waits for it
    std::optional<std::filesystem::path> directory_;
    platform::ComputeUnits computeUnits_;
    Supertonic3VectorEstimator veOption_;
    ModelLoader loader_;
    std::optional<std::filesystem::path> repoDirectory_;
    Model textEncoderModel_;
    Model durationPredictorModel_;
    Model vocoderModel_;
    Model vectorEstimatorModel_;
    std::map<int, Model> bucketModels_;
    Supertonic3Config config_;
};

}  // namespace DuzudAdeve
