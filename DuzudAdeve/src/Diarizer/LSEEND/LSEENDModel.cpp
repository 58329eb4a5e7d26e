/*
 * Loads an LS-EEND model, reads its settings and runs it one chunk at a time. The settings come as
 * JSON from the model's own metadata and are decoded and then validated before any array is sized
 * from them. Each input object owns two sets of six state arrays: a prediction reads one set and
 * writes the other, and advance() then swaps their roles without copying. predict() returns the
 * speaker probabilities of the frames after the warm-up, so chunks of one stream must be predicted
 * in order, each exactly once.
 */
#include "DuzudAdeve/Diarizer/LSEEND/LSEENDModel.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "DuzudAdeve/Diarizer/LSEEND/LSEENDError.h"
#include "DuzudAdeve/ModelHub/MLModelConfigurationUtils.h"
#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/ModelHub/Repo.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/src/Diarizer/LSEEND/LSEENDState.h"
#include "platform/foundation/PlatformWording.h"

namespace DuzudAdeve {

namespace {

const AppLogger& lseendModelLog() {
    // Created on first use; C++ makes the initialisation of a local static safe across threads.
    static const AppLogger instance("LS-EEND Model");
    return instance;
}

std::string lseendSizeMismatch(std::size_t given, std::int64_t expected) {
    return "Input size mismatch: new=" + std::to_string(given) + " expected=" + std::to_string(expected);
}

void lseendCopyInto(const platform::MultiArray& array, std::span<const float> values) {
    if (static_cast<std::int64_t>(values.size()) != array.count())
        throw LSEENDError(LSEENDError::Kind::invalidInputSize, lseendSizeMismatch(values.size(), array.count()));
    // An empty span may hold a null pointer, which memcpy does not accept even for zero bytes.
    if (!values.empty()) std::memcpy(array.dataPointer<float>(), values.data(), values.size() * sizeof(float));
}

}  // namespace

// --- errors --------------------------------------------------------------------------------------

LSEENDError::LSEENDError(Kind kind, std::string message)
    : platform::LocalizedError(kind == Kind::notInitialized && message.empty()
                                   ? "LS-EEND diarizer is not initialized. Attach a model first."
                                   : message),
      kind_(kind),
      message_(std::move(message)) {}

// --- configuration -------------------------------------------------------------------------------

std::string convertFromSnakeCase(std::string_view key) {
    // Outer underscores are kept and only the part between them is converted. "_chunk_size_" has
    // first = 1 and last = 10, so "chunk_size" becomes "chunkSize" and the result is
    // "_chunkSize_". A key without inner underscores comes back unchanged, which lets camel-case
    // keys through. The first word keeps its case, while later ones are capitalised with the rest
    // lowered.
    const auto first = key.find_first_not_of('_');
    if (first == std::string_view::npos) return std::string(key);
    const auto last = key.find_last_not_of('_');
    const auto inner = key.substr(first, last - first + 1);
    if (inner.find('_') == std::string_view::npos) return std::string(key);
    std::string out(key.substr(0, first));
    bool firstWord = true;
    std::size_t start = 0;
    while (start <= inner.size()) {
        const auto end = std::min(inner.find('_', start), inner.size());
        const auto word = inner.substr(start, end - start);
        // Doubled underscores give empty words, which are skipped: "a__b" becomes "aB".
        if (!word.empty()) {
            if (firstWord) {
                out += word;
                firstWord = false;
            } else {
                out += static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
                for (const char c : word.substr(1)) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
        }
        start = end + 1;
    }
    out += key.substr(last + 1);
    return out;
}

// Output frames lie subsampling mel frames apart, and the first and last still need contextSize
// frames on their outer sides. With chunkSize 10, subsampling 10 and contextSize 7 this is 90 + 14
// + 1 = 105.
std::int64_t LSEENDMetadata::melFrames() const {
    return (chunkSize - 1) * subsampling + 2 * contextSize + 1;
}

// The smallest power of two that holds the window: 400 gives 512, and 512 stays 512.
std::int64_t LSEENDMetadata::nFFT() const {
    std::int64_t n = 1;
    while (n < winLength) n *= 2;
    return n;
}

// Throws at the first rule broken. The last rule also keeps contextSize from being negative, since
// subsampling is at least 1 by then. With subsampling 10, contextSize 5 passes although its right
// context is −4, because 5 − 4 = 1; contextSize 4 fails, because 4 − 5 = −1.
void LSEENDMetadata::validate() const {
    const auto fail = [](const std::string& text) {
        throw LSEENDError(LSEENDError::Kind::initializationFailed, "Invalid LS-EEND config: " + text);
    };
    // This has to run before the nHeads remainder below, which would otherwise divide by zero.
    const std::pair<const char*, std::int64_t> positive[] = {
        {"chunkSize", chunkSize}, {"subsampling", subsampling}, {"hopLength", hopLength}, {"winLength", winLength},
        {"nMels", nMels},         {"nHeads", nHeads},           {"maxSpeakers", maxSpeakers}, {"sampleRate", sampleRate}};
    for (const auto& [key, value] : positive)
        if (value < 1) fail(std::string(key) + " must be at least 1, got " + std::to_string(value));
    // Written as a negated comparison so that NaN is refused too; the second test refuses
    // infinity.
    if (!(frameDurationSeconds > 0) || !std::isfinite(frameDurationSeconds))
        fail("frameDurationSeconds must be a positive number");
    const std::pair<const char*, std::int64_t> counts[] = {{"maxNspks", maxNspks},     {"convDelay", convDelay},
                                                           {"nUnits", nUnits},         {"encNLayers", encNLayers},
                                                           {"decNLayers", decNLayers}, {"convKernelSize", convKernelSize}};
    for (const auto& [key, value] : counts)
        if (value < 0) fail(std::string(key) + " must not be negative, got " + std::to_string(value));
    if (nUnits % nHeads != 0)
        fail("nUnits " + std::to_string(nUnits) + " is not a multiple of nHeads " + std::to_string(nHeads));
    // The context after a chunk is contextSize − subsampling + 1 frames and may be negative; the two
    // contexts together may not.
    if (2 * contextSize < subsampling - 1)
        fail("contextSize " + std::to_string(contextSize) + " leaves a negative context around a chunk of " +
             std::to_string(subsampling) + "-frame output frames");
}

// Checks only that keys are present and have the right type; ranges are left to validate(). Keys
// it does not know are ignored.
LSEENDMetadata LSEENDMetadata::decode(std::string_view text) {
    // With exceptions turned off, bad JSON comes back as a discarded value, so broken text and a
    // non-object end in the same error.
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) throw std::invalid_argument("LS-EEND config is not a JSON object");
    nlohmann::json converted = nlohmann::json::object();
    // Both spellings of a key are accepted. If a config has both, the later one in the object's
    // sorted order wins: "chunk_size" comes after "chunkSize", as '_' sorts after 'S'.
    for (const auto& [key, value] : json.items()) converted[convertFromSnakeCase(key)] = value;
    const auto integer = [&](const char* key) -> std::int64_t {
        const auto found = converted.find(key);
        if (found == converted.end()) throw std::invalid_argument(std::string("LS-EEND config lacks \"") + key + "\"");
        // A number written with a fraction part is refused even when it is whole: 16000 passes,
        // 16000.0 does not.
        if (!found->is_number_integer())
            throw std::invalid_argument(std::string("LS-EEND config \"") + key + "\" is not a whole number");
        return found->get<std::int64_t>();
    };
    LSEENDMetadata m;
    m.chunkSize = integer("chunkSize");
    const auto duration = converted.find("frameDurationSeconds");
    if (duration == converted.end()) throw std::invalid_argument("LS-EEND config lacks \"frameDurationSeconds\"");
    if (!duration->is_number())
        throw std::invalid_argument("LS-EEND config \"frameDurationSeconds\" is not a number");
    m.frameDurationSeconds = duration->get<float>();
    m.maxSpeakers = integer("maxSpeakers");
    m.sampleRate = integer("sampleRate");
    m.maxNspks = integer("maxNspks");
    m.hopLength = integer("hopLength");
    m.winLength = integer("winLength");
    m.nMels = integer("nMels");
    m.contextSize = integer("contextSize");
    m.subsampling = integer("subsampling");
    m.convDelay = integer("convDelay");
    m.nUnits = integer("nUnits");
    m.nHeads = integer("nHeads");
    m.encNLayers = integer("encNLayers");
    m.decNLayers = integer("decNLayers");
    m.convKernelSize = integer("convKernelSize");
    return m;
}

// Keys are written in camel case, which decode() leaves as they are, so the text reads back to the
// same values. The float is widened to double first, so 0.1f appears as 0.10000000149011612 and
// still narrows to the same float.
std::string LSEENDMetadata::encode() const {
    nlohmann::ordered_json json;
    json["chunkSize"] = chunkSize;
    json["frameDurationSeconds"] = frameDurationSeconds;
    json["maxSpeakers"] = maxSpeakers;
    json["sampleRate"] = sampleRate;
    json["maxNspks"] = maxNspks;
    json["hopLength"] = hopLength;
    json["winLength"] = winLength;
    json["nMels"] = nMels;
    json["contextSize"] = contextSize;
    json["subsampling"] = subsampling;
    json["convDelay"] = convDelay;
    json["nUnits"] = nUnits;
    json["nHeads"] = nHeads;
    json["encNLayers"] = encNLayers;
    json["decNLayers"] = decNLayers;
    json["convKernelSize"] = convKernelSize;
    return json.dump();
}

// --- state and input -----------------------------------------------------------------------------

LSEENDState::LSEENDState(const LSEENDMetadata& m) {
    using Shape = platform::MultiArray::Shape;
    const auto f32 = platform::ArrayDataType::float32;
    const auto head = m.headDim();
    // The order is part of the contract: bind() and predict() pair these arrays with
    // LSEENDState::names by index, so a change here needs the same change there. Encoder and
    // decoder states are per layer, and the decoder's first array also has a row for each of
    // maxNspks.
    arrays_ = {platform::MultiArray(Shape{m.encNLayers, 1, m.nHeads, head, head}, f32),
               platform::MultiArray(Shape{m.encNLayers, 1}, f32),
               platform::MultiArray(Shape{m.encNLayers, 1, m.convKernelSize, m.nUnits}, f32),
               platform::MultiArray(Shape{1, m.nUnits, 2 * m.convDelay}, f32),
               platform::MultiArray(Shape{m.decNLayers, m.maxNspks, m.nHeads, head, head}, f32),
               platform::MultiArray(Shape{m.decNLayers, 1}, f32)};
}

// Takes the arrays in the same order as the other constructor builds them, and does not compare
// their shapes with any metadata.
LSEENDState::LSEENDState(platform::MultiArray encRetKv, platform::MultiArray encRetScale,
                         platform::MultiArray encConvCache, platform::MultiArray cnnWindow,
                         platform::MultiArray decRetKv, platform::MultiArray decRetScale)
    : arrays_{std::move(encRetKv), std::move(encRetScale), std::move(encConvCache),
              std::move(cnnWindow), std::move(decRetKv),   std::move(decRetScale)} {}

// Can be const because it changes the contents of the buffers, not which arrays are held. Feature
// maps already bound to these arrays therefore stay valid.
void LSEENDState::reset() const {
    for (const auto& array : arrays_) array.fill(0);
}

// Clones each array, so later predictions on the original do not change the copy. Feature
// snapshots depend on this.
LSEENDState LSEENDState::copy() const {
    LSEENDState out;
    for (std::size_t i = 0; i < count; ++i) out.arrays_[i] = arrays_[i].clone();
    return out;
}

// Writes into the arrays that `to` already holds instead of replacing them, so anything bound to
// those arrays sees the new values.
void LSEENDState::copy(const LSEENDState& to) const {
    for (std::size_t i = 0; i < count; ++i) platform::MultiArray::copy(arrays_[i], to.arrays_[i]);
}

LSEENDInput::LSEENDInput(const LSEENDMetadata& m, std::optional<LSEENDState> state)
    : state_(state ? std::move(*state) : LSEENDState(m)),
      next_(m),
      melFeatures_(platform::MultiArray::Shape{1, m.melFrames(), m.nMels}, platform::ArrayDataType::float32),
      decoderMask_(platform::MultiArray::Shape{m.chunkSize}, platform::ArrayDataType::float32),
      outputProbs_(platform::MultiArray::Shape{1, m.chunkSize, m.maxSpeakers}, platform::ArrayDataType::float32) {
    // Comes last because the maps refer to all the arrays built above. The next set needs no
    // starting values: a prediction fills it before it is read as state.
    bind();
}

void LSEENDInput::setState(LSEENDState state) {
    state_ = std::move(state);
    // The new state brings other arrays, and without binding again the model would go on reading
    // and writing the old ones.
    bind();
}

void LSEENDInput::loadInputs(std::span<const float> melFeatures, std::span<const float> decoderMask,
                             std::optional<int> warmup) {
    lseendCopyInto(decoderMask_, decoderMask);
    lseendCopyInto(melFeatures_, melFeatures);
    // Without a given count, each zero in the mask is one warm-up frame: 0, 0, 0, 1, 1 gives 3.
    // predict() drops that many frames from the front, so the zeros have to lead.
    warmupFrames = warmup ? *warmup : static_cast<int>(std::count(decoderMask.begin(), decoderMask.end(), 0.0f));
}

// Side `parity_` reads state_ and writes next_; the other side the reverse, for after the swap.
void LSEENDInput::bind() {
    for (int side = 0; side < 2; ++side) {
        const auto& read = side == parity_ ? state_ : next_;
        const auto& written = side == parity_ ? next_ : state_;
        // Both sides share the feature, mask and probability arrays; only the state arrays differ.
        // Loading a chunk once thus serves whichever side runs next.
        platform::FeatureMap inputs{{"features", melFeatures_}, {"valid_mask", decoderMask_}};
        platform::FeatureMap backings{{"probs", outputProbs_}};
        for (std::size_t i = 0; i < LSEENDState::count; ++i) {
            inputs.emplace(std::string(LSEENDState::names[i]), read.arrays()[i]);
            backings.emplace(std::string(LSEENDState::names[i]) + "_new", written.arrays()[i]);
        }
        features_[side] = platform::DictionaryFeatureProvider(std::move(inputs));
        options_[side].outputBackings = std::move(backings);
    }
}

// Both lines must go together to keep side parity_ reading state_. From parity 0, side 0 read A
// and wrote B; after the swap state_ is B and parity is 1, and side 1 was bound to read B and
// write A. No map is rebuilt and no array is copied.
void LSEENDInput::advance() {
    std::swap(state_, next_);
    parity_ = 1 - parity_;
}

// --- the model -----------------------------------------------------------------------------------

LSEENDModel::LSEENDModel(const std::filesystem::path& modelPath, platform::ComputeUnits computeUnits)
    : LSEENDModel([&] {
          // Done in a lambda called on the spot, so that the loaded model goes straight to the
          // other constructor, which reads its config.
          platform::ModelConfiguration configuration;
          configuration.computeUnits = computeUnits;
          return platform::loadModel(modelPath, configuration);
      }()) {}

LSEENDModel::LSEENDModel(std::shared_ptr<platform::NeuralModel> model) : model_(std::move(model)) {
    const auto& metadata = model_->description().metadata;
    const auto found = metadata.find("config");
    if (found == metadata.end())
        throw LSEENDError(LSEENDError::Kind::initializationFailed, "No `config` found in model metadata");
    // Decode first, then validate. A failure in either leaves the constructor by exception, so a
    // finished model has settings that passed every check. Decoding throws std::invalid_argument,
    // validation an LSEENDError.
    metadata_ = LSEENDMetadata::decode(found->second);
    metadata_.validate();
}

std::filesystem::path LSEENDModel::modelPath(ModelNames::LSEEND::Variant variant, ModelNames::LSEEND::StepSize step,
                                             const std::filesystem::path& cacheDirectory) {
    // Only puts the path together; nothing is created or looked up. loadFromHuggingFace() builds
    // the same path by the same steps, so the two must be changed together.
    const auto repo = ModelNames::LSEEND::repo(variant);
    const auto sub = DuzudAdeve::subPath(repo);
    const auto relative = sub ? *sub + "/" + ModelNames::LSEEND::fileName(variant, step)
                              : ModelNames::LSEEND::fileName(variant, step);
    return cacheDirectory / folderName(repo) / relative;
}

std::shared_ptr<LSEENDModel> LSEENDModel::loadFromHuggingFace(ModelNames::LSEEND::Variant variant,
                                                             ModelNames::LSEEND::StepSize step,
                                                             const std::optional<std::filesystem::path>& cacheDirectory,
                                                             platform::ComputeUnits computeUnits,
                                                             const DownloadProgressHandler& progressHandler) {
    const auto cache = cacheDirectory.value_or(MLModelConfigurationUtils::defaultModelsDirectory());
    std::filesystem::create_directories(cache);
    const auto repo = ModelNames::LSEEND::repo(variant);
    const auto repoFolder = cache / folderName(repo);
    const auto sub = DuzudAdeve::subPath(repo);
    const auto relative = sub ? *sub + "/" + ModelNames::LSEEND::fileName(variant, step)
                              : ModelNames::LSEEND::fileName(variant, step);
    const auto model = repoFolder / relative;
    // Existence at the path is the whole cache test: a model already there is loaded without any
    // download, and the progress handler is then not called.
    if (!std::filesystem::exists(model)) {
        lseendModelLog().info("Models not found in cache at " + model.string() + "; downloading " + relative + "\u2026");
        // The caller's progress handler sees the download too.
        ModelHub::download(repo, relative, repoFolder, DownloadConfig::standard(), progressHandler);
    }
    // Looked up again because a download that returns normally does not prove that the model lies
    // at the path built here.
    if (!std::filesystem::exists(model))
        throw LSEENDError(LSEENDError::Kind::initializationFailed,
                          std::string(platform::PlatformWording::text("HF download completed but mlmodelc missing at ")) +
                              model.string() + ". " +
                              std::string(platform::PlatformWording::text("Expected HF path: ")) +
                              ModelNames::LSEEND::fileName(variant, step));
    return std::make_shared<LSEENDModel>(model, computeUnits);
}

std::vector<float> LSEENDModel::predict(LSEENDInput& input) const {
    // Predictions on one model run one at a time. The lock belongs to the model and not to the
    // input, so one input must not be used from two threads through different models.
    std::lock_guard guard(lock_);

    // features: float32 [1, melFrames, nMels]; valid_mask: float32 [chunkSize]; enc_kv: float32 [encNLayers, 1,
    // nHeads, headDim, headDim]; enc_scale: float32 [encNLayers, 1]; enc_conv_cache: float32 [encNLayers, 1,
    // convKernelSize, nUnits]; cnn_window: float32 [1, nUnits, 2 × convDelay]; dec_kv: float32 [decNLayers,
    // maxNspks, nHeads, headDim, headDim]; dec_scale: float32 [decNLayers, 1]
    // -> probs: float32 [1, chunkSize, maxSpeakers] and the six "<state>_new" of the states' shapes.
    const auto outputs = model_->prediction(input.features(), input.options());
    // The new state lands in the other set (a model that answers in arrays of its own is copied in),
    // and the sets swap: the state advances even when nothing below is returned.
    for (std::size_t i = 0; i < LSEENDState::count; ++i) {
        const auto name = std::string(LSEENDState::names[i]) + "_new";
        const auto found = outputs.features().find(name);
        if (found == outputs.features().end())
            throw LSEENDError(LSEENDError::Kind::inferenceFailed, "Missing model output " + name);
        const auto& target = input.nextState().arrays()[i];
        // Sharing a buffer is not enough, since a view may start elsewhere in it; the copy is
        // skipped only when the data address matches as well.
        if (!found->second.sharesBufferWith(target) || found->second.data() != target.data())
            platform::MultiArray::copy(found->second, target);
    }
    // Reached only once all six states are in place. A missing state output throws before this,
    // leaving the current state as it was, whereas the errors below come after the step. Repeating
    // the call then would advance the state twice unless it is first restored.
    input.advance();

    const std::int64_t speakers = metadata_.maxSpeakers;
    const std::int64_t valid = metadata_.chunkSize - input.warmupFrames;
    // A chunk that is all warm-up is no error: with chunkSize 10, warmupFrames 3 leaves 7 rows,
    // and 10 leaves none and gives an empty result.
    if (valid < 1 || speakers < 1) return {};
    const auto found = outputs.features().find("probs");
    if (found == outputs.features().end())
        throw LSEENDError(LSEENDError::Kind::inferenceFailed, "Missing model output probs");
    const auto& probs = found->second;
    const auto& strides = probs.strides();
    // Rows are copied below as unbroken runs of floats, which is right only if neighbouring
    // speakers are neighbours in memory.
    if (strides.empty() || strides.back() != 1) {
        std::string list = "[";
        for (std::size_t i = 0; i < strides.size(); ++i) list += (i ? ", " : "") + std::to_string(strides[i]);
        throw LSEENDError(LSEENDError::Kind::inferenceFailed,
                          std::string(platform::PlatformWording::text(
                              "Probs innermost stride must be 1. CoreML model produced strides: ")) +
                              list + "].");
    }
    // Type and rank are checked before the data is read as float and strides[1] is used. More
    // frames or speakers than needed are accepted, and the surplus is left out.
    const auto& shape = probs.shape();
    if (probs.dataType() != platform::ArrayDataType::float32 || shape.size() != 3 ||
        shape[1] < input.warmupFrames + valid || shape[2] < speakers)
        throw LSEENDError(LSEENDError::Kind::inferenceFailed,
                          "probs has shape " + platform::describeShape(shape) + ", expected [1, " +
                              std::to_string(metadata_.chunkSize) + ", " + std::to_string(speakers) + "]");
    // Rows may be padded, so the source steps by the stride and the result by the speaker count.
    // With 10 speakers, stride 16 and 3 warm-up frames, row 0 is read from 48 and written to 0,
    // and row 1 is read from 64 and written to 10.
    const std::int64_t rowStride = strides[1];
    const float* base = probs.dataPointer<float>();
    std::vector<float> result(static_cast<std::size_t>(valid * speakers));
    for (std::int64_t t = 0; t < valid; ++t)
        std::memcpy(result.data() + t * speakers, base + (input.warmupFrames + t) * rowStride,
                    static_cast<std::size_t>(speakers) * sizeof(float));
    // Frame by frame, with maxSpeakers values for each; the caller gets the number of valid frames
    // by dividing the size by that.
    return result;
}

}  // namespace DuzudAdeve
