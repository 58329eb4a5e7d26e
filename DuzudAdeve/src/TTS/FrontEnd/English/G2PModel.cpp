/*
 * Turns a word into phoneme strings with an encoder and a decoder network. The encoder reads the
 * word's grapheme ids once; the decoder is then run again on the growing id sequence, and its
 * best-scoring id is appended until the end id or the run limit comes. Vocabulary and networks are
 * loaded from the folder at first use. One mutex covers loading, prediction and the reused decoder
 * buffers, so calls on one instance run one after another.
 */
#include "DuzudAdeve/TTS/FrontEnd/G2PModel.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/Shared/TextValue.h"
#include "DuzudAdeve/TTS/TtsCacheDirectory.h"
#include "DuzudAdeve/src/Shared/FileBytes.h"
#include "DuzudAdeve/src/TTS/FrontEnd/Shared/GreedyArgMax.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "platform/foundation/JsonLibrary.h"
#include "platform/foundation/PlatformWording.h"
#include "platform/foundation/Text.h"

namespace DuzudAdeve {

namespace {
// The decoder runs at most this often per word, so a sequence reaches 65 positions with the start id.
constexpr std::int64_t maxDecoderRuns = 64;
// The last run feeds 64 ids and may append one more, so the buffers hold one position beyond the
// longest input actually fed.
constexpr std::int64_t maxPositions = maxDecoderRuns + 1;

bool fitsInt32(std::int64_t v) {
    return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

// JSON object keys are strings, so the phoneme ids arrive as text. A key that is no integer or
// does not fit int32 gives none, and the loader skips that entry instead of failing.
std::optional<std::int32_t> decimalKey(const std::string& key) {
    const auto value = TextValue::parseInteger(key);
    if (!value || !fitsInt32(*value)) return std::nullopt;
    return static_cast<std::int32_t>(*value);
}
}  // namespace

G2PModel::G2PModelError::G2PModelError(Kind kind, const std::string& description)
    : platform::LocalizedError(description), kind_(kind) {}
G2PModel::G2PModelError G2PModel::G2PModelError::vocabLoadFailed(const std::string& text) {
    return {Kind::vocabLoadFailed, "Failed to load G2P g2p_vocab.json: " + text};
}
G2PModel::G2PModelError G2PModel::G2PModelError::modelLoadFailed(const std::string& text) {
    return {Kind::modelLoadFailed,
            std::string(platform::PlatformWording::text("Failed to load G2P CoreML model: ")) + text};
}
G2PModel::G2PModelError G2PModel::G2PModelError::encoderPredictionFailed() {
    return {Kind::encoderPredictionFailed, "G2P encoder prediction failed."};
}
G2PModel::G2PModelError G2PModel::G2PModelError::decoderPredictionFailed() {
    return {Kind::decoderPredictionFailed, "G2P decoder prediction failed."};
}

// The lock guards everything that changes after construction. The methods ending in Locked expect
// the caller to hold it; since the mutex is not recursive, they must not go through loadIfNeeded
// or phonemize.
struct G2PModel::Impl {
    // Asked for the path when loading starts, not at construction, and asked again if an earlier
    // load did not complete.
    std::function<std::filesystem::path()> folder;
    ModelLoader loader;
    AppLogger logger{"vir.ovoverodev.tts", "G2PModel"};
    std::mutex lock;

    std::optional<std::unordered_map<std::string, std::int32_t>> graphemeToId;
    std::optional<std::unordered_map<std::int32_t, std::string>> idToPhoneme;
    // These three defaults stay in force when the vocabulary file has no usable value under the
    // matching name.
    std::int32_t bosTokenId = 1;
    std::int32_t eosTokenId = 2;
    std::int32_t unkTokenId = 3;
    std::shared_ptr<platform::NeuralModel> encoder;
    std::shared_ptr<platform::NeuralModel> decoder;

    // The decoder's inputs, sized once for every position a word can reach; each step uses views of
    // the first n (or n by n) elements.
    platform::MultiArray decoderIds{{maxPositions}, platform::ArrayDataType::int32};
    platform::MultiArray positionIds{{maxPositions}, platform::ArrayDataType::int32};
    platform::MultiArray causalMask{{maxPositions * maxPositions}, platform::ArrayDataType::float32};

    void loadLocked();
    std::optional<std::vector<std::string>> phonemizeLocked(std::string_view word);
};

void G2PModel::Impl::loadLocked() {
    // Counts as loaded only when the vocabulary and both networks are there. After a load that
    // failed halfway the whole sequence runs again, including the reading of the vocabulary.
    if (graphemeToId && encoder && decoder) return;
    const std::filesystem::path dir = folder();
    const auto vocabPath = dir / "g2p_vocab.json";
    std::error_code ec;
    if (!std::filesystem::exists(vocabPath, ec)) {
        throw G2PModelError::vocabLoadFailed("g2p_vocab.json not found at " + vocabPath.string());
    }
    const auto document = nlohmann::json::parse(readFileBytes(vocabPath));
    const auto invalid = [] { return G2PModelError::vocabLoadFailed("invalid JSON structure"); };
    if (!document.is_object()) throw invalid();
    const auto graphemes = document.find("grapheme_to_id");
    const auto phonemes = document.find("id_to_phoneme");
    if (graphemes == document.end() || !graphemes->is_object() || phonemes == document.end() ||
        !phonemes->is_object()) {
        throw invalid();
    }
    // Both maps are built in locals, so an invalid entry throws before the fields are touched.
    std::unordered_map<std::string, std::int32_t> toId;
    for (const auto& [key, value] : graphemes->items()) {
        // Ids travel to the models as int32: one outside that range is no id of this vocabulary.
        if (!value.is_number_integer() || (value.is_number_unsigned() && value.get<std::uint64_t>() > INT32_MAX) ||
            !fitsInt32(value.get<std::int64_t>())) {
            throw invalid();
        }
        // Words are looked up one grapheme at a time, so a longer key could never be found and is
        // left out.
        if (platform::text::graphemeCount(key) == 1) toId.insert_or_assign(key, value.get<std::int32_t>());
    }
    std::unordered_map<std::int32_t, std::string> toPhoneme;
    for (const auto& [key, value] : phonemes->items()) {
        if (!value.is_string()) throw invalid();
        if (auto id = decimalKey(key)) toPhoneme.insert_or_assign(*id, value.get<std::string>());
    }
    graphemeToId = std::move(toId);
    idToPhoneme = std::move(toPhoneme);
    // A special id counts when it is a whole number (written 2 or 2.0) that fits the models' int32.
    const auto special = [&](const char* name, std::int32_t& field) {
        const auto it = document.find(name);
        if (it == document.end() || !it->is_number()) return;
        if (it->is_number_float()) {
            const double v = it->get<double>();
            // The range is tested before the cast because converting an out-of-range double to
            // int32 is undefined. 2.0 sets the field to 2, while 2.5 leaves the default.
            if (std::trunc(v) == v && v >= INT32_MIN && v <= INT32_MAX) field = static_cast<std::int32_t>(v);
            return;
        }
        if (it->is_number_unsigned() && it->get<std::uint64_t>() > INT32_MAX) return;
        if (fitsInt32(it->get<std::int64_t>())) field = it->get<std::int32_t>();
    };
    special("bos_token_id", bosTokenId);
    special("eos_token_id", eosTokenId);
    special("unk_token_id", unkTokenId);
    logger.info("Loaded G2P vocab (" + std::to_string(graphemeToId->size()) + " graphemes, " +
                std::to_string(idToPhoneme->size()) + " phonemes)");

    // Both bundles are checked before either is loaded, so a missing decoder is reported without
    // first spending time on the encoder. With the error code overload, a failed check counts as
    // missing instead of throwing.
    for (const char* bundle : {"G2PEncoder.mlmodelc", "G2PDecoder.mlmodelc"}) {
        if (!std::filesystem::exists(dir / bundle, ec)) {
            throw G2PModelError::modelLoadFailed(std::string(bundle) + " not found at " + (dir / bundle).string());
        }
    }
    platform::ModelConfiguration configuration;
    configuration.computeUnits = platform::ComputeUnits::cpuOnly;
    encoder = loader(dir / "G2PEncoder.mlmodelc", configuration);
    decoder = loader(dir / "G2PDecoder.mlmodelc", configuration);
    logger.info(platform::PlatformWording::text("Loaded G2P CoreML models"));
}

// Gives none when no phoneme is left after decoding, so a returned list has at least one entry.
// The caller must hold the lock, because the decoder buffers are overwritten here.
std::optional<std::vector<std::string>> G2PModel::Impl::phonemizeLocked(std::string_view word) {
    try {
        loadLocked();
    } catch (...) {
        // With CI set in the environment, whatever its value, a load failure becomes a warning and
        // no result; elsewhere the error reaches the caller.
        if (std::getenv("CI") == nullptr) throw;
        logger.warning("G2P unavailable in CI, returning nil for word: " + std::string(word));
        return std::nullopt;
    }
    // After a load without an exception this still catches a loader that returned a null network.
    if (!graphemeToId || !idToPhoneme || !encoder || !decoder) return std::nullopt;

    // With the default ids, a three-letter word becomes 1, three grapheme ids and 2, so length is
    // 5. An empty word still gives the two framing ids.
    std::vector<std::int32_t> ids{bosTokenId};
    for (const auto& character : platform::text::graphemes(word)) {
        const auto it = graphemeToId->find(character);
        // An unknown grapheme takes the unknown id instead of being dropped, which keeps one id
        // per character.
        ids.push_back(it == graphemeToId->end() ? unkTokenId : it->second);
    }
    ids.push_back(eosTokenId);
    const auto length = static_cast<std::int64_t>(ids.size());

    platform::MultiArray hidden;
    try {
        // input_ids: int32 [1, L] = start id, one id per character, end id.
        // -> encoder_hidden_states: float [1, L, D], handed to the decoder unchanged.
        const auto output = encoder->prediction(platform::DictionaryFeatureProvider(
            {{"input_ids", platform::MultiArray::of<std::int32_t>({1, length}, ids)}}, encoder->name()));
        auto states = output.featureValue("encoder_hidden_states");
        if (!states) throw G2PModelError::encoderPredictionFailed();
        hidden = *states;
    } catch (const G2PModelError&) {
        // Passed on unchanged; whatever else the runtime throws is turned into the same error kind
        // below, so callers deal with one type for encoder failures.
        throw;
    } catch (...) {
        throw G2PModelError::encoderPredictionFailed();
    }

    // The decoder needs something to start from, so the sequence opens with the start id, which is
    // filtered out again at the end.
    std::vector<std::int32_t> generated{bosTokenId};
    auto* idBuffer = decoderIds.dataPointer<std::int32_t>();
    auto* positionBuffer = positionIds.dataPointer<std::int32_t>();
    auto* maskBuffer = causalMask.dataPointer<float>();
    // If the end id does not come within the limit, the ids collected so far are still used.
    for (std::int64_t run = 0; run < maxDecoderRuns; ++run) {
        const auto n = static_cast<std::int64_t>(generated.size());
        for (std::int64_t j = 0; j < n; ++j) {
            idBuffer[j] = generated[static_cast<std::size_t>(j)];
            positionBuffer[j] = static_cast<std::int32_t>(j + 2);
        }
        // The mask is rebuilt for each run because its rows are packed n wide: row 1, column 0
        // sits at index 2 when n is 2 but at index 3 when n is 3. For n = 2 the buffer holds 0,
        // -10000, 0, 0, so a position sees itself and earlier ones.
        for (std::int64_t row = 0; row < n; ++row) {
            for (std::int64_t column = 0; column < n; ++column) {
                maskBuffer[row * n + column] = column <= row ? 0.0f : -10000.0f;
            }
        }
        std::int64_t chosen = 0;
        try {
            // decoder_input_ids: int32 [1, n], the ids so far from the start id; encoder_hidden_states: as
            // the encoder gave it; position_ids: int32 [1, n] = 2 ... n + 1; causal_mask: float32 [1, n, n],
            // 0 where column <= row and -10000 above. -> logits: float [1, n, V]; row n - 1 is read.
            const auto output = decoder->prediction(platform::DictionaryFeatureProvider(
                {{"decoder_input_ids", decoderIds.view(0, {1, n})},
                 {"encoder_hidden_states", hidden},
                 {"position_ids", positionIds.view(0, {1, n})},
                 {"causal_mask", causalMask.view(0, {1, n, n})}},
                decoder->name()));
            const auto logits = output.featureValue("logits");
            // Without three dimensions and a row for every position there is no score to read.
            if (!logits || logits->rank() != 3 || logits->shape()[1] < n) {
                throw G2PModelError::decoderPredictionFailed();
            }
            // The last row scores the id that follows the sequence so far. With no scores at all,
            // id 0 is taken, which the filter below drops.
            chosen = logits->shape()[2] == 0 ? 0 : greedyArgMax(*logits, n - 1);
        } catch (const G2PModelError&) {
            throw;
        } catch (...) {
            throw G2PModelError::decoderPredictionFailed();
        }
        // The end id is not appended. If it comes in the first run, only the start id is left and
        // the word has no result.
        if (chosen == eosTokenId) break;
        generated.push_back(static_cast<std::int32_t>(chosen));
    }

    std::vector<std::string> tokens;
    for (std::int32_t id : generated) {
        // Id 0 and the three special ids carry no sound. An id without an entry in the phoneme map
        // is skipped as well, so the result can be shorter than the generated sequence.
        if (id == 0 || id == bosTokenId || id == eosTokenId || id == unkTokenId) continue;
        if (const auto it = idToPhoneme->find(id); it != idToPhoneme->end()) tokens.push_back(it->second);
    }
    if (tokens.empty()) return std::nullopt;
    return tokens;
}

// Wraps a fixed path in a function so that both constructors share one way of finding the folder.
// Neither of them loads anything.
G2PModel::G2PModel(std::filesystem::path folder, ModelLoader loader)
    : G2PModel([folder = std::move(folder)] { return folder; }, std::move(loader)) {}

G2PModel::G2PModel(std::function<std::filesystem::path()> folder, ModelLoader loader) : impl_(std::make_unique<Impl>()) {
    impl_->folder = std::move(folder);
    impl_->loader = std::move(loader);
}

// Defined here because destroying the unique_ptr needs the complete Impl type.
G2PModel::~G2PModel() = default;

// The static is initialised once even when threads race for it. The cache directory is not asked
// for here but inside the folder function, at the first load.
G2PModel& G2PModel::shared() {
    // Never destroyed: ending its runtime sessions during exit joins the runtime's worker threads after
    // their own teardown has begun, which can hang the process.
    static G2PModel* instance =
        new G2PModel([] { return TtsCacheDirectory::ensure() / "Models" / "kokoro"; }, defaultLoader());
    return *instance;
}

G2PModel::ModelLoader G2PModel::defaultLoader() {
    return [](const std::filesystem::path& bundle, const platform::ModelConfiguration& configuration) {
        return platform::loadModel(bundle, configuration);
    };
}

// Loads ahead of the first word. Unlike phonemize, it lets load errors through in CI too.
void G2PModel::loadIfNeeded() {
    std::lock_guard guard(impl_->lock);
    impl_->loadLocked();
}

// The lock is held through the whole prediction, so a second caller waits until the word is
// finished.
std::optional<std::vector<std::string>> G2PModel::phonemize(std::string_view word) {
    std::lock_guard guard(impl_->lock);
    return impl_->phonemizeLocked(word);
}

}  // namespace DuzudAdeve
