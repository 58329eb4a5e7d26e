#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "DuzudAdeve/ModelHub/DownloadProgress.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

// Speaks English text, a phoneme string or token ids in the voice of a reference recording: the text is
// phonemized (lexicon, letter names, the learned G2P model), cut into chunks of at most 255 characters,
// and each chunk spoken through the eight models with the same reference and seed; the chunks' samples
// follow each other directly. Output is mono at 24 kHz. Files come from the model hub on first need.
// Calls may come from any thread. Errors are StyleTTS2Error unless a service's own passes.
class StyleTTS2Manager {
public:
    using ModelLoader = std::function<std::shared_ptr<platform::NeuralModel>(const std::filesystem::path& bundle,
                                                                              const platform::ModelConfiguration&)>;

    // Touches no file and no network. `directory` is the models root for the engine's own models (none:
    // the synthesizers' cache); the shared front end's files always live in that cache.
    explicit StyleTTS2Manager(std::optional<std::filesystem::path> directory = std::nullopt,
                              platform::ComputeUnits computeUnits = platform::ComputeUnits::all,
                              ModelLoader loader = {});
    ~StyleTTS2Manager();
    StyleTTS2Manager(const StyleTTS2Manager&) = delete;
    StyleTTS2Manager& operator=(const StyleTTS2Manager&) = delete;

    static std::unique_ptr<StyleTTS2Manager> downloadAndCreate(
        std::optional<std::filesystem::path> cacheDirectory = std::nullopt,
        platform::ComputeUnits computeUnits = platform::ComputeUnits::all);

    // Fetches and loads the models, the G2P model and the lexicon (a lexicon that cannot be read leaves
    // the G2P model alone, with a warning). Does nothing when ready.
    void initialize(const DownloadProgressHandler& progress = {}, std::stop_token stop = {});
    bool isAvailable() const;
    std::vector<float> synthesize(const std::string& text, const std::filesystem::path& referenceAudio, float alpha,
                                  float beta, std::uint64_t noiseSeed);
    // One pass, no chunking: more than 256 ids (the pad included) throws noBucketAvailable.
    std::vector<float> synthesizeIPA(const std::string& ipa, const std::filesystem::path& referenceAudio, float alpha,
                                     float beta, std::uint64_t noiseSeed);
    // The ids as they are, no pad added.
    std::vector<float> synthesize(const std::vector<std::int32_t>& tokenIds,
                                  const std::filesystem::path& referenceAudio, float alpha, float beta,
                                  std::uint64_t noiseSeed);
    std::vector<float> synthesize(const std::vector<std::int32_t>& tokenIds, const std::vector<float>& referenceMel,
                                  int referenceMelFrames, float alpha, float beta, std::uint64_t noiseSeed);
    // The recording's log-mel (band-major) and frame count, 0 frames included.
    std::pair<std::vector<float>, int> referenceMel(const std::filesystem::path& referenceAudio) const;
    // Unloads the models; a later initialize() builds everything again.
    void cleanup();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    friend struct StyleTTS2ManagerInternals;
};

}  // namespace DuzudAdeve
