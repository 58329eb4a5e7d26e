/*
 * Owns what synthesis needs from disk for one variant: the seven stage models, the vocabulary,
 * voice packs and the language pipelines. A first load fetches the repository folder, loads
 * everything into locals and then publishes it; voice packs and Mandarin depend on the folder
 * recorded there. The pipelines are built on first request and cached until cleanup. All state
 * sits behind one lock that is also held during downloads and loads, so a second caller waits and
 * then finds the finished result. Pieces that can be done without, such as the Spanish lexicon,
 * are logged when they fail and left out.
 */
#include "DuzudAdeve/src/TTS/Kokoro/KokoroAneModelStore.h"

#include <cstdio>

#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/TTS/FrontEnd/MultilingualG2PModel.h"
#include "DuzudAdeve/TTS/KokoroAneError.h"
#include "DuzudAdeve/src/TTS/Kokoro/KokoroAneResourceDownloader.h"
#include "platform/foundation/PlatformWording.h"

namespace DuzudAdeve {

namespace fs = std::filesystem;

namespace {

// Expects a format that takes exactly one double. snprintf cuts the text at 63 characters and
// never overruns the buffer.
std::string formatted(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

platform::ComputeUnits unitsOf(const KokoroAneComputeUnits& units, KokoroAneStage stage) {
    switch (stage) {
        case KokoroAneStage::albert: return units.albert;
        case KokoroAneStage::postAlbert: return units.postAlbert;
        case KokoroAneStage::alignment: return units.alignment;
        case KokoroAneStage::prosody: return units.prosody;
        case KokoroAneStage::noise: return units.noise;
        case KokoroAneStage::vocoder: return units.vocoder;
        case KokoroAneStage::tail: return units.tail;
    }
    // Reached only by a value outside the enum, as each stage has its case above.
    return units.albert;
}

}  // namespace

KokoroAneModelStore::Resources KokoroAneModelStore::Resources::downloader() {
    // Sets only the first four members. The Mandarin ones stay empty, and the code that uses them
    // then calls the downloader directly.
    return {[](KokoroAneVariant variant, const std::optional<fs::path>& directory, const DownloadProgressHandler& progress,
               std::stop_token stop) { return KokoroAneResourceDownloader::ensureModels(variant, directory, progress, stop); },
            KokoroAneResourceDownloader::ensureVoicePack, KokoroAneResourceDownloader::ensureLexiconCache,
            KokoroAneResourceDownloader::ensureJapaneseG2P};
}

KokoroAneModelStore::KokoroAneModelStore(std::optional<fs::path> directory, KokoroAneComputeUnits computeUnits,
                                         KokoroAneVariant variant, ModelLoader loader, Resources resources,
                                         platform::AbsoluteClock& clock, AppLogger logger)
    : directory_(std::move(directory)),
      computeUnits_(computeUnits),
      variant_(variant),
      loader_(std::move(loader)),
      resources_(std::move(resources)),
      clock_(&clock),
      logger_(std::move(logger)) {}

void KokoroAneModelStore::loadIfNeeded(const DownloadProgressHandler& progress, std::stop_token stop) {
    std::lock_guard guard(lock_);
    // A non-empty map is the mark of a finished load, which is why models_ is filled only at the
    // end.
    if (!models_.empty()) return;
    const auto repoDir = resources_.ensureModels(variant_, directory_, progress, stop);
    logger_.info(std::string(platform::PlatformWording::text("Loading 7 KokoroAne CoreML models from ")) +
                  repoDir.string() + "...");
    const auto start = std::chrono::steady_clock::now();
    // Stages gather in a local map. If the fourth bundle is absent or will not load, the first
    // three are dropped with the map, the store stays empty and the next call starts over.
    std::map<KokoroAneStage, std::shared_ptr<const platform::NeuralModel>> loaded;
    for (auto stage : KokoroAneStages::allCases) {
        const std::string name(KokoroAneStages::bundleName(stage));
        const auto bundle = repoDir / name;
        if (!fs::exists(bundle)) throw KokoroAneError::modelNotLoaded(name);
        platform::ModelConfiguration configuration;
        configuration.computeUnits = unitsOf(computeUnits_, stage);
        configuration.allowLowPrecisionAccumulationOnGPU = true;
        const auto began = std::chrono::steady_clock::now();
        loaded[stage] = loader_(bundle, configuration);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
        logger_.info("  loaded " + name + " in " + formatted("%.0f", ms) + " ms (" +
                      std::string(platform::computeUnitsName(configuration.computeUnits)) + ")");
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    logger_.info("All 7 KokoroAne models loaded in " + formatted("%.2f", seconds) + "s");
    // Read before anything is published, so a bad vocabulary also leaves the store unloaded.
    auto vocab = KokoroAneVocab::load(repoDir / "vocab.json");
    logger_.info("Loaded vocab (" + std::to_string(vocab.map().size()) + " entries)");
    models_ = std::move(loaded);
    vocab_ = std::move(vocab);
    repoDirectory_ = repoDir;
    // Has to follow the assignment of repoDirectory_, without which voicePack throws. It takes
    // lock_ again while this method holds it, so the lock must be a recursive one.
    voicePack(std::string(KokoroAneVariants::defaultVoice(variant_)));
}

std::shared_ptr<const platform::NeuralModel> KokoroAneModelStore::model(KokoroAneStage stage) const {
    std::lock_guard guard(lock_);
    const auto found = models_.find(stage);
    if (found == models_.end()) throw KokoroAneError::modelNotLoaded(std::string(KokoroAneStages::bundleName(stage)));
    // The caller shares ownership, so a stage that is running keeps its model even if cleanup
    // empties the map.
    return found->second;
}

// Returns a copy, which stays usable after cleanup.
KokoroAneVocab KokoroAneModelStore::vocabulary() const {
    std::lock_guard guard(lock_);
    if (!vocab_) throw KokoroAneError::modelNotLoaded("vocab.json");
    return *vocab_;
}

bool KokoroAneModelStore::isLoaded() const {
    std::lock_guard guard(lock_);
    return models_.size() == KokoroAneStages::allCases.size() && vocab_.has_value();
}

KokoroAneVoicePack KokoroAneModelStore::voicePack(const std::string& voice) {
    std::lock_guard guard(lock_);
    // Cached by voice name, so the file is fetched and parsed once for each voice until cleanup. A
    // failed load stores nothing and is tried again on the next request.
    if (const auto found = voicePacks_.find(voice); found != voicePacks_.end()) return found->second;
    if (!repoDirectory_) throw KokoroAneError::modelNotLoaded("voice pack (repo not initialized)");
    const auto file = resources_.ensureVoicePack(voice, *repoDirectory_, variant_);
    auto pack = KokoroAneVoicePack::load(file);
    voicePacks_.emplace(voice, pack);
    logger_.info("Loaded voice pack '" + voice + "'");
    return pack;
}

std::shared_ptr<FrenchG2P> KokoroAneModelStore::frenchG2PPipeline() {
    std::lock_guard guard(lock_);
    // Needs no loaded models, as the lexicon does not come from the repository folder.
    if (frenchG2P_) return frenchG2P_;
    if (variant_ != KokoroAneVariant::french) {
        throw KokoroAneError::inputProcessingFailed("French G2P requested on a non-french store");
    }
    const auto file = resources_.ensureLexiconCache("fr_lexicon_cache.json", std::nullopt);
    auto lexicon = KokoroAneLexicon::load(file);
    // Counted now because the lexicon is moved into the pipeline before the log line is written.
    const auto entries = lexicon.lower().size();
    // The fallback holds nothing of the store: the multilingual model is the process's own.
    FrenchG2P::Fallback fallback = [](const std::string& word) -> std::optional<std::string> {
        // Runs for each word that reaches the fallback, so the multilingual files are fetched only
        // once a word needs them.
        KokoroAneResourceDownloader::ensureMultilingualG2PAssets(std::nullopt);
        const auto tokens = MultilingualG2PModel::shared().phonemize(word, MultilingualG2PLanguage::french);
        // No tokens means no pronunciation, which is kept distinct from an empty string.
        if (!tokens) return std::nullopt;
        std::string joined;
        for (const auto& token : *tokens) joined += token;
        return joined;
    };
    frenchG2P_ = std::make_shared<FrenchG2P>(std::move(lexicon), std::move(fallback));
    logger_.info("Loaded French G2P (" + std::to_string(entries) + " lexicon entries)");
    return frenchG2P_;
}

std::shared_ptr<JapaneseG2P> KokoroAneModelStore::japaneseG2PPipeline() {
    std::lock_guard guard(lock_);
    if (japaneseG2P_) return japaneseG2P_;
    if (variant_ != KokoroAneVariant::japanese) {
        throw KokoroAneError::inputProcessingFailed("Japanese G2P requested on a non-japanese store");
    }
    // Before the models are loaded the folder is worked out from the variant and the configured
    // directory, so this pipeline, unlike the Mandarin one, can be built without loadIfNeeded.
    const auto repoDir = repoDirectory_ ? *repoDirectory_
                                        : KokoroAneResourceDownloader::repositoryDirectory(variant_, directory_);
    japaneseG2P_ = std::make_shared<JapaneseG2P>(resources_.ensureJapaneseG2P(repoDir));
    logger_.info("Loaded Japanese G2P (MeCab + Cutlet)");
    return japaneseG2P_;
}

// Hands out a copy and keeps its own, which setMandarinCustomLexicon updates. The pinyin
// dictionary is required and its errors reach the caller; the jieba tables and the g2pW model are
// extras the pipeline can run without.
MandarinG2P KokoroAneModelStore::mandarinG2PPipeline() {
    std::lock_guard guard(lock_);
    if (mandarinG2P_) return *mandarinG2P_;
    if (variant_ != KokoroAneVariant::mandarin) {
        throw KokoroAneError::inputProcessingFailed("Mandarin G2P requested on a non-mandarin store");
    }
    if (!repoDirectory_) throw KokoroAneError::modelNotLoaded("Mandarin G2P (repo not initialized)");
    const auto repoDir = *repoDirectory_;
    const auto g2pDir = resources_.ensureMandarinG2P ? resources_.ensureMandarinG2P(repoDir)
                                                     : KokoroAneResourceDownloader::ensureMandarinG2P(repoDir, {});
    auto dict = MandarinPinyinDict::load(g2pDir / "pinyin_single.bin", g2pDir / "pinyin_phrases.bin");
    std::optional<MandarinJiebaHmm> hmm;
    const auto jiebaDir = resources_.ensureMandarinJiebaHmm ? resources_.ensureMandarinJiebaHmm(repoDir)
                                                            : KokoroAneResourceDownloader::ensureMandarinJiebaHmm(repoDir);
    // Without the tables, or when they fail to parse, hmm stays empty and the pipeline is built
    // with no HMM segmentation.
    if (jiebaDir) {
        try {
            hmm.emplace(MandarinJiebaHmmTables::load(*jiebaDir));
            logger_.info("Loaded jieba HMM tables (emit chars=" + std::to_string(hmm->tables().emit().size()) + ")");
        } catch (const std::exception& error) {
            logger_.warning(std::string("Jieba HMM tables failed to parse (") + error.what() +
                                  "); HMM segmentation disabled.");
        }
    }
    auto g2pw = loadG2pwIfAvailable(repoDir);
    // The sizes and flags are read here because the next statement moves all three parts away.
    const auto phrases = dict.phrases().size(), singles = dict.singles().size();
    const bool jieba = hmm.has_value(), model = g2pw != nullptr;
    MandarinG2P g2p(std::move(dict), std::move(hmm), std::move(g2pw));
    // A lexicon set before the pipeline existed was only stored, so it is applied now.
    g2p.setCustomLexicon(mandarinCustomLexicon_);
    mandarinG2P_ = g2p;
    logger_.info("Loaded Mandarin G2P (phrases=" + std::to_string(phrases) + ", singles=" + std::to_string(singles) +
                       ", jieba=" + (jieba ? "true" : "false") + ", g2pw=" + (model ? "on" : "off") + ")");
    return g2p;
}

// Returns null both when the files are not available and when loading them throws, so a caller has
// one case to handle. The error itself goes to the log.
std::shared_ptr<MandarinG2pwModel> KokoroAneModelStore::loadG2pwIfAvailable(const fs::path& repoDirectory) {
    const auto dir = resources_.ensureMandarinG2pw ? resources_.ensureMandarinG2pw(repoDirectory)
                                                   : KokoroAneResourceDownloader::ensureMandarinG2pw(repoDirectory);
    if (!dir) return nullptr;
    try {
        // The two text files are read before the model, so a bad one ends the attempt without the
        // cost of a model load.
        auto tokenizer = MandarinBertTokenizer::load(*dir / "vocab.txt");
        auto catalog = MandarinPolyphoneCatalog::load(*dir / "POLYPHONIC_CHARS.txt");
        platform::ModelConfiguration configuration;
        // Fixed here; the per-stage compute units given to the store do not apply to this model.
        configuration.computeUnits = platform::ComputeUnits::cpuAndNeuralEngine;
        auto model = loader_(*dir / "g2pw.mlmodelc", configuration);
        return std::make_shared<MandarinG2pwModel>(std::move(model), std::move(tokenizer), std::move(catalog), 512);
    } catch (const std::exception& error) {
        logger_.info(std::string("g2pW load failed (") + error.what() + ") \u2014 Mandarin G2P will run dict-only");
        return nullptr;
    }
}

void KokoroAneModelStore::setMandarinCustomLexicon(MandarinCustomLexicon lexicon) {
    std::lock_guard guard(lock_);
    mandarinCustomLexicon_ = std::move(lexicon);
    // Updates a pipeline already built; otherwise the stored copy waits for mandarinG2PPipeline to
    // apply it.
    if (mandarinG2P_) mandarinG2P_->setCustomLexicon(mandarinCustomLexicon_);
}

// Does not fail when the lexicon cannot be loaded: it gives an empty one, and Spanish text is then
// handled by spelling rules alone.
KokoroAneLexicon KokoroAneModelStore::spanishLexicon() {
    std::lock_guard guard(lock_);
    if (spanishLexiconCache_) return *spanishLexiconCache_;
    const auto now = clock_->now();
    // The comparison is strict. After a failed attempt begun at second 1000, a call at 1299 gets
    // the empty lexicon at once and a call at 1300 tries again.
    if (spanishLexiconRetryAfter_ && now < *spanishLexiconRetryAfter_) return KokoroAneLexicon::empty();
    try {
        auto lexicon = KokoroAneLexicon::load(resources_.ensureLexiconCache("es_lexicon_cache.json", std::nullopt));
        logger_.info("Loaded Spanish lexicon (" + std::to_string(lexicon.lower().size()) + " exceptions)");
        spanishLexiconCache_ = lexicon;
        return lexicon;
    } catch (const std::exception& error) {
        logger_.warning(std::string("Spanish lexicon unavailable (") + error.what() + "); using spelling rules only");
        // Counted from the start of the attempt. The wait spares each new text another failing
        // download, and the empty lexicon is not cached, so a later success can still replace it.
        spanishLexiconRetryAfter_ = now + std::chrono::seconds(300);
        return KokoroAneLexicon::empty();
    }
}

// Returns the store to its unloaded state but keeps mandarinCustomLexicon_, which the next
// Mandarin pipeline picks up. Clearing the retry time lets the next Spanish text try its lexicon
// without waiting.
void KokoroAneModelStore::cleanup() {
    std::lock_guard guard(lock_);
    models_.clear();
    voicePacks_.clear();
    vocab_.reset();
    repoDirectory_.reset();
    frenchG2P_.reset();
    japaneseG2P_.reset();
    mandarinG2P_.reset();
    spanishLexiconCache_.reset();
    spanishLexiconRetryAfter_.reset();
}

}  // namespace DuzudAdeve
