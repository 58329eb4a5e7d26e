#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

#include "DuzudAdeve/ModelHub/DownloadProgress.h"
#include "DuzudAdeve/TTS/FrontEnd/MandarinCustomLexicon.h"
#include "DuzudAdeve/TTS/Kokoro/KokoroAneComputeUnits.h"
#include "DuzudAdeve/TTS/Kokoro/KokoroAneConstants.h"
#include "DuzudAdeve/TTS/Kokoro/KokoroAneSynthesisResult.h"
#include "DuzudAdeve/TTS/Kokoro/KokoroAneVariant.h"

namespace DuzudAdeve {

class KokoroAneModelStore;

// Speaks text in one language with the Kokoro voices at 24 kHz: the variant's front end makes the
// phonemes, the vocabulary their ids, a voice-pack row the style, and seven stage models the samples.
// Files come from the model hub on first need and stay in the synthesizers' cache. One operation runs
// at a time; calls may come from any thread. Errors are KokoroAneError unless a service's own passes.
class KokoroAneManager {
public:
    // Text normalised by the front end (none when the text was taken as phonemes) and its phonemes.
    struct Frontend {
        std::optional<std::string> normalizedText;
        std::string phonemes;
    };

    // Touches no file and no network. `modelStore` replaces the store built from `directory` (a models
    // folder; none: the synthesizers' cache) and `computeUnits`; `release` is the operating system's,
    // whose rules the engine follows.
    explicit KokoroAneManager(KokoroAneVariant variant = KokoroAneVariant::english,
                              std::optional<std::string> defaultVoice = std::nullopt,
                              std::optional<std::filesystem::path> directory = std::nullopt,
                              KokoroAneComputeUnits computeUnits = KokoroAneComputeUnits::defaultUnits(),
                              std::shared_ptr<KokoroAneModelStore> modelStore = nullptr,
                              KokoroAneSystemRelease release = KokoroAneSystemRelease::current());
    ~KokoroAneManager();
    KokoroAneManager(const KokoroAneManager&) = delete;
    KokoroAneManager& operator=(const KokoroAneManager&) = delete;

    // Fetches and loads what the variant needs, the grapheme-to-phoneme files included, then the voices.
    void initialize(const std::optional<std::set<std::string>>& preloadVoices = std::nullopt,
                    const DownloadProgressHandler& progress = {}, std::stop_token stop = {});
    bool isAvailable() const;
    void setDefaultVoice(std::string voice);
    // Word to finished phoneme string; the next English request uses it.
    void setEnglishCustomLexicon(std::unordered_map<std::string, std::string> lexicon);
    // The Mandarin pronunciations of the next Mandarin requests (the pipeline already built takes them too).
    void setMandarinCustomLexicon(MandarinCustomLexicon lexicon);
    // Drops the models, voices and front ends; the next request loads them again.
    void cleanup();

    // A mono 16-bit PCM WAV file image at 24 kHz.
    std::vector<std::uint8_t> synthesize(const std::string& text, const std::optional<std::string>& voice = std::nullopt,
                                         float speed = KokoroAneConstants::defaultSpeed, std::stop_token stop = {});
    KokoroAneSynthesisResult synthesizeDetailed(const std::string& text,
                                                const std::optional<std::string>& voice = std::nullopt,
                                                float speed = KokoroAneConstants::defaultSpeed,
                                                std::stop_token stop = {});
    std::vector<std::uint8_t> synthesizeFromPhonemes(const std::string& phonemes,
                                                     const std::optional<std::string>& voice = std::nullopt,
                                                     float speed = KokoroAneConstants::defaultSpeed,
                                                     std::stop_token stop = {});
    KokoroAneSynthesisResult synthesizeFromPhonemesDetailed(const std::string& phonemes,
                                                            const std::optional<std::string>& voice = std::nullopt,
                                                            float speed = KokoroAneConstants::defaultSpeed,
                                                            std::stop_token stop = {});
    // The front end alone: no stage runs.
    std::string phonemes(const std::string& text);
    Frontend resolveFrontend(const std::string& text);

    // Whether a Japanese text is already phonemes: ASCII letters and punctuation, IPA and the marks
    // around them, and nothing else (no digits, no kana or kanji).
    static bool looksLikePrecomputedJapaneseIPA(const std::string& text);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    friend struct KokoroAneManagerInternals;
};

}  // namespace DuzudAdeve
