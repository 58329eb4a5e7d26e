// Loading a multilingual variant folder (packages compiled once beside themselves, per-model compute
// units, prediction options with backed outputs, step tensors, warm-up) and fetching a variant.
#include <cctype>
#include <cstdlib>
#include <limits>

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ModelHub/CacheFolderLock.h"
#include "DuzudAdeve/ModelHub/DownloadConfig.h"
#include "DuzudAdeve/ModelHub/MLModelConfigurationUtils.h"
#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/Shared/TextValue.h"
#include "DuzudAdeve/src/ASR/NemotronMultilingual/StreamingNemotronMultilingualAsrManagerInternals.h"
#include "DuzudAdeve/src/Shared/FileBytes.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/JsonLibrary.h"
#include "platform/foundation/PlatformWording.h"

namespace DuzudAdeve {

namespace {

namespace fs = std::filesystem;
using MultilingualInternals = StreamingNemotronMultilingualAsrManagerInternals;
using MultilingualImpl = StreamingNemotronMultilingualAsrManagerInternals::Impl;
using platform::ArrayDataType;
using platform::MultiArray;


// With the error_code overload an unreadable path counts as absent instead of throwing.
bool multilingualExists(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
}

std::string multilingualUpper(std::string text) {
    // The cast to unsigned char is required: toupper is undefined for negative values, which bytes
    // above 127 become where char is signed.
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string multilingualLower(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Builds the input set that the fused step models share during warm-up. It dereferences hState and
// cState, so the caller must have checked that both exist.
platform::DictionaryFeatureProvider multilingualZeroDecoderInputs(const MultilingualImpl& impl, const MultiArray& token, const MultiArray& length,
                                                      const MultiArray& encoder) {
    return platform::DictionaryFeatureProvider(
        {{"token", token}, {"token_length", length}, {"h_in", *impl.hState}, {"c_in", *impl.cState}, {"encoder", encoder}});
}

// A load-time check that a model's declared widths fit the step tensors, which copy at most what they
// hold: a wider model would read values the recogniser never wrote.
void multilingualCheckDeclaredWidth(const platform::NeuralModel* model, const char* modelName, bool isInput, const char* tensor,
                        std::size_t axis, std::int64_t expected) {
    // Optional models may be null here and simply pass, which lets loadFolder check its list
    // without testing for presence first.
    if (!model) return;
    const auto& description = model->description();
    const auto* declared = isInput ? description.input(tensor) : description.output(tensor);
    // A tensor the model does not declare, a shape with too few axes, or a dimension below 1 gives
    // nothing to compare, so it passes. With 1024 expected on axis 1, a declared [1, 512, 1]
    // throws and a declared [1, -1, 1] does not.
    if (!declared || declared->shape.size() <= axis || declared->shape[axis] < 1) return;
    if (declared->shape[axis] != expected) {
        throw ASRError::processingFailed(std::string(modelName) + ": " + tensor + " is " +
                                         std::to_string(declared->shape[axis]) + " wide, the step tensors hold " +
                                         std::to_string(expected));
    }
}

}  // namespace

// Lets an environment variable choose the compute units of one model. An unset variable or an
// unknown value returns base unchanged. Case does not matter: "cpu_and_ne" is raised to
// CPU_AND_NE, matches the last row and is logged as number 3.
platform::ModelConfiguration StreamingNemotronMultilingualAsrManagerInternals::computeUnitOverride(
    const char* name, const platform::ModelConfiguration& base, const AppLogger& logger) {
    const char* raw = std::getenv(name);
    if (!raw) return base;
    const std::string value = multilingualUpper(raw);
    struct Choice {
        const char* value;
        platform::ComputeUnits units;
        // Used in the log line alone; the configuration takes its value from units.
        int number;
    };
    static constexpr Choice choices[] = {{"CPU", platform::ComputeUnits::cpuOnly, 0},
                                         {"CPU_ONLY", platform::ComputeUnits::cpuOnly, 0},
                                         {"CPU_AND_GPU", platform::ComputeUnits::cpuAndGPU, 1},
                                         {"ALL", platform::ComputeUnits::all, 2},
                                         {"CPU_AND_NE", platform::ComputeUnits::cpuAndNeuralEngine, 3}};
    for (const auto& choice : choices) {
        if (value != choice.value) continue;
        // Starts from a fresh configuration, so a recognised value replaces base as a whole; no
        // other setting of base is carried over.
        platform::ModelConfiguration configuration;
        configuration.computeUnits = choice.units;
        logger.info(std::string(name) + "=" + value + " \u2192 compute units " + std::to_string(choice.number) +
                    " (run on the CPU)");
        return configuration;
    }
    // A mistyped value is reported but does not stop the model from loading.
    logger.warning("Unknown value for " + std::string(name) + ": " + value + "; ignoring");
    return base;
}

// Allocates one array per fixed-shape output so that predictions can write into the same memory
// again. Returns nullopt for a null model or when no output could be backed, which also lets
// prepareStream clear the options of a slot that holds no model.
std::optional<platform::PredictionOptions> StreamingNemotronMultilingualAsrManagerInternals::makePredictionOptions(
    const platform::NeuralModel* model) {
    if (!model) return std::nullopt;
    // State that leaves one step and enters the next gets no backing. With a single reused array,
    // a prediction could be writing its output into the very memory it is reading as input.
    static const std::set<std::string, std::less<>> loopback{"h_out",          "c_out",         "cache_channel_out",
                                                              "cache_time_out", "cache_len_out", "mel_cache_out"};
    platform::PredictionOptions options;
    for (const auto& output : model->description().outputs) {
        if (loopback.contains(output.name) || output.shape.empty()) continue;
        // A dimension below 1 is not a fixed size, so no array can be allocated in advance; an
        // output shaped [1, -1, 1024] is skipped.
        if (std::any_of(output.shape.begin(), output.shape.end(), [](std::int64_t d) { return d < 1; })) continue;
        try {
            options.outputBackings.emplace(output.name, MultiArray(output.shape, output.dataType));
        } catch (const std::exception&) {
            // An output whose array cannot be made is simply not backed.
        }
    }
    if (options.outputBackings.empty()) return std::nullopt;
    return options;
}

// Loads the compiled bundle if there is one, otherwise compiles the package and keeps the result
// beside it for the next load. Throws when neither form exists or when compiling fails; failing to
// store the compiled copy is not an error and merely leads to a load from the temporary path.
std::shared_ptr<platform::NeuralModel> StreamingNemotronMultilingualAsrManagerInternals::loadModelBundle(
    MultilingualImpl& impl, const fs::path& folder, const std::string& compiled, const std::string& uncompiled,
    const platform::ModelConfiguration& configuration) {
    if (multilingualExists(folder / compiled)) return impl.loader(folder / compiled, configuration);
    if (!multilingualExists(folder / uncompiled)) {
        throw ASRError::processingFailed("Could not find " + compiled + " or " + uncompiled + " in " + folder.string());
    }
    // For "encoder.mlmodelc" the stem is "encoder", which leads back to folder/encoder.mlmodelc.
    // That is the path tested first above, so the next load skips compiling.
    const fs::path cache = folder / (fs::path(compiled).stem().string() + ".mlmodelc");
    fs::path built;
    std::error_code error;
    {
        // Compile and move under the folder's lock: two loads of one folder (in this process or another)
        // must not remove each other's result between the test and the move.
        CacheFolderLock lock(folder, *DownloadConfig::standard().timers);
        // Tested again under the lock, since another load may have finished compiling while this
        // one waited. In that case built stays empty and the cached copy is used.
        if (!multilingualExists(cache)) {
            impl.logger.info("Compiling " + uncompiled + " to .mlmodelc (first run only)...");
            built = platform::compileModel(folder / uncompiled);
            if (multilingualExists(cache)) fs::remove_all(cache, error);
            // The error_code form keeps a failed move, for instance into a read-only folder, from
            // throwing; the error is read after the lock is released.
            if (!error) fs::rename(built, cache, error);
        }
    }
    if (!error) {
        std::error_code ignored;
        // After the move the folder that held the compiled model is left over and is removed. An
        // empty built means nothing was compiled here, so there is nothing to delete.
        if (!built.empty()) fs::remove_all(built.parent_path(), ignored);
        return impl.loader(cache, configuration);
    }
    // The compiled copy that could not be cached is loaded once and not kept, whatever the outcome.
    impl.logger.warning("Could not cache compiled model next to .mlpackage (" + error.message() + "); using temp path.");
    const platform::folders::RemovedOnExit copy{built.parent_path()};
    return impl.loader(built, configuration);
}

void StreamingNemotronMultilingualAsrManager::loadModels(const fs::path& folder) {
    // Held for the whole load, so setCustomVocabulary and loadFromShared, which take the same
    // lock, wait until the set is complete.
    std::lock_guard operation(impl_->operation);
    MultilingualInternals::loadFolder(*impl_, folder);
}

// The order matters. The configuration comes first because it sizes the extractors and step
// tensors; the models follow, then their width checks and the tokenizer; prepareStream needs both
// configuration and models, and the bias rebuild and the warm-up come last because they read what
// the earlier steps set.
void StreamingNemotronMultilingualAsrManagerInternals::loadFolder(MultilingualImpl& impl, const fs::path& folder) {
    impl.logger.info(std::string(platform::PlatformWording::text("Loading Nemotron multilingual CoreML models from ")) +
                     folder.string() + "...");
    // Remembered beyond this call: loadLogitsStepDecoderForVocabulary looks here for decoder_joint
    // when terms are set later.
    impl.modelDirectory = folder;
    const fs::path metadata = folder / "metadata.json";
    if (!multilingualExists(metadata)) {
        throw ASRError::processingFailed("metadata.json not found at " + metadata.string() +
                                         ". The multilingual variant requires it for prompt_dictionary and "
                                         "lang_tag_token_ids.");
    }
    auto config = NemotronMultilingualStreamingConfig::fromFile(metadata);
    // Validated while still a local, so a bad metadata.json throws before it replaces the
    // configuration in use.
    config.validate();
    {
        // The operation lock is already held, but readers such as biasFlipLine take just the state
        // lock, so writing config needs it as well.
        std::lock_guard state(impl.state);
        impl.config = config;
    }
    // Decoding starts with the blank as the previous token. The token tensors are int32, hence the
    // cast.
    impl.lastToken = static_cast<std::int32_t>(config.blankIdx);
    impl.currentPromptId = static_cast<std::int32_t>(config.defaultPromptId);
    impl.logger.info("Loaded multilingual config: " + std::to_string(config.chunkMs) + "ms chunks, vocab=" +
                     std::to_string(config.vocabSize) + ", " + std::to_string(config.numPrompts) +
                     " prompts, default=" + std::to_string(config.defaultPromptId));
    // Both extractors are rebuilt, since the number of mel features comes from this folder's
    // configuration and may differ from the last one.
    impl.melExtractor.emplace(static_cast<int>(config.melFeatures));
    impl.prefetchMelExtractor.emplace(static_cast<int>(config.melFeatures));

    const auto load = [&](const std::string& name, const char* variable) {
        // A null variable name means the model has no override and takes the recogniser's own
        // configuration.
        const auto configuration =
            variable ? computeUnitOverride(variable, impl.mlConfiguration, impl.logger) : impl.mlConfiguration;
        return loadModelBundle(impl, folder, name + ".mlmodelc", name + ".mlpackage", configuration);
    };
    // Asked before loading an optional model, because loadModelBundle throws when neither form is
    // there.
    const auto present = [&](const std::string& name) {
        return multilingualExists(folder / (name + ".mlmodelc")) || multilingualExists(folder / (name + ".mlpackage"));
    };
    auto& models = impl.models;
    // Loaded without asking present() first: a folder without an encoder is unusable, so the throw
    // from loadModelBundle is wanted here.
    models.encoder = load("encoder", "DUZUDADEVE_ENCODER_CU");
    if (present("decoder")) models.decoder = load("decoder", "DUZUDADEVE_DECODER_CU");
    if (present("joint")) models.joint = load("joint", "DUZUDADEVE_JOINT_CU");
    // The fused step models are tried in order of preference: arg-max, then
    // decoder_joint_noencproj, then decoder_joint. From a folder holding all three this load takes
    // arg-max alone; decoder_joint may still be added by the bias rebuild when there are
    // vocabulary terms and no bare decoder and joint pair.
    if (present("decoder_joint_argmax")) {
        models.decoderJointArgmax = load("decoder_joint_argmax", "DUZUDADEVE_DECODERJOINT_CU");
        impl.logger.info("Loaded decoder_joint_argmax \u2014 using triple-fusion inner-loop path");
    }
    if (!models.decoderJointArgmax && present("decoder_joint_noencproj")) {
        models.decoderJointNoEncProj = load("decoder_joint_noencproj", nullptr);
        impl.logger.info("Loaded decoder_joint_noencproj \u2014 using B3+B1 inner-loop path");
    }
    if (!models.decoderJointArgmax && !models.decoderJointNoEncProj && present("decoder_joint")) {
        models.decoderJoint = load("decoder_joint", nullptr);
        impl.logger.info("Loaded decoder_joint \u2014 using merged inner-loop path");
    }
    if (present("joint_noencproj_batched")) {
        models.jointNoEncProjBatched = load("joint_noencproj_batched", "DUZUDADEVE_JOINT_BATCHED_CU");
        impl.logger.info("Loaded joint_noencproj_batched \u2014 smart speculative-blank path available");
    }
    // Has to follow the load of joint_noencproj_batched and precede both the log line that prints
    // K and the warm-up, which shapes its input by K.
    readBatchedWindow(impl, true);

    const char* smart = std::getenv("DUZUDADEVE_ENABLE_SMART_SPECULATIVE");
    if (!smartSpeculativeEnabled()) {
        impl.logger.info(std::string("Smart-spec: explicitly disabled via DUZUDADEVE_ENABLE_SMART_SPECULATIVE=") + smart);
    } else if (!models.jointNoEncProjBatched) {
        const std::string line = "Smart-spec: assets missing (joint_noencproj_batched.mlpackage); falling back to legacy inner loop";
        // The speculative path is on by default, so its missing model is worth a warning just when
        // the variable was set explicitly; otherwise it is an ordinary state of the folder.
        if (smart) {
            impl.logger.warning(line);
        } else {
            impl.logger.info(line);
        }
    } else {
        impl.logger.info("Smart-spec: enabled (default-on; assets present; K=" + std::to_string(impl.jointNoEncProjBatchedK) + ")");
    }

    // The step tensors copy at most what they hold: refuse a set whose widths do not fit them.
    multilingualCheckDeclaredWidth(models.encoder.get(), "encoder", false, "encoded", 1, config.encoderDim);
    // The width sits on a different axis here: encoded is laid out [1, D, T], so D is axis 1,
    // while encoder_proj is [1, frames, width], so its width is axis 2.
    multilingualCheckDeclaredWidth(models.encoder.get(), "encoder", false, "encoder_proj", 2, multilingualProjectionWidth);
    multilingualCheckDeclaredWidth(models.decoderJointNoEncProj.get(), "decoder_joint_noencproj", true, "encoder_proj", 2, multilingualProjectionWidth);
    // These three take a single encoder frame shaped [1, D, 1], so they share one check. Slots
    // that are null pass through it.
    for (const auto& [model, name] : {std::pair{models.decoderJointArgmax.get(), "decoder_joint_argmax"},
                                      std::pair{models.decoderJoint.get(), "decoder_joint"},
                                      std::pair{models.joint.get(), "joint"}}) {
        multilingualCheckDeclaredWidth(model, name, true, "encoder", 1, config.encoderDim);
    }

    // The file is read and parsed before the state lock is taken, so readers wait for a pointer
    // assignment and not for the disk.
    auto tokenizer = std::make_shared<const NemotronMultilingualTokenizer>(folder / "tokenizer.json", config.langTagTokenIds);
    {
        std::lock_guard state(impl.state);
        impl.tokenizer = std::move(tokenizer);
    }
    // Needs the configuration and the models set above; it resets the stream states and makes the
    // buffers that decoding and the warm-up use.
    prepareStream(impl);
    // The token table may differ from the last folder's.
    rebuildVocabularyBias(impl);
    // Comes after prepareStream because it returns without running anything while the caches or
    // decoder states are missing.
    warmupModels(impl);
    impl.logger.info("Nemotron multilingual models loaded successfully (" + std::to_string(config.chunkMs) + "ms chunks).");
}

// Shared by loadFolder and loadFromShared, and called once impl.config and impl.models hold the
// new set. It resets the stream, makes backed outputs for the models and allocates the tensors
// that carry one step's input. A null model gives nullopt, which drops options left from an
// earlier set.
void StreamingNemotronMultilingualAsrManagerInternals::prepareStream(MultilingualImpl& impl) {
    resetStates(impl);
    const auto& models = impl.models;
    impl.encoderPredictionOptions = makePredictionOptions(models.encoder.get());
    impl.decoderPredictionOptions = makePredictionOptions(models.decoder.get());
    impl.jointPredictionOptions = makePredictionOptions(models.joint.get());
    impl.decoderJointPredictionOptions = makePredictionOptions(models.decoderJoint.get());
    impl.decoderJointArgmaxPredictionOptions = makePredictionOptions(models.decoderJointArgmax.get());
    impl.decoderJointNoEncProjPredictionOptions = makePredictionOptions(models.decoderJointNoEncProj.get());
    impl.jointNoEncProjBatchedPredictionOptions = makePredictionOptions(models.jointNoEncProjBatched.get());
    // One encoder frame, with its features along axis 1, as the fused models and the joint declare
    // their encoder input.
    impl.encoderStepBuf = MultiArray({1, impl.config.encoderDim, 1}, ArrayDataType::float32);
    // The projected frame has its features on the last axis instead, matching the encoder_proj
    // inputs checked on axis 2.
    impl.encoderProjStepBuf = MultiArray({1, 1, multilingualProjectionWidth}, ArrayDataType::float32);
    impl.tokenInputBuf = MultiArray({1, 1}, ArrayDataType::int32);
    // A step feeds a single token, so the length is fixed at 1 when the buffer is made.
    impl.tokenLenBuf = MultiArray::of<std::int32_t>({1}, {1});
}

// Reads the window length K and the projection width from the input the batched joint declares. An
// input of [1, 4, 640] gives K = 4 with speculation allowed; [1, 4, 512] also gives K = 4 but
// turns speculation off. The log flag silences the K line alone, not the width warning.
void StreamingNemotronMultilingualAsrManagerInternals::readBatchedWindow(MultilingualImpl& impl, bool log) {
    // Set back to true first, so a mismatch found in an earlier set does not carry over to this
    // one.
    impl.speculativeAllowed = true;
    if (!impl.models.jointNoEncProjBatched) return;
    const auto* input = impl.models.jointNoEncProjBatched->description().input("encoder_proj");
    // A width of 0 or less is undeclared rather than wrong, so it does not turn speculation off.
    if (input && input->shape.size() >= 3 && input->shape[2] > 0 && input->shape[2] != multilingualProjectionWidth) {
        impl.speculativeAllowed = false;
        impl.logger.warning("joint_noencproj_batched takes encoder_proj " + std::to_string(input->shape[2]) +
                            " wide, the speculative window 640: decoding frame by frame");
    }
    // Read even after a width mismatch, because the warm-up still builds its input from K. If the
    // model declares no length, K keeps the value it had.
    if (input && input->shape.size() >= 2 && input->shape[1] > 0) {
        impl.jointNoEncProjBatchedK = input->shape[1];
        if (log) {
            impl.logger.info("Smart-spec K = " + std::to_string(impl.jointNoEncProjBatchedK) +
                             " (from joint_noencproj_batched encoder_proj input shape)");
        }
    }
}

// Runs the loaded models once on dummy input, so that first-use cost falls here and not on the
// first chunk. Returns the names of the slots it tried; one that threw is listed too, since the
// name is recorded before the run.
std::vector<std::string> StreamingNemotronMultilingualAsrManagerInternals::warmupModels(MultilingualImpl& impl) {
    std::vector<std::string> ran;
    // Everything dereferenced below is checked here, so a recogniser without a prepared stream
    // gets an empty list.
    if (!impl.models.encoder || !impl.cacheChannel || !impl.cacheTime || !impl.cacheLen || !impl.hState || !impl.cState) {
        return ran;
    }
    const auto& config = impl.config;
    const auto& models = impl.models;
    const auto attempt = [&](const char* slot, const platform::NeuralModel& model, const platform::FeatureProvider& input,
                             const platform::PredictionOptions& options) {
        ran.emplace_back(slot);
        try {
            // The result is dropped: the warm-up changes no state.
            (void)MLModelConfigurationUtils::compatPrediction(model, input, options);
        } catch (const std::exception&) {
            // A model that refuses the dummy input costs only its own warm-up.
        }
    };
    {
        const platform::DictionaryFeatureProvider input(
            {{"mel", MultiArray({1, config.melFeatures, config.totalMelFrames}, ArrayDataType::float32)},
             {"mel_length", MultiArray::of<std::int32_t>({1}, {static_cast<std::int32_t>(config.totalMelFrames)})},
             {"cache_channel", *impl.cacheChannel},
             {"cache_time", *impl.cacheTime},
             {"cache_len", *impl.cacheLen},
             {"prompt_id", MultiArray::of<std::int32_t>({1}, {impl.currentPromptId})}});
        // mel: float32 [1, melFeatures, totalMelFrames] zeros; mel_length: int32 [1]; cache_channel,
        // cache_time: float32 [the cache shapes]; cache_len: int32 [1]; prompt_id: int32 [1]
        // -> encoded: float32 [1, D, T] and the caches, all dropped.
        attempt("encoder", *models.encoder, input, {});
    }
    // The blank is the token a fresh stream starts with, so the dummy step has the form of a real
    // first step.
    const auto token = MultiArray::of<std::int32_t>({1, 1}, {static_cast<std::int32_t>(config.blankIdx)});
    const auto length = MultiArray::of<std::int32_t>({1}, {1});
    const MultiArray encoder({1, config.encoderDim, 1}, ArrayDataType::float32);
    // At most one branch runs: arg-max first, then decoder_joint, then the bare pair. With arg-max
    // and the bare pair all loaded, just arg-max is warmed up here.
    if (models.decoderJointArgmax) {
        // token: int32 [1, 1]; token_length: int32 [1]; h_in, c_in: float32 [layers, 1, hidden];
        // encoder: float32 [1, D, 1] zeros -> token_id: int32 [1]; h_out, c_out, dropped.
        attempt("decoderJointArgmax", *models.decoderJointArgmax, multilingualZeroDecoderInputs(impl, token, length, encoder), {});
    } else if (models.decoderJoint) {
        // token: int32 [1, 1]; token_length: int32 [1]; h_in, c_in: float32 [layers, 1, hidden];
        // encoder: float32 [1, D, 1] zeros -> logits: float32 [.., V + 1]; h_out, c_out, dropped.
        attempt("decoderJoint", *models.decoderJoint, multilingualZeroDecoderInputs(impl, token, length, encoder), {});
    } else if (models.decoder && models.joint) {
        const platform::DictionaryFeatureProvider decoderInput(
            {{"token", token}, {"token_length", length}, {"h_in", *impl.hState}, {"c_in", *impl.cState}});
        // token: int32 [1, 1]; token_length: int32 [1]; h_in, c_in: float32 [layers, 1, hidden]
        // -> decoder_out: float32 [1, H, 1]; h_out, c_out, dropped.
        attempt("decoder", *models.decoder, decoderInput, {});
        // The decoder's result was dropped, so the joint gets a zero array of the projection width
        // in its place. It can therefore be tried even if the decoder run threw.
        const platform::DictionaryFeatureProvider jointInput(
            {{"encoder", encoder}, {"decoder", MultiArray({1, multilingualProjectionWidth, 1}, ArrayDataType::float32)}});
        // encoder: float32 [1, D, 1] zeros; decoder: float32 [1, 640, 1] zeros -> logits: float32 [.., V + 1], dropped.
        attempt("joint", *models.joint, jointInput, {});
    }
    if (models.jointNoEncProjBatched) {
        // K must have been read by readBatchedWindow before this, as both load paths that call
        // prepareStream do.
        const platform::DictionaryFeatureProvider input(
            {{"encoder_proj", MultiArray({1, impl.jointNoEncProjBatchedK, multilingualProjectionWidth}, ArrayDataType::float32)},
             {"decoder", MultiArray({1, multilingualProjectionWidth, 1}, ArrayDataType::float32)}});
        // A named static lets the conditional below yield a reference, so the backed options are
        // not copied for the call.
        static const platform::PredictionOptions none;
        // encoder_proj: float32 [1, K, 640] zeros; decoder: float32 [1, 640, 1] zeros -> logits: float32 [1, K, V + 1], dropped.
        attempt("jointNoEncProjBatched", *models.jointNoEncProjBatched, input,
                impl.jointNoEncProjBatchedPredictionOptions ? *impl.jointNoEncProjBatchedPredictionOptions : none);
    }
    impl.logger.info("Model warm-up complete");
    return ran;
}

namespace {

// True when tokenizer.json holds "<blank>" under an integer key other than the configuration's blank.
bool multilingualTokenizerHasCorruptBlankEntry(const fs::path& tokenizerPath, const fs::path& metadataPath) {
    // Whatever stops the files from being read or parsed counts as "not corrupt": the answer
    // triggers a new download, which should rest on positive evidence.
    try {
        const auto config = NemotronMultilingualStreamingConfig::fromFile(metadataPath);
        const auto root = nlohmann::json::parse(readFileBytes(tokenizerPath));
        if (!root.is_object()) return false;
        // A separate first pass, so the verdict does not depend on key order. One value that is
        // not a string means a different layout, and the second pass can then call get for strings
        // without throwing.
        for (const auto& [key, value] : root.items()) {
            if (!value.is_string()) return false;
        }
        for (const auto& [key, value] : root.items()) {
            if (value.get<std::string>() != "<blank>") continue;
            // With a configured blank of 100, a file holding "<blank>" under both "5" and "100" is
            // corrupt because of the 5; under "100" alone it is fine. Keys that are not integers
            // are passed over.
            const auto id = TextValue::parseInteger(key);
            if (id && *id != config.blankIdx) return true;
        }
    } catch (const std::exception&) {
        return false;
    }
    return false;
}

}  // namespace

namespace NemotronMultilingualVariants {

// Compares only the start of the lowercased code, so "en-US" and "EN" both give "latin", while
// "ja" and an empty string give "multilingual".
std::string languageDirectory(const std::string& language) {
    const std::string code = multilingualLower(language);
    for (const char* prefix : {"en", "es", "fr", "it", "pt", "de"}) {
        if (code.starts_with(prefix)) return "latin";
    }
    return "multilingual";
}

// Returns the variant's folder, downloading it when metadata.json is absent and otherwise checking
// the cached tokenizer. An error in the first download reaches the caller; an error while fetching
// a replacement tokenizer does not, as the cached copy is put back and used.
fs::path downloadVariant(const std::string& language, std::int64_t chunkMs, const std::optional<fs::path>& root,
                         const DownloadProgressHandler& progressHandler, const AppLogger::Sink& logSink) {
    const AppLogger logger = MultilingualInternals::makeLogger(logSink);
    // For example, language "fr" and chunkMs 1120 give "latin/1120ms", which serves as the path
    // inside both the repository and the local folder.
    const std::string variant = languageDirectory(language) + "/" + std::to_string(chunkMs) + "ms";
    const fs::path repository = root.value_or(MLModelConfigurationUtils::defaultModelsDirectory()) / "nemotron-multilingual";
    const fs::path folder = repository / variant;
    const fs::path metadata = folder / "metadata.json";
    const auto fetch = [&] {
        ModelHub::download(Repo::nemotronMultilingual, variant, repository, DownloadConfig::standard(), progressHandler,
                           [](const std::string& path) { return path.find(".mlpackage") != std::string::npos; });
    };
    // The test, the fetch and a repair hold the repository folder's lock (the hub's download takes the same
    // one, re-entrantly): two callers never fetch or repair one variant at once.
    std::error_code ignored;
    // Created ahead of the lock, since the lock is taken on this folder and a first download finds
    // none.
    fs::create_directories(repository, ignored);
    CacheFolderLock lock(repository, *DownloadConfig::standard().timers);
    // metadata.json stands for the whole variant: if it is there, the other files are not checked
    // for presence.
    if (!multilingualExists(metadata)) {
        logger.info("Downloading multilingual variant " + variant + " (.mlmodelc only)...");
        fetch();
        return folder;
    }
    const fs::path tokenizer = folder / "tokenizer.json";
    if (!multilingualTokenizerHasCorruptBlankEntry(tokenizer, metadata)) {
        logger.info("Using cached multilingual variant at " + folder.string());
        return folder;
    }
    logger.warning("Cached tokenizer.json at " + tokenizer.string() +
                   " has a corrupt duplicate '<blank>' entry \u2014 re-downloading the fixed file");
    // The bad file is moved aside rather than deleted, so that a failed download can restore it.
    fs::path backup = tokenizer;
    backup += ".corrupt";
    // Clears a .corrupt copy left by a repair that was interrupted; having none is the usual case,
    // so the error is ignored.
    fs::remove(backup, ignored);
    // Uses the throwing form, unlike its neighbours: if the file cannot be moved aside, the repair
    // stops before any download.
    fs::rename(tokenizer, backup);
    try {
        fetch();
    } catch (const std::exception& error) {
        // The error of this rename is ignored so that the download's own error is the one
        // reported.
        fs::rename(backup, tokenizer, ignored);
        logger.warning("Could not re-download tokenizer.json (" + std::string(error.what()) +
                       "); keeping the cached copy");
        return folder;
    }
    fs::remove(backup, ignored);
    logger.info("Repaired tokenizer.json for " + variant);
    return folder;
}

// Loads one set that several recognisers can take through loadFromShared. Unlike loadFolder it
// insists on a complete decode path, offers an environment override for the batched joint alone,
// and leaves no compiled copy in the folder. It throws rather than return a partial set.
SharedNemotronMultilingualModels preloadShared(const fs::path& folder,
                                               const std::optional<platform::ModelConfiguration>& configuration,
                                               const AppLogger::Sink& logSink,
                                               const NemotronMultilingualModels::ModelLoader& loader) {
    const AppLogger logger = MultilingualInternals::makeLogger(logSink);
    // An empty loader falls back to the platform's; passing one replaces how both compiled bundles
    // and freshly compiled packages are loaded.
    const NemotronMultilingualModels::ModelLoader load =
        loader ? loader : NemotronMultilingualModels::ModelLoader(&platform::loadModel);
    SharedNemotronMultilingualModels shared;
    shared.mlConfiguration =
        configuration.value_or(MLModelConfigurationUtils::defaultConfiguration(platform::ComputeUnits::cpuAndNeuralEngine));
    logger.info("Preloading shared Nemotron multilingual models from " + folder.string() + "...");
    const fs::path metadata = folder / "metadata.json";
    if (!multilingualExists(metadata)) throw ASRError::processingFailed("metadata.json not found at " + metadata.string() + ".");
    shared.config = NemotronMultilingualStreamingConfig::fromFile(metadata);
    shared.config.validate();
    logger.info("Loaded multilingual config: " + std::to_string(shared.config.chunkMs) + "ms chunks, vocab=" +
                std::to_string(shared.config.vocabSize) + ", " + std::to_string(shared.config.numPrompts) + " prompts");
    // A package is compiled afresh, and its compiled copy is not kept.
    const auto compileAndLoad = [&](const fs::path& package, const platform::ModelConfiguration& units) {
        return platform::loadCompiledModel(package, units, load);
    };
    // Prefers the compiled bundle over the package and returns null when neither exists. A model
    // that exists but fails to load still throws, so null means absent and not broken.
    const auto optional = [&](const std::string& name, const platform::ModelConfiguration& units) {
        const std::string compiled = name + ".mlmodelc";
        const std::string package = name + ".mlpackage";
        std::shared_ptr<platform::NeuralModel> model;
        if (multilingualExists(folder / compiled)) {
            model = load(folder / compiled, units);
            logger.info("Loaded shared " + compiled);
        } else if (multilingualExists(folder / package)) {
            model = compileAndLoad(folder / package, units);
            logger.info("Compiled + loaded shared " + package);
        }
        return model;
    };
    auto& models = shared.models;
    // The encoder is written out instead of going through optional() because its absence must end
    // the preload.
    if (multilingualExists(folder / "encoder.mlmodelc")) {
        models.encoder = load(folder / "encoder.mlmodelc", shared.mlConfiguration);
    } else if (multilingualExists(folder / "encoder.mlpackage")) {
        models.encoder = compileAndLoad(folder / "encoder.mlpackage", shared.mlConfiguration);
    } else {
        throw ASRError::processingFailed("Neither encoder.mlmodelc nor encoder.mlpackage found in " + folder.string());
    }
    models.decoder = optional("decoder", shared.mlConfiguration);
    models.joint = optional("joint", shared.mlConfiguration);
    models.decoderJointArgmax = optional("decoder_joint_argmax", shared.mlConfiguration);
    // Same preference as in loadFolder, so the set holds at most one fused model. With arg-max
    // chosen, decoder_joint is left out; a vocabulary bias on this set then depends on the bare
    // pair, as loadFromShared leaves no folder to load from.
    if (!models.decoderJointArgmax) models.decoderJointNoEncProj = optional("decoder_joint_noencproj", shared.mlConfiguration);
    if (!models.decoderJointArgmax && !models.decoderJointNoEncProj) {
        models.decoderJoint = optional("decoder_joint", shared.mlConfiguration);
    }
    const auto batched =
        MultilingualInternals::computeUnitOverride("DUZUDADEVE_JOINT_BATCHED_CU", shared.mlConfiguration, logger);
    models.jointNoEncProjBatched = optional("joint_noencproj_batched", batched);
    const bool fused = models.decoderJointArgmax || models.decoderJointNoEncProj || models.decoderJoint;
    // Both halves are needed: a decoder without its joint does not count as a decode path.
    const bool bare = models.decoder && models.joint;
    if (!fused && !bare) {
        throw ASRError::processingFailed("No decode path in " + folder.string() +
                                         ": provide a fused decoder_joint (B1/B3) or both bare decoder.mlmodelc + "
                                         "joint.mlmodelc.");
    }
    // Applies even when a fused model is present: arg-max with the batched joint but no bare
    // decoder is refused.
    if (models.jointNoEncProjBatched && !bare) {
        throw ASRError::processingFailed(
            "Smart-spec asset joint_noencproj_batched present but bare decoder/joint missing \u2014 K=4 needs both. "
            "Either add them or remove the smart-spec asset.");
    }
    if (!models.jointNoEncProjBatched && !models.decoder && !models.joint) {
        logger.info("Lean B1 ship: bare decoder/joint omitted; using fused decode path only.");
    }
    // Held as a shared pointer to const, so recognisers can use one token table at the same time
    // without changing it.
    shared.tokenizer = std::make_shared<const NemotronMultilingualTokenizer>(folder / "tokenizer.json",
                                                                             shared.config.langTagTokenIds);
    logger.info("Shared models preload complete \u2014 ready for N consumers");
    return shared;
}

// Passes no loader on, so the platform's default is used. Errors from the download and from the
// preload both reach the caller.
SharedNemotronMultilingualModels downloadAndPreloadShared(const std::string& language, std::int64_t chunkMs,
                                                          const std::optional<fs::path>& root,
                                                          const std::optional<platform::ModelConfiguration>& configuration,
                                                          const DownloadProgressHandler& progressHandler,
                                                          const AppLogger::Sink& logSink) {
    return preloadShared(downloadVariant(language, chunkMs, root, progressHandler, logSink), configuration, logSink);
}

}  // namespace NemotronMultilingualVariants

}  // namespace DuzudAdeve

namespace DuzudAdeve {

// Takes over a preloaded set without reading files. It follows the order of loadFolder:
// configuration and tokenizer, models, window, stream, bias. The loaded models are shared, while
// the extractors, stream states and step tensors are made anew for this recogniser. No warm-up is
// run here.
void StreamingNemotronMultilingualAsrManager::loadFromShared(const SharedNemotronMultilingualModels& shared) {
    auto& impl = *impl_;
    std::lock_guard operation(impl.operation);
    // Replaces this recogniser's own configuration, so it agrees with the one the shared models
    // were loaded under.
    impl.mlConfiguration = shared.mlConfiguration;
    {
        // Configuration and tokenizer change under one hold of the state lock, so a reader taking
        // that lock sees both from the same set.
        std::lock_guard state(impl.state);
        impl.config = shared.config;
        impl.tokenizer = shared.tokenizer;
    }
    impl.lastToken = static_cast<std::int32_t>(shared.config.blankIdx);
    impl.currentPromptId = static_cast<std::int32_t>(shared.config.defaultPromptId);
    impl.melExtractor.emplace(static_cast<int>(shared.config.melFeatures));
    impl.prefetchMelExtractor.emplace(static_cast<int>(shared.config.melFeatures));
    // Replaces all slots at once, so a model that is absent from the shared set also becomes
    // absent here.
    impl.models = shared.models;
    // A shared set has no folder of this recogniser's to load decoder_joint from.
    impl.modelDirectory.reset();
    // Reads K from the models just assigned. Passing false leaves out the K line, which would
    // otherwise repeat for every recogniser made from the set.
    MultilingualInternals::readBatchedWindow(impl, false);
    MultilingualInternals::prepareStream(impl);
    // Applies terms set before this call to the new token table. It follows the clearing of
    // modelDirectory, so an arg-max set without the bare pair ends with biasing disabled and an
    // error in the log.
    MultilingualInternals::rebuildVocabularyBias(impl);
    impl.logger.info("Nemotron multilingual manager initialized from shared models (" +
                     std::to_string(shared.config.chunkMs) + "ms chunks).");
}

}  // namespace DuzudAdeve
