/*
 * Turns text or ready-made phonemes into samples or WAV bytes for one language variant. Text goes
 * through that variant's front end to a phoneme string, and the chain then encodes the string,
 * picks a style slice from the voice pack and runs the staged models. The settings and the cached
 * English front end live in Impl, while models, vocabulary, voices and the other languages'
 * pipelines belong to the store. One lock in Impl covers a whole synthesis, so calls on one
 * manager run one after another. Loading happens on demand, so initialize is a warm-up and not a
 * required first step.
 */
#include "DuzudAdeve/TTS/Kokoro/KokoroAneManager.h"

#include <mutex>

#include "DuzudAdeve/Audio/AudioWAV.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/TTS/FrontEnd/EnglishTextNormalizer.h"
#include "DuzudAdeve/TTS/FrontEnd/G2PModel.h"
#include "DuzudAdeve/TTS/FrontEnd/JapaneseCutlet.h"
#include "DuzudAdeve/TTS/FrontEnd/LexiconAssetCache.h"
#include "DuzudAdeve/TTS/FrontEnd/NemoTextNormalizer.h"
#include "DuzudAdeve/TTS/FrontEnd/SpanishG2P.h"
#include "DuzudAdeve/TTS/KokoroAneError.h"
#include "DuzudAdeve/src/TTS/Kokoro/KokoroAneEnglishPhonemizer.h"
#include "DuzudAdeve/src/TTS/Kokoro/KokoroAneManagerInternals.h"
#include "DuzudAdeve/src/TTS/Kokoro/KokoroAneResourceDownloader.h"
#include "DuzudAdeve/src/TTS/Kokoro/KokoroAneSynthesizer.h"
#include "platform/foundation/Characters.h"
#include "platform/foundation/Text.h"

namespace DuzudAdeve {

namespace {

const AppLogger& managerLogger() {
    static const AppLogger instance("KokoroAneManager");
    return instance;
}

// Phonemes with at least one letter, else the front end produced nothing speakable.
std::string nonEmpty(const std::string& phonemes, const std::string& text) {
    // One letter anywhere is enough, so a result such as "..." or an empty string throws while
    // "a..." passes unchanged.
    for (const auto& character : platform::text::graphemes(phonemes)) {
        if (platform::text::isLetterCharacter(character)) return phonemes;
    }
    throw KokoroAneError::inputProcessingFailed("G2P produced no phonemes for '" + text + "'.");
}

}  // namespace

struct KokoroAneManager::Impl {
    // Recursive because synthesize holds it while calling synthesizeDetailed, which takes it
    // again, as does resolveFrontend under phonemes; a plain mutex would deadlock there. The Impl
    // methods take no lock themselves and rely on the caller holding it.
    std::recursive_mutex lock;
    std::shared_ptr<KokoroAneModelStore> store;
    KokoroAneVariant variant;
    std::string defaultVoice;
    KokoroAneSystemRelease release;
    // Built on the first English text and kept. It is immutable and holds its own copy of the
    // custom lexicon, so a change to that lexicon has to reset it.
    std::optional<KokoroAneEnglishPhonemizer> englishPhonemizer;
    std::unordered_map<std::string, std::string> englishCustomLexicon;
    LexiconAssetCache englishLexiconCache;
    KokoroAneManagerInternals::WavWriter wavWriter = AudioWAV::data;

    // The returned reference points into the optional above and lasts only until the next reset,
    // so it must be used while the lock is held.
    const KokoroAneEnglishPhonemizer& ensureEnglishPhonemizer() {
        if (englishPhonemizer) return *englishPhonemizer;
        // The vocabulary accessor throws until the store has loaded, hence the load first.
        store->loadIfNeeded();
        const auto vocab = store->vocabulary();
        std::unordered_set<std::string> punctuation;
        std::unordered_set<std::string> symbols;
        for (const auto& [symbol, id] : vocab.map()) {
            symbols.insert(symbol);
            // A symbol that is no letter, digit or white space counts as punctuation the
            // phonemizer may pass through. If the vocabulary holds "a" and ",", both enter symbols
            // but only "," enters punctuation.
            if (!platform::text::isLetterCharacter(symbol) && !platform::text::isNumberCharacter(symbol) &&
                !platform::text::isWhiteSpaceCharacter(symbol)) {
                punctuation.insert(symbol);
            }
        }
        KokoroAneEnglishPhonemizer::WordMap words;
        KokoroAneEnglishPhonemizer::WordMap caseSensitive;
        // With no folder both tables stay empty, and words rest on the custom lexicon, the
        // phonemizer's own rules and the fallback. This call is outside the try, so an exception
        // from it reaches the caller and no phonemizer is kept; only a failure to read the cache
        // is reduced to a warning.
        if (const auto folder = KokoroAneResourceDownloader::ensureEnglishLexicon(std::nullopt)) {
            try {
                englishLexiconCache.ensureLoaded(*folder, symbols);
                auto lexicons = englishLexiconCache.lexicons();
                words = std::move(lexicons.word);
                caseSensitive = std::move(lexicons.caseSensitive);
            } catch (const std::exception& error) {
                managerLogger().warning(std::string("English lexicon cache failed to load (") + error.what() +
                                 "); falling back to the learned G2P model only");
            }
        }
        englishPhonemizer.emplace(std::move(words), std::move(caseSensitive), englishCustomLexicon,
                                  std::move(punctuation));
        return *englishPhonemizer;
    }

    // Yields the phonemes together with the normalised text they came from; the text is left empty
    // when the input itself was taken as phonemes. The caller holds the lock.
    Frontend resolveFrontend(const std::string& text) {
        using NemoTextNormalizer::Language;
        switch (variant) {
            case KokoroAneVariant::english: {
                const auto normalized = EnglishTextNormalizer::normalizeForFrontend(text);
                const auto& phonemizer = ensureEnglishPhonemizer();
                // The learned model is asked only for keys the phonemizer hands to its fallback,
                // and whatever it throws passes through to the caller.
                auto phonemes = phonemizer.phonemize(normalized, [](const std::string& key) {
                    return G2PModel::shared().phonemize(key);
                });
                return {normalized, std::move(phonemes)};
            }
            case KokoroAneVariant::mandarin: {
                store->loadIfNeeded();
                const auto normalized = NemoTextNormalizer::normalize(text, Language::mandarin);
                // Text that fails the Hanzi check is returned as the phonemes themselves, before
                // the Mandarin pipeline is asked for, so such input never causes its dictionaries
                // to load.
                if (!MandarinG2P::looksLikeHanzi(normalized)) return {std::nullopt, normalized};
                return {normalized, store->mandarinG2PPipeline().phonemize(normalized)};
            }
            case KokoroAneVariant::japanese: {
                // Tested on the raw text, since folding and normalising could alter phonemes that
                // are already final. The test goes by character ranges alone, so plain Latin text
                // such as "konnichiwa" also passes through untouched.
                if (!text.empty() && looksLikePrecomputedJapaneseIPA(text)) return {std::nullopt, text};
                const auto folded = JapaneseCutlet::foldingHalfWidthForms(text);
                const auto normalized = NemoTextNormalizer::normalize(folded, Language::japanese);
                return {normalized, store->japaneseG2PPipeline()->phonemize(normalized)};
            }
            case KokoroAneVariant::spanish: {
                const auto normalized = NemoTextNormalizer::normalize(text, Language::spanish);
                const auto lexicon = store->spanishLexicon();
                // The error quotes the caller's own text and not the normalised form, so the
                // caller can recognise it.
                return {normalized, nonEmpty(SpanishG2P::phonemize(normalized, lexicon), text)};
            }
            case KokoroAneVariant::french: {
                const auto normalized = NemoTextNormalizer::normalize(text, Language::french);
                const auto g2p = store->frenchG2PPipeline();
                return {normalized, nonEmpty(g2p->phonemize(normalized), text)};
            }
        }
        // Each case above returns or throws, so only an enum value outside the listed ones gets
        // here.
        throw KokoroAneError::inputProcessingFailed("unknown variant");
    }

    // Shared last half of both synthesis paths; the caller holds the lock. The store must load
    // first, because the vocabulary and an uncached voice pack both throw before that.
    KokoroAneSynthesisResult runChain(const std::string& phonemes, std::optional<std::string> normalizedText,
                                      const std::optional<std::string>& voice, float speed, std::stop_token stop) {
        store->loadIfNeeded({}, stop);
        const auto vocab = store->vocabulary();
        const auto pack = store->voicePack(voice.value_or(defaultVoice));
        const auto ids = vocab.encode(phonemes);
        // The style slice is chosen by the phoneme length of the string, not by the number of
        // encoded ids.
        const auto slice = pack.slice(static_cast<long long>(KokoroAneVocab::phonemeLength(phonemes)));
        // The stage callback owns its own reference to the store, so it does not depend on this
        // Impl.
        auto storeRef = store;
        auto result = KokoroAneSynthesizer::synthesize(
            ids, slice.styleS, slice.styleTimbre, speed,
            [storeRef](KokoroAneStage stage) { return storeRef->model(stage); }, stop);
        result.normalizedText = std::move(normalizedText);
        result.phonemes = phonemes;
        return result;
    }
};

// Needs no lock, as the pointer is set in the constructor and not replaced afterwards.
std::shared_ptr<KokoroAneModelStore> KokoroAneManagerInternals::store(const KokoroAneManager& manager) {
    return manager.impl_->store;
}

void KokoroAneManagerInternals::setWavWriter(KokoroAneManager& manager, WavWriter writer) {
    std::lock_guard guard(manager.impl_->lock);
    manager.impl_->wavWriter = std::move(writer);
}

bool KokoroAneManagerInternals::hasEnglishPhonemizer(const KokoroAneManager& manager) {
    std::lock_guard guard(manager.impl_->lock);
    return manager.impl_->englishPhonemizer.has_value();
}

KokoroAneManager::KokoroAneManager(KokoroAneVariant variant, std::optional<std::string> defaultVoice,
                                   std::optional<std::filesystem::path> directory, KokoroAneComputeUnits computeUnits,
                                   std::shared_ptr<KokoroAneModelStore> modelStore, KokoroAneSystemRelease release)
    : impl_(std::make_unique<Impl>()) {
    impl_->variant = variant;
    impl_->defaultVoice = defaultVoice.value_or(std::string(KokoroAneVariants::defaultVoice(variant)));
    impl_->release = release;
    // A store passed in is used as it is, and directory and computeUnits are then ignored. Its
    // variant has to match the manager's: a French manager over an English store fails with
    // inputProcessingFailed at the first text.
    impl_->store = modelStore ? std::move(modelStore)
                              : std::make_shared<KokoroAneModelStore>(std::move(directory), computeUnits, variant);
}

// Defaulted here because unique_ptr needs the complete Impl to delete it.
KokoroAneManager::~KokoroAneManager() = default;

void KokoroAneManager::initialize(const std::optional<std::set<std::string>>& preloadVoices,
                                  const DownloadProgressHandler& progress, std::stop_token stop) {
    std::lock_guard guard(impl_->lock);
    // Matches 26.4 and 26.5 only and does no more than warn; loading goes on.
    if (impl_->release.major == 26 && (impl_->release.minor == 4 || impl_->release.minor == 5)) {
        managerLogger().warning(
            "This OS build has a known Apple BNNS bug that can intermittently crash Kokoro synthesis (EXC_BAD_ACCESS in "
            "libBNNS) regardless of compute-unit routing. macOS 26.6 fixes it; on iOS the 26.6 line still crashes. "
            "See the speech package's issue tracker.");
    }
    impl_->store->loadIfNeeded(progress, stop);
    switch (impl_->variant) {
        case KokoroAneVariant::english:
            KokoroAneResourceDownloader::ensureG2PAssets(std::nullopt, progress, stop);
            G2PModel::shared().ensureModelsAvailable();
            // Only brings the lexicon files in early; the phonemizer is still built at the first
            // English text.
            KokoroAneResourceDownloader::ensureEnglishLexicon(std::nullopt);
            break;
        // The result is dropped because the call is made to fill the store's cache. A lexicon that
        // cannot be loaded is logged there and does not fail the warm-up.
        case KokoroAneVariant::spanish: impl_->store->spanishLexicon(); break;
        case KokoroAneVariant::french:
            impl_->store->frenchG2PPipeline();
            KokoroAneResourceDownloader::ensureMultilingualG2PAssets(std::nullopt, progress, stop);
            break;
        default: break;
    }
    // Comes after the load because an uncached voice pack needs the repository folder that the
    // load records.
    if (preloadVoices) {
        for (const auto& voice : *preloadVoices) impl_->store->voicePack(voice);
    }
}

// Skips the manager's lock, so it does not wait for a running synthesis as such. It can still wait
// on the store's lock, which is held for the whole of a load.
bool KokoroAneManager::isAvailable() const {
    return impl_->store->isLoaded();
}

void KokoroAneManager::setDefaultVoice(std::string voice) {
    std::lock_guard guard(impl_->lock);
    impl_->defaultVoice = std::move(voice);
}

void KokoroAneManager::setEnglishCustomLexicon(std::unordered_map<std::string, std::string> lexicon) {
    std::lock_guard guard(impl_->lock);
    impl_->englishCustomLexicon = std::move(lexicon);
    impl_->englishPhonemizer.reset();
}

void KokoroAneManager::setMandarinCustomLexicon(MandarinCustomLexicon lexicon) {
    std::lock_guard guard(impl_->lock);
    // No reset is needed here: the store hands the new lexicon to a pipeline it has already built.
    impl_->store->setMandarinCustomLexicon(std::move(lexicon));
}

// The default voice, both custom lexicons and the WAV writer survive, so the next synthesis
// reloads the models and goes on with the same settings.
void KokoroAneManager::cleanup() {
    std::lock_guard guard(impl_->lock);
    impl_->store->cleanup();
    impl_->englishPhonemizer.reset();
}

KokoroAneManager::Frontend KokoroAneManager::resolveFrontend(const std::string& text) {
    std::lock_guard guard(impl_->lock);
    return impl_->resolveFrontend(text);
}

std::string KokoroAneManager::phonemes(const std::string& text) {
    return resolveFrontend(text).phonemes;
}

KokoroAneSynthesisResult KokoroAneManager::synthesizeDetailed(const std::string& text,
                                                              const std::optional<std::string>& voice, float speed,
                                                              std::stop_token stop) {
    // Held over both halves, so no cleanup or lexicon change can come between making the phonemes
    // and speaking them.
    std::lock_guard guard(impl_->lock);
    auto frontend = impl_->resolveFrontend(text);
    return impl_->runChain(frontend.phonemes, std::move(frontend.normalizedText), voice, speed, stop);
}

KokoroAneSynthesisResult KokoroAneManager::synthesizeFromPhonemesDetailed(const std::string& phonemes,
                                                                          const std::optional<std::string>& voice,
                                                                          float speed, std::stop_token stop) {
    std::lock_guard guard(impl_->lock);
    return impl_->runChain(phonemes, std::nullopt, voice, speed, stop);
}

namespace {
std::vector<std::uint8_t> wavOf(const KokoroAneSynthesisResult& result,
                                const KokoroAneManagerInternals::WavWriter& writer) {
    // Covers the writer alone. The synthesis result is computed before this function is entered,
    // so model and front-end errors keep their own kind.
    try {
        return writer(result.samples, static_cast<double>(result.sampleRate), false);
    } catch (const std::exception& error) {
        throw KokoroAneError::audioConversionFailed(error.what());
    }
}
}  // namespace

std::vector<std::uint8_t> KokoroAneManager::synthesize(const std::string& text, const std::optional<std::string>& voice,
                                                       float speed, std::stop_token stop) {
    std::lock_guard guard(impl_->lock);
    // The inner call takes the same lock again, and the writer is read under it, so setWavWriter
    // cannot swap it midway.
    return wavOf(synthesizeDetailed(text, voice, speed, stop), impl_->wavWriter);
}

std::vector<std::uint8_t> KokoroAneManager::synthesizeFromPhonemes(const std::string& phonemes,
                                                                   const std::optional<std::string>& voice,
                                                                   float speed, std::stop_token stop) {
    std::lock_guard guard(impl_->lock);
    return wavOf(synthesizeFromPhonemesDetailed(phonemes, voice, speed, stop), impl_->wavWriter);
}

bool KokoroAneManager::looksLikePrecomputedJapaneseIPA(const std::string& text) {
    if (text.empty()) return false;
    for (char32_t c : platform::text::scalars(text)) {
        // The gap between 0x2F and 0x3A leaves out the digits, so "ka" passes and "ka3" fails at
        // the 3. Kana and kanji lie above the last range, so a single one sends the text to the
        // Japanese pipeline; a tab or line break, below 0x20, does the same.
        const bool ok = (c >= 0x20 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
                        (c >= 0x7B && c <= 0x7E) || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') ||
                        c == 0xAB || c == 0xBB || (c >= 0xC0 && c <= 0x2FF) || (c >= 0x300 && c <= 0x3FF) ||
                        (c >= 0x1D00 && c <= 0x1DBF) || (c >= 0x2010 && c <= 0x2027) || (c >= 0x2039 && c <= 0x203A);
        if (!ok) return false;
    }
    return true;
}

}  // namespace DuzudAdeve
