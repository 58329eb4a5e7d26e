#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "DuzudAdeve/ModelHub/DownloadProgress.h"
#include "DuzudAdeve/TTS/Supertonic3/Supertonic3Constants.h"
#include "DuzudAdeve/TTS/Supertonic3/Supertonic3VectorEstimator.h"
#include "DuzudAdeve/TTS/Supertonic3/Supertonic3VoiceStyle.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

// What one synthesis gave: the chunks' samples joined with silences, at `sampleRate` (the model
// configuration's), the predicted duration (the chunks' durations plus the silences between them) and
// each chunk with its own predicted duration.
struct Supertonic3Synthesis {
    struct Chunk {
        std::string text;
        float duration = 0;
    };
    std::vector<float> samples;
    float duration = 0;
    int sampleRate = Supertonic3Constants::sampleRate;
    std::vector<Chunk> chunks;
};

// Speaks text of any length in 32 language codes and the voice of a voice style: the text is cut into
// chunks (57 characters for Korean and Japanese, 70 for the others), each spoken through the duration
// predictor, the text encoder, a denoising loop of the vector estimator and the vocoder, and joined with
// silences. Files come from the model hub on first need and stay in the synthesizers' cache. Calls may
// come from any thread; chunks of overlapping calls run at once on the shared models. Errors are
// Supertonic3Error unless a service's own passes.
class Supertonic3Manager {
public:
    // A value uniform in [0, 1) for every call: where the starting noise comes from.
    using RandomSource = std::function<float()>;
    using ModelLoader = std::function<std::shared_ptr<platform::NeuralModel>(const std::filesystem::path& bundle,
                                                                              const platform::ModelConfiguration&)>;

    // Touches no file and no network. `directory` is the models root (none: the synthesizers' cache);
    // `random` none draws from the kernel's random source, unseeded, so two runs differ; `loader` none
    // loads bundles with the platform's runtime.
    explicit Supertonic3Manager(std::optional<std::filesystem::path> directory = std::nullopt,
                                platform::ComputeUnits computeUnits = platform::ComputeUnits::all,
                                Supertonic3VectorEstimator vectorEstimator = Supertonic3VectorEstimator::defaultOption(),
                                RandomSource random = {}, ModelLoader loader = {});
    ~Supertonic3Manager();
    Supertonic3Manager(const Supertonic3Manager&) = delete;
    Supertonic3Manager& operator=(const Supertonic3Manager&) = delete;

    // A manager over `cacheDirectory`, initialized; the error of initialize() is thrown.
    static std::unique_ptr<Supertonic3Manager> downloadAndCreate(
        std::optional<std::filesystem::path> cacheDirectory = std::nullopt,
        platform::ComputeUnits computeUnits = platform::ComputeUnits::all,
        Supertonic3VectorEstimator vectorEstimator = Supertonic3VectorEstimator::defaultOption());

    // Makes the option's files present (fetching what is missing), loads the models and reads the
    // Unicode indexer. Does nothing when ready; a failure leaves the manager as it was.
    void initialize(const DownloadProgressHandler& progress = {}, std::stop_token stop = {});
    bool isAvailable() const;
    // totalSteps denoising steps (0: the noise goes to the vocoder as it is); speed divides the predicted
    // durations; silenceDuration seconds of zeros between chunks. Throws notInitialized before
    // initialize(), emptyText for a blank text, unsupportedLanguage on the first chunk.
    Supertonic3Synthesis synthesize(const std::string& text, const std::string& language,
                                    const Supertonic3VoiceStyle& style,
                                    int totalSteps = Supertonic3Constants::defaultTotalSteps,
                                    float speed = Supertonic3Constants::defaultSpeed,
                                    float silenceDuration = Supertonic3Constants::defaultSilenceDuration,
                                    std::stop_token stop = {});
    // Unloads the models; a later initialize() builds everything again.
    void cleanup();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    friend struct Supertonic3ManagerInternals;
};

}  // namespace DuzudAdeve
