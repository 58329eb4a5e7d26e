#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "DuzudAdeve/ModelHub/DownloadProgress.h"
#include "DuzudAdeve/TTS/Inflect/InflectConstants.h"
#include "DuzudAdeve/TTS/Inflect/InflectVariant.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

// Speaks English text or a phoneme string with the micro or nano model: the phonemes are cut into chunks of
// at most 240 characters, each spoken with seed + its index through the encoder and the smallest frame
// bucket's synthesizer (loaded on first need), and joined with pauses chosen by the punctuation ending the
// chunk before. Output is mono at 24 kHz. Files come from the model hub on first need. Calls may come from
// any thread. Errors are InflectError.
class InflectManager {
public:
    using ModelLoader = std::function<std::shared_ptr<platform::NeuralModel>(const std::filesystem::path& bundle,
                                                                              const platform::ModelConfiguration&)>;

    // Touches no file and no network. `directory` is the base folder of the model files (none: the
    // synthesizers' cache); the shared front end's files always live in that cache.
    InflectManager(InflectVariant variant, std::optional<std::filesystem::path> directory = std::nullopt,
                   platform::ComputeUnits computeUnits = platform::ComputeUnits::all,
                   float noiseScale = InflectConstants::defaultNoiseScale, float speed = InflectConstants::defaultSpeed,
                   ModelLoader loader = {});
    ~InflectManager();
    InflectManager(const InflectManager&) = delete;
    InflectManager& operator=(const InflectManager&) = delete;

    static std::unique_ptr<InflectManager> downloadAndCreate(
        InflectVariant variant, std::optional<std::filesystem::path> directory = std::nullopt,
        platform::ComputeUnits computeUnits = platform::ComputeUnits::all);

    // Fetches what is missing and loads the encoder, then the English front end (whose failure leaves
    // phoneme synthesis working, with a warning). Does nothing when ready; an overlapping call waits.
    void initialize(const DownloadProgressHandler& progress = {}, std::stop_token stop = {});
    bool isAvailable() const;
    int sampleRate() const { return InflectConstants::sampleRate; }
    std::vector<float> synthesize(const std::string& text, std::uint64_t noiseSeed);
    std::vector<float> synthesizeIPA(const std::string& ipa, std::uint64_t noiseSeed);
    // Unloads the models and the front end; a later initialize() builds everything again.
    void cleanup();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    friend struct InflectManagerInternals;
};

}  // namespace DuzudAdeve
