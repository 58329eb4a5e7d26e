#pragma once
// Everything a Kokoro manager loads from disk: the seven stage models, the vocabulary, the voice packs
// and its variant's language front end. Loads lazily, keeps each resource until cleanup(), one
// operation at a time. Private to the family.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "DuzudAdeve/ModelHub/DownloadProgress.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/TTS/FrontEnd/FrenchG2P.h"
#include "DuzudAdeve/TTS/FrontEnd/JapaneseG2P.h"
#include "DuzudAdeve/TTS/FrontEnd/MandarinG2P.h"
#include "DuzudAdeve/TTS/Kokoro/KokoroAneComputeUnits.h"
#include "DuzudAdeve/TTS/Kokoro/KokoroAneStage.h"
#include "DuzudAdeve/TTS/Kokoro/KokoroAneVariant.h"
#include "DuzudAdeve/TTS/KokoroAneLexicon.h"
#include "DuzudAdeve/src/TTS/Kokoro/KokoroAneVocab.h"
#include "DuzudAdeve/src/TTS/Kokoro/KokoroAneVoicePack.h"
#include "platform/foundation/Clock.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

class KokoroAneModelStore {
public:
    using ModelLoader = std::function<std::shared_ptr<platform::NeuralModel>(const std::filesystem::path& bundle,
                                                                              const platform::ModelConfiguration&)>;
    // The steps that reach the cache and the hub, each the resource downloader's by default.
    struct Resources {
        std::function<std::filesystem::path(KokoroAneVariant, const std::optional<std::filesystem::path>&,
                                            const DownloadProgressHandler&, std::stop_token)>
            ensureModels;
        std::function<std::filesystem::path(const std::string&, const std::filesystem::path&, KokoroAneVariant)>
            ensureVoicePack;
        std::function<std::filesystem::path(const std::string&, const std::optional<std::filesystem::path>&)>
            ensureLexiconCache;
        std::function<std::filesystem::path(const std::filesystem::path&)> ensureJapaneseG2P;
        // The Mandarin tables' folder (throws), the jieba tables' and the polyphone model's (none when
        // unavailable); unset ones are the downloader's.
        std::function<std::filesystem::path(const std::filesystem::path&)> ensureMandarinG2P;
        std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)> ensureMandarinJiebaHmm;
        std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)> ensureMandarinG2pw;
        static Resources downloader();
    };

    // `directory` is a models folder (none: the synthesizers' cache); touches nothing on disk. A test
    // passes a logger with a sink to read the info lines.
    KokoroAneModelStore(std::optional<std::filesystem::path> directory, KokoroAneComputeUnits computeUnits,
                        KokoroAneVariant variant, ModelLoader loader = platform::loadModel,
                        Resources resources = Resources::downloader(),
                        platform::AbsoluteClock& clock = platform::AbsoluteClock::system(),
                        AppLogger logger = AppLogger("KokoroAneModelStore"));

    // Makes the files present and loads the seven models, the vocabulary and the default voice.
    void loadIfNeeded(const DownloadProgressHandler& progress = {}, std::stop_token stop = {});
    // The stage's model, or KokoroAneError::modelNotLoaded with its bundle name.
    std::shared_ptr<const platform::NeuralModel> model(KokoroAneStage stage) const;
    // KokoroAneError::modelNotLoaded("vocab.json") before loading.
    KokoroAneVocab vocabulary() const;
    KokoroAneVoicePack voicePack(const std::string& voice);
    bool isLoaded() const;
    std::shared_ptr<FrenchG2P> frenchG2PPipeline();
    // Works on a store never loaded too: the repository folder is derived then.
    std::shared_ptr<JapaneseG2P> japaneseG2PPipeline();
    // The Mandarin phonemizer, built once from the repository's tables (a copy: it shares the tables and
    // the model). KokoroAneError::modelNotLoaded before loadIfNeeded().
    MandarinG2P mandarinG2PPipeline();
    // Kept for pipelines built later and put into the one already built.
    void setMandarinCustomLexicon(MandarinCustomLexicon lexicon);
    // Never throws: an unavailable lexicon gives the empty one, and no new try for 300 seconds.
    KokoroAneLexicon spanishLexicon();
    void cleanup();

    KokoroAneVariant variant() const { return variant_; }
    const std::optional<std::filesystem::path>& directory() const { return directory_; }
    const KokoroAneComputeUnits& computeUnits() const { return computeUnits_; }

private:
    mutable std::recursive_mutex lock_;
    std::map<KokoroAneStage, std::shared_ptr<const platform::NeuralModel>> models_;
    std::optional<KokoroAneVocab> vocab_;
    std::map<std::string, KokoroAneVoicePack> voicePacks_;
    std::optional<std::filesystem::path> repoDirectory_;
    std::shared_ptr<FrenchG2P> frenchG2P_;
    std::shared_ptr<JapaneseG2P> japaneseG2P_;
    std::optional<MandarinG2P> mandarinG2P_;
    MandarinCustomLexicon mandarinCustomLexicon_;
    std::optional<KokoroAneLexicon> spanishLexiconCache_;
    std::optional<std::chrono::system_clock::time_point> spanishLexiconRetryAfter_;
    std::optional<std::filesystem::path> directory_;
    KokoroAneComputeUnits computeUnits_;
    KokoroAneVariant variant_;
    ModelLoader loader_;
    Resources resources_;
    platform::AbsoluteClock* clock_;
    AppLogger logger_;

    std::shared_ptr<MandarinG2pwModel> loadG2pwIfAvailable(const std::filesystem::path& repoDirectory);
};

}  // namespace DuzudAdeve
