#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "DuzudAdeve/ModelHub/DownloadProgress.h"
#include "DuzudAdeve/TTS/LuxTTS/LuxTtsConstants.h"
#include "DuzudAdeve/TTS/LuxTTS/LuxTtsG2p.h"
#include "DuzudAdeve/TTS/LuxTTS/LuxTtsSynthesisResult.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

// Speaks English in the voice of a short recording whose transcript the caller gives, at 48 kHz.
// initialize() makes the model files present (from the model hub into the synthesizers' cache) and
// loads them; the three request forms then differ in how much of the front end they run: text (the
// engine's normaliser and phonemizer on both texts), phoneme strings, or token ids. Calls may come from
// any thread; requests run side by side. Errors are LuxTtsError unless a file system's own passes.
class LuxTtsManager {
public:
    // Loads nothing. `directory` is the cache root (none: the synthesizers' cache); the variant is a
    // folder of the repository; `computeUnitsOverride` replaces the variant's compute units for every model.
    explicit LuxTtsManager(std::optional<std::filesystem::path> directory = std::nullopt,
                           std::optional<std::string> variant = std::nullopt,
                           std::optional<platform::ComputeUnits> computeUnitsOverride = std::nullopt);
    ~LuxTtsManager();
    LuxTtsManager(const LuxTtsManager&) = delete;
    LuxTtsManager& operator=(const LuxTtsManager&) = delete;

    // A manager made with these values and initialized.
    static std::unique_ptr<LuxTtsManager> downloadAndCreate(
        std::optional<std::filesystem::path> cacheDirectory = std::nullopt,
        std::optional<std::string> variant = std::nullopt,
        std::optional<platform::ComputeUnits> computeUnitsOverride = std::nullopt);

    bool isAvailable() const;
    // Does nothing when ready; a failure leaves the manager as it was.
    void initialize(const DownloadProgressHandler& progress = {}, std::stop_token stop = {});
    // Drops the models; the phonemizer is kept. initialize() may follow.
    void cleanup();

    // `promptAudio` is a recording of any rate and channel count whose words are `promptText`.
    LuxTtsSynthesisResult synthesize(const std::string& text, const std::filesystem::path& promptAudio,
                                     const std::string& promptText, float speed = LuxTtsConstants::defaultSpeed,
                                     std::uint64_t seed = LuxTtsConstants::defaultSeed, std::stop_token stop = {});
    // The manager's phonemizer, made on first call and kept (across cleanup() too); its loading errors pass.
    std::shared_ptr<const LuxTtsG2p> englishG2p();
    // Phone strings in the token table's alphabet instead of text.
    LuxTtsSynthesisResult synthesizePhonemes(const std::string& phonemes, const std::filesystem::path& promptAudio,
                                             const std::string& promptPhonemes,
                                             float speed = LuxTtsConstants::defaultSpeed,
                                             std::uint64_t seed = LuxTtsConstants::defaultSeed,
                                             std::stop_token stop = {});
    LuxTtsSynthesisResult synthesizeTokenIds(const std::vector<std::int64_t>& tokenIds,
                                             const std::filesystem::path& promptAudio,
                                             const std::vector<std::int64_t>& promptTokenIds,
                                             float speed = LuxTtsConstants::defaultSpeed,
                                             std::uint64_t seed = LuxTtsConstants::defaultSeed,
                                             std::stop_token stop = {});

    const std::string& variant() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    friend struct LuxTtsManagerInternals;
};

}  // namespace DuzudAdeve
