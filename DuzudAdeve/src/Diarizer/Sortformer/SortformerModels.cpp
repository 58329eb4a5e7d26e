/*
 * Loads the streaming Sortformer model, from a local path or through the model hub, and runs it
 * one chunk at a time. Both loaders pick compute units, time the load and hand the model to the
 * constructor, which allocates the input arrays once from the configuration. runMainModel() then
 * refills those same arrays on each call, runs the prediction and pulls three results out of the
 * named outputs. A required output that is absent or has the wrong element type ends in a
 * SortformerError.
 */
#include "DuzudAdeve/Diarizer/Sortformer/SortformerModels.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "DuzudAdeve/Diarizer/DiarizerMemoryOptimizer.h"
#include "DuzudAdeve/Diarizer/Sortformer/SortformerError.h"
#include "DuzudAdeve/ModelHub/MLModelConfigurationUtils.h"
#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/Shared/SystemInfo.h"
#include "DuzudAdeve/Shared/TextValue.h"
#include "DuzudAdeve/src/Diarizer/Sortformer/SortformerSupport.h"
#include "platform/foundation/PlatformWording.h"

namespace DuzudAdeve {

namespace {

// The logger is built on first use, and the language makes that initialisation thread-safe.
const AppLogger& streamingModelsLog() {
    static const AppLogger instance("SortformerModels");
    return instance;
}

// Supplies the variant's name for the log text; a value outside the enum yields an empty view.
std::string_view variantCaseName(SortformerConfig::Variant variant) {
    using V = SortformerConfig::Variant;
    switch (variant) {
        case V::fastV2:
            return "fastV2";
        case V::fastV2_1:
            return "fastV2_1";
        case V::balancedV2:
            return "balancedV2";
        case V::balancedV2_1:
            return "balancedV2_1";
        case V::highContextV2:
            return "highContextV2";
        case V::highContextV2_1:
            return "highContextV2_1";
        case V::efficientV2_1:
            return "efficientV2_1";
    }
    return {};
}

// The first output of `names` the model gave as an array of the type.
const platform::MultiArray* output(const platform::DictionaryFeatureProvider& outputs,
                                   std::initializer_list<std::string_view> names, platform::ArrayDataType type) {
    // The order of names is the order of preference. An output that exists with another element
    // type is skipped just like an absent one, so callers can probe for a type. The returned
    // pointer refers into outputs and must not outlive it.
    for (const auto name : names) {
        const auto found = outputs.features().find(name);
        if (found != outputs.features().end() && found->second.dataType() == type) return &found->second;
    }
    return nullptr;
}

// One move of what fits and one clear of the rest.
void fill(const platform::MultiArray& array, std::span<const float> values) {
    auto* data = array.dataPointer<float>();
    const auto count = static_cast<std::size_t>(array.count());
    // Surplus values are dropped and a shortfall is zeroed: 4 values into an array of 6 copy 4 and
    // clear 2. Without the clearing, the tail would still hold data from the previous chunk,
    // because the arrays are reused.
    const auto moved = std::min(count, values.size());
    // An empty span may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (moved > 0) std::memcpy(data, values.data(), moved * sizeof(float));
    std::fill(data + moved, data + count, 0.0f);
}

}  // namespace

// The array shapes are fixed here from config, so config has to describe the same chunk, FIFO and
// cache sizes that the model was built for. The object does not resize them later; shorter inputs
// are padded by fill().
SortformerModels::SortformerModels(const SortformerConfig& config, std::shared_ptr<platform::NeuralModel> main,
                                   double compilationDuration)
    : main_(std::move(main)), compilationDuration_(compilationDuration) {
    const auto optimizer = makeDiarizerMemoryOptimizer();
    const std::int64_t chunkShape[] = {1, config.chunkMelFrames(), SortformerConfig::melFeatures};
    const std::int64_t fifoShape[] = {1, config.fifoLen, SortformerConfig::preEncoderDims};
    const std::int64_t cacheShape[] = {1, config.spkcacheLen, SortformerConfig::preEncoderDims};
    const std::int64_t lengthShape[] = {1};
    chunkArray_ = optimizer->createAlignedArray(chunkShape, platform::ArrayDataType::float32);
    fifoArray_ = optimizer->createAlignedArray(fifoShape, platform::ArrayDataType::float32);
    spkcacheArray_ = optimizer->createAlignedArray(cacheShape, platform::ArrayDataType::float32);
    chunkLengthArray_ = optimizer->createAlignedArray(lengthShape, platform::ArrayDataType::int32);
    fifoLengthArray_ = optimizer->createAlignedArray(lengthShape, platform::ArrayDataType::int32);
    spkcacheLengthArray_ = optimizer->createAlignedArray(lengthShape, platform::ArrayDataType::int32);
}

// Reads the streaming geometry stored in the model's metadata. It is all or nothing: if one of the
// five keys is missing, unparsable or out of range, the result is empty, so a caller never gets a
// partly filled configuration.
std::optional<SortformerModels::EmbeddedConfig> SortformerModels::embeddedConfig() const {
    const auto& metadata = main_->description().metadata;
    const auto read = [&](const char* key) -> std::optional<int> {
        const auto found = metadata.find(key);
        if (found == metadata.end()) return std::nullopt;
        const auto value = TextValue::parseInteger(found->second);
        // The parsed integer is range-checked before the cast, since narrowing a larger value to
        // int would silently change it.
        if (!value || *value < INT32_MIN || *value > INT32_MAX) return std::nullopt;
        return static_cast<int>(*value);
    };
    const auto chunkLen = read("chunk_len"), left = read("chunk_left_context"), right = read("chunk_right_context"),
               fifoLen = read("fifo_len"), spkcacheLen = read("spkcache_len");
    if (!chunkLen || !left || !right || !fifoLen || !spkcacheLen) return std::nullopt;
    return EmbeddedConfig{*chunkLen, *left, *right, *fifoLen, *spkcacheLen};
}

// Returns cpuOnly for a single combination: a high-context variant, in fp16, on a host with less
// than 8 GiB. A configuration without a variant gets all units. Memory is a parameter, so the
// choice can be exercised without depending on the host.
platform::ComputeUnits SortformerModels::recommendedComputeUnits(const SortformerConfig& config,
                                                                 std::uint64_t physicalMemoryBytes) {
    using V = SortformerConfig::Variant;
    const auto& variant = config.modelVariant();
    // The missing variant is tested first because the comparisons after it dereference the
    // optional.
    if (!variant || (*variant != V::highContextV2 && *variant != V::highContextV2_1) ||
        config.precision != SortformerConfig::ModelPrecision::fp16)
        return platform::ComputeUnits::all;
    // Bytes become binary gigabytes: 6442450944 / 1024^3 = 6.0, which falls below the limit and
    // selects cpuOnly. Exactly 8.0 still gets all units.
    const double gibibytes = static_cast<double>(physicalMemoryBytes) / (1024.0 * 1024.0 * 1024.0);
    if (gibibytes >= 8) return platform::ComputeUnits::all;
    streamingModelsLog().warning(
        "Loading large fp16 " + std::string(variantCaseName(*variant)) + " head on a " +
        SortformerSupport::fixedDecimals(gibibytes, 1) +
        std::string(platform::PlatformWording::text(
            "GB device with .cpuOnly to avoid the multi-minute ANE compile hang (issue #726). Use "
            "SortformerConfig.precision = .palettized for an ANE-friendly ~330MB build, or pass computeUnits "
            "explicitly to override.")));
    return platform::ComputeUnits::cpuOnly;
}

platform::ComputeUnits SortformerModels::recommendedComputeUnits(const SortformerConfig& config) {
    return recommendedComputeUnits(config, SystemInfo::hostFacts().physicalMemoryBytes);
}

platform::ModelConfiguration SortformerModels::defaultConfiguration(const EnvironmentReader& environment) {
    platform::ModelConfiguration configuration;
    configuration.allowLowPrecisionAccumulationOnGPU = true;
    // Only the presence of CI counts, not its text: with the process environment as reader,
    // CI=false also selects cpuAndNeuralEngine.
    configuration.computeUnits =
        environment("CI") ? platform::ComputeUnits::cpuAndNeuralEngine : platform::ComputeUnits::all;
    return configuration;
}

platform::ModelConfiguration SortformerModels::defaultConfiguration() {
    return defaultConfiguration([](const char* name) -> std::optional<std::string> {
        // getenv returns null for an unset variable, and a std::string must not be built from
        // null. A variable set to nothing still gives an engaged optional.
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    });
}

// Loads an already present model without using the hub. Unlike loadFromHuggingFace(), it accepts a
// configuration without a variant, because the path names the model directly.
SortformerModels SortformerModels::load(const SortformerConfig& config, const std::filesystem::path& mainModelPath,
                                        std::optional<platform::ComputeUnits> computeUnits) {
    streamingModelsLog().info("Loading Sortformer models from local paths (combined pipeline mode)");
    // A steady clock keeps the measured duration unaffected by changes to the system time.
    const auto start = std::chrono::steady_clock::now();
    streamingModelsLog().info("Compiling main model...");
    platform::ModelConfiguration configuration;
    // A caller's explicit units take precedence over the recommendation for this configuration and
    // host. The other fields keep the defaults of ModelConfiguration; defaultConfiguration() plays
    // no part here.
    configuration.computeUnits = computeUnits.value_or(recommendedComputeUnits(config));
    auto model = platform::loadCompiledModel(mainModelPath, configuration);
    streamingModelsLog().info("Loaded main Sortformer model (computeUnits=" +
                              std::to_string(static_cast<int>(configuration.computeUnits)) + ")");
    const double elapsed = SortformerSupport::secondsSince(start);
    streamingModelsLog().info("Models loaded in " + SortformerSupport::fixedDecimals(elapsed, 2) + "s");
    return SortformerModels(config, std::move(model), elapsed);
}

// Fetches the bundle for the configured variant and precision through the hub, then wraps the
// loaded model. The duration it records starts before the hub call, so it includes any download
// time, whereas load() measures local work alone.
SortformerModels SortformerModels::loadFromHuggingFace(const SortformerConfig& config,
                                                       const std::optional<std::filesystem::path>& cacheDirectory,
                                                       std::optional<platform::ComputeUnits> computeUnits,
                                                       const DownloadProgressHandler& progressHandler,
                                                       const DownloadConfig& downloadConfig) {
    streamingModelsLog().info(
        std::string(platform::PlatformWording::text("Loading Sortformer models from HuggingFace...")));
    const auto start = std::chrono::steady_clock::now();
    const auto directory = cacheDirectory.value_or(MLModelConfigurationUtils::defaultModelsDirectory());
    // The bundle's file name is derived from the variant, so a configuration without one is
    // rejected before the hub is contacted.
    if (!config.modelVariant())
        throw SortformerError(SortformerError::Kind::modelLoadFailed, "Unsupported Sortformer configuration");
    const auto bundle = ModelNames::Sortformer::fileName(*config.modelVariant(), config.precision);
    streamingModelsLog().info(
        std::string(platform::PlatformWording::text("Downloading Sortformer models from HuggingFace from bundle: ")) +
        bundle + "...");
    const auto units = computeUnits.value_or(recommendedComputeUnits(config));
    // The hub's load does the recovery: offline, cancelled and transient failures are passed on with
    // the cache kept; any other first failure purges the repository's folder and tries once more, and
    // a second failure runs the size diagnosis.
    auto models =
        ModelHub::loadModels(Repo::sortformer, {bundle}, directory, units, bundle, downloadConfig, progressHandler);
    const auto found = models.find(bundle);
    // The hub's result is keyed by bundle name. An absent entry and a null model are treated
    // alike, so the constructor is not handed a null pointer from here.
    if (found == models.end() || !found->second)
        throw SortformerError(
            SortformerError::Kind::modelLoadFailed,
            std::string(platform::PlatformWording::text("Failed to load Sortformer models from HuggingFace")));
    const double elapsed = SortformerSupport::secondsSince(start);
    streamingModelsLog().info(
        std::string(platform::PlatformWording::text("Sortformer models loaded from HuggingFace in ")) +
        SortformerSupport::fixedDecimals(elapsed, 2) + "s");
    return SortformerModels(config, found->second, elapsed);
}

// Although const, this overwrites the input arrays owned by the object, so calls on one instance
// must follow one another. Overlapping calls would mix the inputs of two chunks.
SortformerModels::MainModelOutput SortformerModels::runMainModel(std::span<const float> chunk, int chunkLength,
                                                                 std::span<const float> spkcache, int spkcacheLength,
                                                                 std::span<const float> fifo, int fifoLength) const {
    fill(chunkArray_, chunk);
    fill(fifoArray_, fifo);
    fill(spkcacheArray_, spkcache);
    // The arrays have a fixed size and are zero-padded, so these counts are what tells the model
    // how many frames are real. They are passed on unclamped: the caller must keep each within its
    // array and in step with the span given.
    chunkLengthArray_.dataPointer<std::int32_t>()[0] = chunkLength;
    fifoLengthArray_.dataPointer<std::int32_t>()[0] = fifoLength;
    spkcacheLengthArray_.dataPointer<std::int32_t>()[0] = spkcacheLength;
    // The keys are the input names the model expects; changing one would leave that input without
    // its array.
    const platform::DictionaryFeatureProvider input({{"chunk", chunkArray_},
                                                     {"chunk_lengths", chunkLengthArray_},
                                                     {"spkcache", spkcacheArray_},
                                                     {"spkcache_lengths", spkcacheLengthArray_},
                                                     {"fifo", fifoArray_},
                                                     {"fifo_lengths", fifoLengthArray_}});
    // chunk: float32 [1, chunkMelFrames, 128]; chunk_lengths: int32 [1]; spkcache: float32 [1, spkcacheLen,
    // 512]; spkcache_lengths: int32 [1]; fifo: float32 [1, fifoLen, 512]; fifo_lengths: int32 [1].
    // -> speaker_preds(_out): float32 [1, frames, 4] of cache, FIFO and chunk frames;
    //    chunk_pre_encoder_lengths(_out): int32 [1]; chunk_pre_encoder_embs(_out): float32 or float16 [1, E, 512].
    const auto outputs = MLModelConfigurationUtils::compatPrediction(*main_, input);
    using T = platform::ArrayDataType;
    MainModelOutput result;
    // Predictions are accepted as float32 only, under either name, with the suffixed name
    // preferred.
    const auto* preds = output(outputs, {"speaker_preds_out", "speaker_preds"}, T::float32);
    if (!preds)
        throw SortformerError(SortformerError::Kind::inferenceFailed, "Missing speaker_preds or speaker_preds_out");
    result.predictions = SortformerSupport::floatValues(*preds);
    const platform::MultiArray* lengths = nullptr;
    // Names are tried one at a time because an empty array must count as missing: if the suffixed
    // output has no elements, the plain one still gets its chance. A single lookup with both names
    // would stop at the empty array. The check also guarantees that value(0) below has an element
    // to read.
    for (const auto name : {"chunk_pre_encoder_lengths_out", "chunk_pre_encoder_lengths"}) {
        const auto* candidate = output(outputs, {name}, T::int32);
        if (candidate && candidate->count() > 0) {
            lengths = candidate;
            break;
        }
    }
    if (!lengths)
        throw SortformerError(SortformerError::Kind::inferenceFailed,
                              "Missing chunk_pre_encoder_lengths or chunk_pre_encoder_lengths_out");
    result.chunkLength = static_cast<int>(lengths->value(0));
    // Half precision is always readable here: widened to single.
    const auto* embeddings = output(outputs, {"chunk_pre_encoder_embs_out", "chunk_pre_encoder_embs"}, T::float32);
    // Float16 is a fallback for the suffixed name alone. If chunk_pre_encoder_embs_out is float16
    // and a float32 chunk_pre_encoder_embs also exists, the lookup above has already chosen the
    // latter.
    if (!embeddings) embeddings = output(outputs, {"chunk_pre_encoder_embs_out"}, T::float16);
    if (!embeddings)
        throw SortformerError(SortformerError::Kind::inferenceFailed, "Missing chunk_pre_encoder_embs_out");
    result.chunkEmbeddings = SortformerSupport::floatValues(*embeddings);
    return result;
}

}  // namespace DuzudAdeve
