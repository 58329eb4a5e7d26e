/*
 * Prepares one PocketTTS language pack for synthesis and voice cloning and hands its parts out
 * under a mutex. A load obtains the language root, builds either the step or the state pipeline,
 * adds the constants and publishes the result in one assignment, from which the accessors and the
 * synthesis functions at the end copy. Voices, the Mimi encoder and the speaker projection are
 * obtained on demand by separate calls and then kept. Voices and the projection need the language
 * root that a load records, and cloning needs the encoder loaded beforehand. Downloads and model
 * loading run with the mutex released.
 */
#include "DuzudAdeve/src/TTS/PocketTTS/PocketTtsModelStore.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "DuzudAdeve/ModelHub/ModelNames+Synthesizers.h"
#include "DuzudAdeve/TTS/PocketTTS/PocketTTSError.h"
#include "DuzudAdeve/src/TTS/PocketTTS/PocketTtsResourceDownloader.h"
#include "DuzudAdeve/src/TTS/PocketTTS/PocketTtsSessionInternals.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/PlatformWording.h"

namespace fs = std::filesystem;

namespace DuzudAdeve {
namespace {

namespace Names = ModelNames::PocketTTS;

// Measured on the steady clock, so a change of the system time can't distort it; 1.234 s elapsed
// becomes "1.23".
std::string seconds(std::chrono::steady_clock::time_point start) {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", elapsed.count());
    return text;
}

// Turns an absent part into a modelNotFound error with the caller's message. For an optional this
// overload is the more specialised one and wins over the next, so the contained value comes back
// and not the optional. The result refers into the argument: the accessors return by value, which
// makes their copy before the lock guard lets go.
template <class T>
const T& required(const std::optional<T>& value, const char* message) {
    if (!value) throw PocketTTSError::modelNotFound(message);
    return *value;
}

// The same check for the shared pointers: null throws, and a set pointer is returned as it is, so
// the accessor's copy shares ownership of the model.
template <class T>
const T& required(const T& value, const char* message) {
    if (!value) throw PocketTTSError::modelNotFound(message);
    return value;
}

}  // namespace

// An empty `loader` selects platform::loadModel and an empty `ensureModels` the downloader, so
// production code can leave both out. Nothing is read or fetched until a load is asked for.
PocketTtsModelStore::PocketTtsModelStore(PocketTtsLanguage language, std::optional<fs::path> directory,
                                         PocketTtsPrecision precision, PocketTtsModelPlacement placement,
                                         PocketTtsComputeUnits computeUnits, EnsureModels ensureModels,
                                         AppLogger logger, ModelLoader loader)
    : language(language),
      precision(precision),
      placement(placement),
      computeUnits(computeUnits),
      directory_(std::move(directory)),
      ensureModels_(std::move(ensureModels)),
      logger_(std::move(logger)),
      loader_(loader ? std::move(loader) : ModelLoader(platform::loadModel)) {
    // The default captures `this`, which holds because the mutex member makes the store neither
    // copyable nor movable. It reads directory_ rather than the parameter, which has been moved
    // from by now.
    if (!ensureModels_) {
        ensureModels_ = [this](const DownloadProgressHandler& progress, std::stop_token stop) {
            return PocketTtsResourceDownloader::ensureModels(this->language, directory_, this->precision,
                                                             this->placement, progress, stop);
        };
    }
}

// Runs the whole load once; after a success further calls return at the first check. A throw at a
// later step leaves loaded_ and isLoaded_ untouched, so the next call starts again from
// ensureModels_.
void PocketTtsModelStore::loadIfNeeded(const DownloadProgressHandler& progress, std::stop_token stop) {
    if (isLoaded()) return;
    const auto root = ensureModels_(progress, stop);
    {
        // The root is recorded before the models load, so voiceData, repoDir and
        // isMimiEncoderAvailable can work with the files on disk even if a later step throws.
        std::lock_guard lock(mutex_);
        languageRoot_ = root;
    }
    const bool fp16 = precision == PocketTtsPrecision::fp16;
    logger_.info(std::string(platform::PlatformWording::text("Loading PocketTTS CoreML models (language=")) +
                 std::string(rawValue(language)) + ", precision=" + (fp16 ? "fp16" : "int8") + ")...");
    // Only aneState takes the state pipeline; the other placements share the step pipeline, which
    // tells ane apart itself.
    auto models = placement == PocketTtsModelPlacement::aneState ? loadStatePipeline(root) : loadStepPipeline(root);
    models.constants = std::make_shared<const PocketTtsConstantsBundle>(PocketTtsConstantsLoader::load(root));
    logger_.info("PocketTTS constants loaded");
    models.languageRoot = root;
    // Models and flag change under one lock, so a reader that sees isLoaded() true also finds the
    // complete set. The mutex isn't recursive: nothing called while it is held may use an accessor
    // that locks.
    std::lock_guard lock(mutex_);
    loaded_ = std::move(models);
    isLoaded_ = true;
}

// Loads conditioner, flow LM, flow decoder and Mimi decoder into a local value and finds the names
// of their inputs and outputs. The members stay unchanged, so a throw halfway drops what was
// loaded so far.
PocketTtsSynthesizer::GenerationModels PocketTtsModelStore::loadStepPipeline(const fs::path& root) {
    const bool ane = placement == PocketTtsModelPlacement::ane;
    const auto units = computeUnits.resolved(placement);
    const std::string condFile(ane ? Names::condPrefillAneFile : Names::condPrefillFile);
    // Precision chooses the flow LM file only outside the ane placement, which has a single file
    // of its own.
    const std::string flowFile(ane ? Names::flowlmStepAneFile : Names::flowlmStepFile(precision));
    const auto start = std::chrono::steady_clock::now();
    // Each model gets a fresh configuration, so the compute units of one can't carry over to the
    // next. The result is held as const because the models are shared by the runs that copy the
    // loaded set.
    const auto load = [&](const std::string& file, platform::ComputeUnits computeUnit) {
        platform::ModelConfiguration configuration;
        configuration.computeUnits = computeUnit;
        auto model = loader_(root / file, configuration);
        logger_.info("Loaded " + file + " (computeUnits=" + pocketTtsLabel(computeUnit) + ")");
        return std::shared_ptr<const platform::NeuralModel>(std::move(model));
    };
    PocketTtsSynthesizer::GenerationModels models;
    models.condStep = load(condFile, units.conditioner);
    models.flowlmStep = load(flowFile, units.flowLM);
    models.flowDecoder = load(std::string(Names::flowDecoderFusedFile), units.flowDecoder);
    models.mimiDecoder = load(std::string(Names::mimiDecoderFile), units.mimiDecoder);
    // Prefill and step are the same model here, shared through one pointer and not loaded twice;
    // the keys are copied to match further down. This is why hasCondPrefill() is true after a step
    // load and false after a state load.
    models.condPrefill = models.condStep;
    const auto layers = transformerLayers(language);
    using Kind = PocketTtsLayerKeys::ModelKind;
    // The ane keys follow from the layer count and the kind alone. Otherwise they are read from
    // the loaded model's description, so the models must be loaded before this point.
    if (ane) {
        models.condLayerKeys = PocketTtsLayerKeys::aneKeys(layers, Kind::conditioner);
        models.flowlmLayerKeys = PocketTtsLayerKeys::aneKeys(layers, Kind::flowLM);
    } else {
        models.condLayerKeys =
            PocketTtsLayerKeys::discover(models.condStep->description(), Kind::conditioner, layers, "cond_prefill");
        models.flowlmLayerKeys =
            PocketTtsLayerKeys::discover(models.flowlmStep->description(), Kind::flowLM, layers, "flowlm_step");
    }
    models.condPrefillLayerKeys = models.condLayerKeys;
    models.mimiKeys = PocketTtsMimiKeys::discover(models.mimiDecoder->description());
    logger_.info("All PocketTTS models loaded in " + seconds(start) + "s");
    return models;
}

// Fills only the state functions, the Mimi decoder and its keys. The step members stay unset, so
// condStep(), flowlmStep() and flowDecoder() throw modelNotFound under this placement, just as
// stateModels() does after a step load.
PocketTtsSynthesizer::GenerationModels PocketTtsModelStore::loadStatePipeline(const fs::path& root) {
    const auto start = std::chrono::steady_clock::now();
    platform::ModelConfiguration configuration;
    configuration.computeUnits = computeUnits.flowLM.value_or(platform::ComputeUnits::cpuAndNeuralEngine);
    const std::string stateFile(Names::pocketStateFile);
    PocketTtsSynthesizer::GenerationModels models;
    PocketTtsStateModels state;
    // One bundle is loaded twice, each time with another function selected. The configuration is
    // reused, so both functions run on the same compute units and the name must be set before each
    // call.
    configuration.functionName = "prefill";
    state.prefill = loader_(root / stateFile, configuration);
    configuration.functionName = "generate";
    state.generate = loader_(root / stateFile, configuration);
    models.stateModels = std::move(state);
    logger_.info("Loaded " + stateFile + " (functions: prefill, generate; computeUnits=" +
                 pocketTtsLabel(configuration.computeUnits) + ")");
    // A separate configuration keeps the function name "generate" away from the Mimi decoder. Its
    // default is the CPU alone, whereas the state functions default to CPU and Neural Engine.
    platform::ModelConfiguration mimi;
    mimi.computeUnits = computeUnits.mimiDecoder.value_or(platform::ComputeUnits::cpuOnly);
    const std::string mimiFile(Names::mimiDecoderFile);
    models.mimiDecoder = loader_(root / mimiFile, mimi);
    models.mimiKeys = PocketTtsMimiKeys::discover(models.mimiDecoder->description());
    logger_.info("Loaded " + mimiFile + " (computeUnits=" + pocketTtsLabel(mimi.computeUnits) + ")");
    logger_.info("PocketTTS state-pipeline models loaded in " + seconds(start) + "s");
    return models;
}

bool PocketTtsModelStore::isLoaded() const {
    std::lock_guard lock(mutex_);
    return isLoaded_;
}

PocketTtsStateModels PocketTtsModelStore::stateModels() const {
    std::lock_guard lock(mutex_);
    return required(loaded_.stateModels, "PocketTTS state models not loaded");
}

// Returns a copy whose shared pointers keep the models alive for the run that holds it. Before a
// load completes it is an empty value and not an error, unlike the accessors for single parts.
PocketTtsSynthesizer::GenerationModels PocketTtsModelStore::generationModels() const {
    std::lock_guard lock(mutex_);
    return loaded_;
}

// The cache key is the name exactly as given, while the downloader strips characters for the file
// name: "alba" and "al-ba" lead to the same file but take two cache entries.
PocketTtsVoiceData PocketTtsModelStore::voiceData(const std::string& voice) {
    fs::path root;
    {
        std::lock_guard lock(mutex_);
        if (const auto cached = voiceCache_.find(voice); cached != voiceCache_.end()) return cached->second;
        // A cached voice needs no root; a new one does, so loadIfNeeded must have got past
        // ensureModels_ first.
        if (!languageRoot_) throw PocketTTSError::modelNotFound("PocketTTS repository not loaded");
        root = *languageRoot_;
    }
    // Fetching and parsing happen unlocked, so other accessors don't wait for the network. Another
    // call may have stored the same voice meanwhile, in which case insert_or_assign replaces it.
    auto data = PocketTtsResourceDownloader::ensureVoice(voice, language, root);
    std::lock_guard lock(mutex_);
    voiceCache_.insert_or_assign(voice, data);
    return data;
}

// Looks only at the disk, without downloading or loading, and is false until a language root is
// known.
bool PocketTtsModelStore::isMimiEncoderAvailable() const {
    std::lock_guard lock(mutex_);
    if (!languageRoot_) return false;
    if (fs::exists(*languageRoot_ / Names::mimiEncoderV3File)) return true;
    // The shared encoder lies at the repository root, taken to be two levels above the language
    // root: R/a/b leads to R. A root supplied through ensureModels_ must have that depth as well.
    return fs::exists(languageRoot_->parent_path().parent_path() / Names::mimiEncoderFile);
}

// Uses directory_ and not the language root, so it doesn't depend on loadIfNeeded. Errors from the
// shared encoder's download or from loading either bundle reach the caller and leave mimiEncoder_
// unset, so a later call tries again.
void PocketTtsModelStore::loadMimiEncoderIfNeeded(std::stop_token stop) {
    {
        std::lock_guard lock(mutex_);
        if (mimiEncoder_) return;
    }
    platform::ModelConfiguration configuration;
    configuration.computeUnits = computeUnits.mimiEncoder.value_or(platform::ComputeUnits::cpuAndGPU);
    const auto load = [&](const fs::path& bundle, bool packLocal) {
        const auto start = std::chrono::steady_clock::now();
        std::shared_ptr<const platform::NeuralModel> model = platform::loadModel(bundle, configuration);
        logger_.info("Mimi encoder loaded in " + seconds(start) + "s");
        // Encoder and flag are set under one lock since they belong together: the flag decides
        // whether cloneVoice applies a speaker projection to this encoder's output.
        std::lock_guard lock(mutex_);
        mimiEncoder_ = std::move(model);
        mimiEncoderIsPackLocal_ = packLocal;
    };
    if (language != PocketTtsLanguage::english) {
        // An empty result means the pack's encoder couldn't be had, and the shared one below takes
        // over; a cancellation arrives as an exception and doesn't fall through.
        if (const auto bundle = PocketTtsResourceDownloader::ensurePackMimiEncoder(language, directory_, stop)) {
            logger_.info("Loading pack-local Mimi encoder (" + std::string(rawValue(language)) + ")...");
            load(*bundle, true);
            return;
        }
    }
    const auto bundle = PocketTtsResourceDownloader::ensureMimiEncoder(directory_);
    logger_.info("Loading Mimi encoder for voice cloning...");
    load(bundle, false);
}

std::shared_ptr<const platform::NeuralModel> PocketTtsModelStore::mimiEncoder() const {
    std::lock_guard lock(mutex_);
    return required(mimiEncoder_, "Mimi encoder not loaded. Call loadMimiEncoderIfNeeded() first.");
}

bool PocketTtsModelStore::mimiEncoderIsPackLocal() const {
    std::lock_guard lock(mutex_);
    return mimiEncoderIsPackLocal_;
}

// The encoder is asked for first, so a missing loadMimiEncoderIfNeeded() call throws before the
// projection files are touched. A shared encoder still proceeds without a projection when none is
// available.
PocketTtsVoiceData PocketTtsModelStore::cloneVoice(const fs::path& recording) {
    const auto encoder = mimiEncoder();
    const auto projection = mimiEncoderIsPackLocal() ? std::nullopt : loadSpeakerProjection();
    return PocketTtsVoiceCloner::cloneVoice(recording, *encoder, projection);
}

PocketTtsVoiceData PocketTtsModelStore::cloneVoice(std::span<const float> samples) {
    const auto encoder = mimiEncoder();
    const auto projection = mimiEncoderIsPackLocal() ? std::nullopt : loadSpeakerProjection();
    return PocketTtsVoiceCloner::cloneVoice(samples, *encoder, projection);
}

// Reads two float files and keeps them only as a pair. Failure isn't remembered, so files that
// turn up later are picked up by the next call.
std::optional<PocketTtsSpeakerProjection> PocketTtsModelStore::loadSpeakerProjection() {
    std::optional<fs::path> root;
    {
        std::lock_guard lock(mutex_);
        if (speakerProjection_) return speakerProjection_;
        root = languageRoot_;
    }
    if (!root) return std::nullopt;
    constexpr std::size_t count = 32768;
    const auto floatBin = [&](const fs::path& file) -> std::optional<std::vector<float>> {
        const auto bytes = platform::readFileContents(file);
        if (!bytes) return std::nullopt;
        // With four-byte floats the file must hold exactly 32768 * 4 = 131072 bytes. The check
        // also bounds the memcpy below, which copies as many bytes as were read into a vector of
        // that size.
        if (bytes->size() != count * sizeof(float)) {
            logger_.warning("PocketTTS projection file " + file.filename().string() + " has " +
                            std::to_string(bytes->size()) + " bytes, expected " + std::to_string(count * sizeof(float)) +
                            "; ignoring.");
            return std::nullopt;
        }
        std::vector<float> values(count);
        std::memcpy(values.data(), bytes->data(), bytes->size());
        return values;
    };
    auto pinv = floatBin(root->parent_path().parent_path() / Names::encoderRecoverPinvFile);
    std::optional<std::vector<float>> proj;
    if (pinv) proj = floatBin(*root / Names::constantsBinDir / Names::speakerProjWeightFile);
    if (pinv && proj) {
        std::lock_guard lock(mutex_);
        speakerProjection_ = PocketTtsSpeakerProjection{std::move(*pinv), std::move(*proj)};
        return speakerProjection_;
    }
    const std::string raw(rawValue(language));
    // English gives up quietly, whereas the other languages log what is missing. The check comes
    // after the read, so an English pack that has both files still gets its projection.
    if (language == PocketTtsLanguage::english) return std::nullopt;
    if (transformerLayers(language) == 6) {
        logger_.warning("PocketTTS live voice cloning for the " + raw +
                        " (6-layer) pack requires the pack-local mimi_encoderv3.mlmodelc, which is unavailable \u2014 "
                        "the shared-encoder fallback produces garbled/truncated output for this pack. Retry once the "
                        "encoder can be downloaded, or use the 24-layer variant (" +
                        raw + "_24l) (#793).");
    } else {
        logger_.warning("PocketTTS speaker projection assets missing for " + raw +
                        " (need encoder_recover_pinv.bin at repo root and speaker_proj_weight.bin in constants_bin). "
                        "Live voice cloning will not place the voice correctly until they are available (#793).");
    }
    return std::nullopt;
}

std::shared_ptr<const platform::NeuralModel> PocketTtsModelStore::condStep() const {
    std::lock_guard lock(mutex_);
    return required(loaded_.condStep, "PocketTTS cond_step model not loaded");
}
std::shared_ptr<const platform::NeuralModel> PocketTtsModelStore::condPrefill() const {
    std::lock_guard lock(mutex_);
    return required(loaded_.condPrefill, "PocketTTS cond_prefill model not loaded");
}
bool PocketTtsModelStore::hasCondPrefill() const {
    std::lock_guard lock(mutex_);
    return loaded_.condPrefill != nullptr;
}
std::optional<PocketTtsLayerKeys> PocketTtsModelStore::condPrefillStepLayerKeys() const {
    std::lock_guard lock(mutex_);
    return loaded_.condPrefillLayerKeys;
}
std::shared_ptr<const platform::NeuralModel> PocketTtsModelStore::flowlmStep() const {
    std::lock_guard lock(mutex_);
    return required(loaded_.flowlmStep, "PocketTTS flowlm_step model not loaded");
}
std::shared_ptr<const platform::NeuralModel> PocketTtsModelStore::flowDecoder() const {
    std::lock_guard lock(mutex_);
    return required(loaded_.flowDecoder, "PocketTTS flow_decoder model not loaded");
}
std::shared_ptr<const platform::NeuralModel> PocketTtsModelStore::mimiDecoder() const {
    std::lock_guard lock(mutex_);
    return required(loaded_.mimiDecoder, "PocketTTS mimi_decoder model not loaded");
}
std::shared_ptr<const PocketTtsConstantsBundle> PocketTtsModelStore::constants() const {
    std::lock_guard lock(mutex_);
    return required(loaded_.constants, "PocketTTS constants not loaded");
}
PocketTtsLayerKeys PocketTtsModelStore::condStepLayerKeys() const {
    std::lock_guard lock(mutex_);
    return required(loaded_.condLayerKeys, "PocketTTS cond_step layer keys not discovered");
}
PocketTtsLayerKeys PocketTtsModelStore::flowLMStepLayerKeys() const {
    std::lock_guard lock(mutex_);
    return required(loaded_.flowlmLayerKeys, "PocketTTS flowlm_step layer keys not discovered");
}
PocketTtsMimiKeys PocketTtsModelStore::mimiDecoderKeys() const {
    std::lock_guard lock(mutex_);
    return required(loaded_.mimiKeys, "PocketTTS mimi_decoder keys not discovered");
}
fs::path PocketTtsModelStore::repoDir() const {
    std::lock_guard lock(mutex_);
    return required(languageRoot_, "PocketTTS repository not loaded");
}

namespace PocketTtsSynthesizer {
namespace {

// Rejects an empty context with an error. The reference stays valid only as long as the context
// holds the store.
PocketTtsModelStore& storeOf(const PocketTtsModelStoreContext& context) {
    if (!context.modelStore) throw PocketTTSError::processingFailed("PocketTtsSynthesizer requires a model store context.");
    return *context.modelStore;
}

}  // namespace

// The voice is resolved first, which may download it and throws if the store has no language root.
// It is looked up under the store's own language, while `language` goes on to the synthesis, so
// the two must name the same pack.
FrameStream synthesizeStreaming(const PocketTtsModelStoreContext& context, std::string_view text,
                                std::string_view voice, float temperature, std::optional<std::uint64_t> seed,
                                std::int64_t maxTokensPerChunk, PocketTtsLanguage language) {
    auto& store = storeOf(context);
    const auto voiceData = store.voiceData(std::string(voice));
    const auto models = store.generationModels();
    return synthesizeStreaming(&models, text, voiceData, temperature, seed, maxTokensPerChunk, language);
}

// Takes voice data instead of a name, so a cloned voice can be used without going through the
// store's cache.
std::shared_ptr<PocketTtsSession> makeSession(const PocketTtsModelStoreContext& context,
                                              const PocketTtsVoiceData& voiceData, float temperature,
                                              std::optional<std::uint64_t> seed, PocketTtsLanguage language) {
    const auto models = storeOf(context).generationModels();
    return makeSession(&models, voiceData, temperature, seed, language);
}

// The blocking counterpart of synthesizeStreaming, with the same voice lookup. The local copy of
// the models outlives the call it is passed to.
SynthesisResult synthesize(const PocketTtsModelStoreContext& context, std::string_view text, std::string_view voice,
                           float temperature, std::optional<std::uint64_t> seed, bool deEss,
                           std::int64_t maxTokensPerChunk, PocketTtsLanguage language, std::stop_token stop) {
    auto& store = storeOf(context);
    const auto voiceData = store.voiceData(std::string(voice));
    const auto models = store.generationModels();
    return synthesize(&models, text, voiceData, temperature, seed, deEss, maxTokensPerChunk, language, stop);
}

}  // namespace PocketTtsSynthesizer
}  // namespace DuzudAdeve
