/*
 * Turns one written word into a list of phoneme strings by running a pair of neural models, an
 * encoder and a decoder, over the word's UTF-8 bytes. A language tag is put in front of the word,
 * the encoder reads the tagged bytes once, and the decoder then picks one output byte at a time
 * until it gives the end id or the step limit is reached. The models are loaded on first use and
 * kept. Loading and decoding share the models and one id buffer, so both public entry points take
 * the same lock before they touch them.
 */
#include "DuzudAdeve/TTS/FrontEnd/MultilingualG2PModel.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/TTS/TtsCacheDirectory.h"
#include "DuzudAdeve/src/TTS/FrontEnd/Shared/GreedyArgMax.h"

#include <cstdlib>
#include <mutex>

#include "platform/foundation/Characters.h"
#include "platform/foundation/PlatformWording.h"
#include "platform/foundation/Text.h"

namespace DuzudAdeve {

namespace {
constexpr std::int32_t padTokenId = 0;  // also the decoder's start id
constexpr std::int32_t eosTokenId = 1;
// Byte b has id b + 3, so bytes take ids 3 to 258 and ids 0 to 2 never stand for text.
constexpr std::int32_t byteOffset = 3;
// Bounds the loop when the decoder never gives the end id, and also sizes the decoder's id buffer.
constexpr std::int64_t maxDecodeSteps = 128;

// Only horizontal white space, such as a space or a tab.
bool isBlank(std::string_view character) {
    for (char32_t s : platform::text::scalars(character)) {
        const bool lineBreak = s == U'\n' || s == U'\v' || s == U'\f' || s == U'\r' || s == U'\u0085' ||
                               s == U'\u2028' || s == U'\u2029';
        // The white space test also accepts line breaks, so they are ruled out separately; a
        // grapheme holding one is not blank and stays in the result.
        if (!platform::text::isWhiteSpace(s) || lineBreak) return false;
    }
    return true;
}
}  // namespace

std::string_view charsiuCode(MultilingualG2PLanguage language) {
    switch (language) {
        case MultilingualG2PLanguage::americanEnglish: return "eng-us";
        case MultilingualG2PLanguage::britishEnglish: return "eng-uk";
        case MultilingualG2PLanguage::spanish: return "spa";
        case MultilingualG2PLanguage::french: return "fra";
        case MultilingualG2PLanguage::hindi: return "hin";
        case MultilingualG2PLanguage::italian: return "ita";
        case MultilingualG2PLanguage::japanese: return "jpn";
        case MultilingualG2PLanguage::brazilianPortuguese: return "por-bz";
        case MultilingualG2PLanguage::mandarinChinese: return "cmn";
    }
    // Reached only by a value outside the enumeration; the switch has no default, which lets a
    // compiler warn when a new language lacks a code.
    return "";
}

// The tag goes in front of the word as plain text: americanEnglish gives "<eng-us>: ", with the
// trailing space.
std::string prefix(MultilingualG2PLanguage language) { return "<" + std::string(charsiuCode(language)) + ">: "; }

// Reads only the first two characters, in lower case: "af" followed by anything gives
// americanEnglish, while "ax" or "qf" gives none.
std::optional<MultilingualG2PLanguage> fromKokoroVoice(std::string_view voice) {
    // Both characters are indexed below, so a shorter name has to leave here.
    if (voice.size() < 2) return std::nullopt;
    using L = MultilingualG2PLanguage;
    static constexpr std::pair<char, L> table[] = {{'a', L::americanEnglish}, {'b', L::britishEnglish},
                                                   {'e', L::spanish},         {'f', L::french},
                                                   {'h', L::hindi},           {'i', L::italian},
                                                   {'j', L::japanese},        {'p', L::brazilianPortuguese},
                                                   {'z', L::mandarinChinese}};
    if (voice[1] != 'f' && voice[1] != 'm') return std::nullopt;
    for (const auto& [letter, language] : table) {
        if (voice[0] == letter) return language;
    }
    return std::nullopt;
}

MultilingualG2PModel::MultilingualG2PError::MultilingualG2PError(Kind kind, const std::string& description)
    : platform::LocalizedError(description), kind_(kind) {}
MultilingualG2PModel::MultilingualG2PError MultilingualG2PModel::MultilingualG2PError::modelLoadFailed(
    const std::string& text) {
    return {Kind::modelLoadFailed,
            std::string(platform::PlatformWording::text("Failed to load multilingual G2P CoreML model: ")) + text};
}
MultilingualG2PModel::MultilingualG2PError MultilingualG2PModel::MultilingualG2PError::encoderPredictionFailed() {
    return {Kind::encoderPredictionFailed, "Multilingual G2P encoder prediction failed."};
}
MultilingualG2PModel::MultilingualG2PError MultilingualG2PModel::MultilingualG2PError::decoderPredictionFailed() {
    return {Kind::decoderPredictionFailed, "Multilingual G2P decoder prediction failed."};
}

struct MultilingualG2PModel::Impl {
    // Called when the models are loaded, not at construction, so the path may be worked out late.
    std::function<std::filesystem::path()> folder;
    ModelLoader loader;
    AppLogger logger{"vir.ovoverodev.tts", "MultilingualG2PModel"};
    // Guards the models and the id buffer; the methods ending in Locked expect the caller to hold
    // it and do not take it themselves.
    std::mutex lock;
    std::shared_ptr<platform::NeuralModel> encoder;
    std::shared_ptr<platform::NeuralModel> decoder;
    // The decoder's ids, sized once for every step a word can reach; each step uses a view of the first n.
    platform::MultiArray decoderIds{{maxDecodeSteps + 1}, platform::ArrayDataType::int32};

    void loadLocked();
    std::optional<std::vector<std::string>> phonemizeLocked(std::string_view word, MultilingualG2PLanguage language);
};

// Does nothing once both models are present. After a failure the next call tries again.
void MultilingualG2PModel::Impl::loadLocked() {
    if (encoder && decoder) return;
    const std::filesystem::path dir = folder();
    std::error_code ec;
    // Both bundles are checked before either is loaded, so a missing decoder is reported without
    // first loading the encoder. A file system error counts as not found, because the error code
    // overload does not throw.
    for (const char* bundle : {"MultilingualG2PEncoder.mlmodelc", "MultilingualG2PDecoder.mlmodelc"}) {
        if (!std::filesystem::exists(dir / bundle, ec)) {
            throw MultilingualG2PError::modelLoadFailed(std::string(bundle) + " not found at " +
                                                        (dir / bundle).string());
        }
    }
    platform::ModelConfiguration configuration;
    configuration.computeUnits = platform::ComputeUnits::cpuOnly;
    // An encoder left from a call whose decoder load threw is kept, and only the decoder is loaded
    // again.
    if (!encoder) encoder = loader(dir / "MultilingualG2PEncoder.mlmodelc", configuration);
    decoder = loader(dir / "MultilingualG2PDecoder.mlmodelc", configuration);
    logger.info(std::string(platform::PlatformWording::text("Loaded multilingual G2P CoreML models from ")) +
                dir.string());
}

// Gives none when the output is empty or not valid UTF-8, throws when a model fails, and gives an
// empty list when the output holds only blanks.
std::optional<std::vector<std::string>> MultilingualG2PModel::Impl::phonemizeLocked(std::string_view word,
                                                                                   MultilingualG2PLanguage language) {
    try {
        loadLocked();
    } catch (...) {
        // With the CI environment variable set, to any value, a failed load becomes a warning and
        // no result; otherwise the error reaches the caller.
        if (std::getenv("CI") == nullptr) throw;
        logger.warning("Multilingual G2P unavailable in CI, returning nil for word: " + std::string(word));
        return std::nullopt;
    }
    if (!encoder || !decoder) return std::nullopt;

    const std::string text = prefix(language) + std::string(word);
    std::vector<std::int32_t> ids;
    ids.reserve(text.size());
    // The byte must be unsigned: é is C3 A9 and becomes 198 and 172, where a signed char would
    // give negative ids.
    for (unsigned char byte : text) ids.push_back(static_cast<std::int32_t>(byte) + byteOffset);
    const auto length = static_cast<std::int64_t>(ids.size());
    const auto mask = platform::MultiArray::of<std::int32_t>({1, length}, std::vector<std::int32_t>(ids.size(), 1));

    platform::MultiArray hidden;
    try {
        // input_ids: int32 [1, L], each byte of tag and word plus 3; attention_mask: int32 [1, L], all 1.
        // -> last_hidden_state: [1, L, D], handed to the decoder unchanged.
        const auto output = encoder->prediction(platform::DictionaryFeatureProvider(
            {{"input_ids", platform::MultiArray::of<std::int32_t>({1, length}, ids)}, {"attention_mask", mask}},
            encoder->name()));
        auto states = output.featureValue("last_hidden_state");
        if (!states) throw MultilingualG2PError::encoderPredictionFailed();
        hidden = *states;
    } catch (const MultilingualG2PError&) {
        // Keeps the specific error from being replaced by the catch-all below, which turns any
        // other exception into the same error type.
        throw;
    } catch (...) {
        throw MultilingualG2PError::encoderPredictionFailed();
    }

    std::vector<std::int32_t> generated;
    auto* idBuffer = decoderIds.dataPointer<std::int32_t>();
    idBuffer[0] = padTokenId;
    for (std::int64_t step = 0; step < maxDecodeSteps; ++step) {
        const auto n = static_cast<std::int64_t>(generated.size()) + 1;
        // Only the newest id is written, since earlier steps left the others in place: with two
        // ids generated, n is 3 and the buffer holds 0, first, second. Leftovers from a previous
        // word lie beyond n, outside the view.
        if (!generated.empty()) idBuffer[n - 1] = generated.back();
        std::int64_t chosen = 0;
        try {
            // decoder_input_ids: int32 [1, n], the start id 0 then the ids so far; encoder_hidden_states: as
            // the encoder gave it; encoder_attention_mask: int32 [1, L], all 1. -> logits: float [1, n, V];
            // row n - 1 is read.
            const auto output = decoder->prediction(platform::DictionaryFeatureProvider(
                {{"decoder_input_ids", decoderIds.view(0, {1, n})},
                 {"encoder_hidden_states", hidden},
                 {"encoder_attention_mask", mask}},
                decoder->name()));
            const auto logits = output.featureValue("logits");
            // A logits output with no dimension, or without a row for every position, has no score to read.
            if (!logits || logits->rank() != 3 || logits->shape()[1] < n) {
                throw MultilingualG2PError::decoderPredictionFailed();
            }
            // An empty score row gives id 0 without a search; that id is dropped when the bytes
            // are gathered.
            chosen = logits->shape()[2] == 0 ? 0 : greedyArgMax(*logits, n - 1);
        } catch (const MultilingualG2PError&) {
            throw;
        } catch (...) {
            throw MultilingualG2PError::decoderPredictionFailed();
        }
        // The end id is not stored, so it never reaches the output.
        if (chosen == eosTokenId) break;
        generated.push_back(static_cast<std::int32_t>(chosen));
    }

    std::string bytes;
    for (std::int32_t id : generated) {
        // Undoes the offset, so 107 becomes "h"; ids below 3 or above 258 are skipped.
        if (id >= byteOffset && id <= 255 + byteOffset) bytes.push_back(static_cast<char>(id - byteOffset));
    }
    // Output stopped by the step limit in the middle of a multi-byte character fails this test,
    // and the whole word gives none.
    if (bytes.empty() || !platform::text::isValidUTF8(bytes)) return std::nullopt;
    std::vector<std::string> characters;
    for (auto& character : platform::text::graphemes(bytes)) {
        if (!isBlank(character)) characters.push_back(std::move(character));
    }
    return characters;
}

// Wraps a fixed path as a function, so both constructors share one way of loading.
MultilingualG2PModel::MultilingualG2PModel(std::filesystem::path folder, ModelLoader loader)
    : MultilingualG2PModel([folder = std::move(folder)] { return folder; }, std::move(loader)) {}

MultilingualG2PModel::MultilingualG2PModel(std::function<std::filesystem::path()> folder, ModelLoader loader)
    : impl_(std::make_unique<Impl>()) {
    impl_->folder = std::move(folder);
    impl_->loader = std::move(loader);
}

MultilingualG2PModel::~MultilingualG2PModel() = default;

MultilingualG2PModel& MultilingualG2PModel::shared() {
    // Never destroyed: ending its runtime sessions during exit joins the runtime's worker threads after
    // their own teardown has begun, which can hang the process.
    static MultilingualG2PModel* instance = new MultilingualG2PModel(
        [] { return TtsCacheDirectory::ensure() / "Models" / "kokoro"; }, defaultLoader());
    return *instance;
}

MultilingualG2PModel::ModelLoader MultilingualG2PModel::defaultLoader() {
    return [](const std::filesystem::path& bundle, const platform::ModelConfiguration& configuration) {
        return platform::loadModel(bundle, configuration);
    };
}

// Loads ahead of the first word. Unlike phonemize, it throws on failure even when CI is set.
void MultilingualG2PModel::ensureModelsAvailable() {
    std::lock_guard guard(impl_->lock);
    impl_->loadLocked();
}

std::optional<std::vector<std::string>> MultilingualG2PModel::phonemize(std::string_view word,
                                                                        MultilingualG2PLanguage language) {
    // Held for the whole decode, so calls from several threads on one instance run one after
    // another.
    std::lock_guard guard(impl_->lock);
    return impl_->phonemizeLocked(word, language);
}

}  // namespace DuzudAdeve
