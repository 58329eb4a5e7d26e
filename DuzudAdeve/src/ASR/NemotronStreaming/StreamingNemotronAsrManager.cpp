/*
 * Turns streamed audio into text chunk by chunk: a chunk becomes a mel spectrogram, the encoder
 * turns that into frames, and a greedy loop runs decoder and joint on each frame until blank wins.
 * Encoder caches, mel context, decoder state and last token pass from one chunk to the next, so
 * chunks must run in order with `operation` held. `state` is taken briefly around tokens,
 * tokenizer, config and callback, which lets getters read while a chunk is decoding. Models must
 * be loaded before audio is processed; finish drains the buffer and returns the text, and reset
 * rewinds the stream.
 */
#include "DuzudAdeve/ASR/NemotronStreaming/StreamingNemotronAsrManager.h"

#include <algorithm>

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ASR/EncoderCacheManager.h"
#include "DuzudAdeve/ASR/StreamingAsrUtils.h"
#include "DuzudAdeve/ModelHub/MLModelConfigurationUtils.h"
#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/ModelHub/ModelNames.h"
#include "DuzudAdeve/src/ASR/NemotronStreaming/StreamingNemotronAsrManagerInternals.h"
#include "platform/dsp/VectorOps.h"
#include "platform/foundation/PlatformWording.h"

namespace DuzudAdeve {

namespace {

using platform::ArrayDataType;
using platform::MultiArray;

// Seconds of audio per encoder frame, used to turn frame indices into token times: frame 25 starts
// at 2.0 s.
constexpr double nemotronFrameSeconds = 0.08;
// Bounds the inner loop of processChunk: a joint that kept choosing non-blank tokens would
// otherwise never leave the frame.
constexpr int nemotronMaxSymbolsPerFrame = 10;

// Applies only when the options carry no configuration; a configuration passed to loadModels
// replaces either one.
platform::ModelConfiguration defaultNemotronConfiguration() {
    platform::ModelConfiguration configuration;
    configuration.allowLowPrecisionAccumulationOnGPU = true;
    configuration.computeUnits = platform::ComputeUnits::cpuAndNeuralEngine;
    return configuration;
}

// A supplied loader wins. An empty one is replaced by platform::loadModel, so loadFolder can call
// impl.loader without testing it.
StreamingNemotronModels::ModelLoader defaultNemotronLoader(StreamingNemotronModels::ModelLoader loader) {
    if (loader) return loader;
    return [](const std::filesystem::path& bundle, const platform::ModelConfiguration& configuration) {
        return platform::loadModel(bundle, configuration);
    };
}

// The array's values as float32 in row-major order: the model's own buffer when it already is one.
const float* floatsOf(const MultiArray& array, std::vector<float>& scratch) {
    // The result points into `array` or into `scratch`, so it is valid only while both live and
    // until `scratch` is filled again. Float32 with gaps between elements also takes the copying
    // path, because callers index the result as one contiguous run.
    if (array.dataType() == ArrayDataType::float32 && array.isDense()) return array.dataPointer<float>();
    scratch.resize(static_cast<std::size_t>(array.count()));
    for (std::int64_t i = 0; i < array.count(); ++i) scratch[i] = static_cast<float>(array.value(i));
    return scratch.data();
}

}  // namespace

// An unset size passes; loadModels then falls back to 2240 ms.
void StreamingNemotronOptions::validate() const {
    // An enum can hold a number that none of its enumerators has, through a cast. Converting to
    // the raw value and back exposes that, since fromRawValue yields nothing for an unknown size.
    if (requestedChunkSize && !NemotronChunkSizes::fromRawValue(NemotronChunkSizes::rawValue(*requestedChunkSize))) {
        throw ASRError::invalidConfiguration("requestedChunkSize must be 2240, 1120 or 560 ms, got " +
                                             std::to_string(NemotronChunkSizes::rawValue(*requestedChunkSize)));
    }
}

StreamingNemotronAsrManager::Impl::Impl(StreamingNemotronOptions options, StreamingNemotronModels::ModelLoader load)
    : requestedChunkSize(options.requestedChunkSize),
      loader(defaultNemotronLoader(std::move(load))),
      mlConfiguration(options.modelConfiguration.value_or(defaultNemotronConfiguration())) {
    // The decoder is fed exactly one token per step, so this length is set once and reused for
    // every prediction; only tokenInput is rewritten.
    tokenLength.dataPointer<std::int32_t>()[0] = 1;
}

StreamingNemotronAsrManager::StreamingNemotronAsrManager(StreamingNemotronOptions options,
                                                         StreamingNemotronModels::ModelLoader loader)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(loader))) {}

// Defined here, where Impl is a complete type, because unique_ptr needs the whole type to delete
// it.
StreamingNemotronAsrManager::~StreamingNemotronAsrManager() = default;

// The size shown is that of the current config, not of requestedChunkSize, so it follows the
// metadata of the loaded folder: chunkMs 1120 gives "Nemotron 0.6B (1120ms)".
std::string StreamingNemotronAsrManager::displayName() const {
    return "Nemotron 0.6B (" + std::to_string(config().chunkMs) + "ms)";
}

NemotronStreamingConfig StreamingNemotronAsrManager::config() const {
    std::lock_guard state(impl_->state);
    return impl_->config;
}

void StreamingNemotronAsrManager::loadModels() { loadModels(std::nullopt, std::nullopt, {}); }

// Fetches the model set for the requested chunk size, then loads it through loadFolder.
// `operation` is held through download and load, so processing, finish and reset on other threads
// wait until both are over.
void StreamingNemotronAsrManager::loadModels(const std::optional<std::filesystem::path>& baseDirectory,
                                             const std::optional<platform::ModelConfiguration>& configuration,
                                             const DownloadProgressHandler& progressHandler) {
    std::lock_guard operation(impl_->operation);
    // Kept after this call: a later load without a configuration uses it again, as does the folder
    // overload.
    if (configuration) impl_->mlConfiguration = *configuration;
    const auto base = baseDirectory.value_or(MLModelConfigurationUtils::defaultModelsDirectory());
    const Repo repo = NemotronChunkSizes::repo(impl_->requestedChunkSize.value_or(NemotronChunkSize::ms2240));
    const auto folder = base / folderName(repo);
    using namespace ModelNames::NemotronStreaming;
    const std::set<std::string> required{std::string(encoderInt8File), std::string(decoderFile),
                                         std::string(jointFile), std::string(tokenizer)};
    // What is fetched: the four the recogniser needs and the geometry beside them; an optional bundle
    // (the fused decoder-joint) is used when a folder has it, never asked of the hub, which refuses a
    // bundle it does not hold.
    std::set<std::string> fetched = required;
    // Metadata is fetched but not required, since loadFolder can go on without it and keeps the
    // config it already has.
    fetched.insert(std::string(metadata));
    ModelHub::loadWithRecovery(ModelHub::hubRepository(repo), base, required, fetched,
                               DownloadConfig{1800, 1048576, 120, 4}, progressHandler,
                               [&] { StreamingNemotronAsrManagerInternals::loadFolder(*impl_, folder); });
}

// Loads from a folder already on disk, with no download, using whichever model configuration was
// set last.
void StreamingNemotronAsrManager::loadModels(const std::filesystem::path& folder) {
    std::lock_guard operation(impl_->operation);
    StreamingNemotronAsrManagerInternals::loadFolder(*impl_, folder);
}

// Installs config, mel extractor, models and tokenizer from `folder`, resets the recurrent state
// and probes the encoder. The caller holds `operation`. Config comes first, because the extractor,
// the cache shapes and the probe input are all sized from it.
void StreamingNemotronAsrManagerInternals::loadFolder(StreamingNemotronAsrManager::Impl& impl, const std::filesystem::path& folder) {
    impl.logger.info(std::string(platform::PlatformWording::text("Loading Nemotron CoreML models from ")) +
                     folder.string() + "...");
    impl.logger.info(std::string("Compute units: ") +
                     std::string(computeUnitsName(impl.mlConfiguration.computeUnits)) + " (run on the CPU)");
    using namespace ModelNames::NemotronStreaming;
    // With an error_code, exists() reports a filesystem error as false instead of throwing, so an
    // unreadable optional file counts as absent.
    std::error_code ignored;
    if (std::filesystem::exists(folder / metadata, ignored)) {
        // The file is parsed before `state` is locked, so getters do not wait on disk access.
        const auto read = NemotronStreamingConfig::fromFile(folder / metadata);
        {
            std::lock_guard state(impl.state);
            impl.config = read;
        }
        impl.logger.info("Loaded config: " + std::to_string(read.chunkMs) + "ms chunks, " +
                         std::to_string(read.chunkMelFrames) + " mel frames");
    }
    const NemotronStreamingConfig config = impl.config;
    impl.melExtractor.emplace(config.melFeatures);
    impl.models.encoder = impl.loader(folder / encoderInt8File, impl.mlConfiguration);
    impl.models.decoder = impl.loader(folder / decoderFile, impl.mlConfiguration);
    impl.models.joint = impl.loader(folder / jointFile, impl.mlConfiguration);
    // Cleared first, so that loading a folder without the fused bundle does not leave the previous
    // folder's model in use beside the new encoder.
    impl.models.decoderJoint.reset();
    if (std::filesystem::exists(folder / decoderJointFile, ignored)) {
        impl.models.decoderJoint = impl.loader(folder / decoderJointFile, impl.mlConfiguration);
        impl.logger.info("Loaded fused decoder_joint (B1) \u2014 merged inner-loop path enabled");
    }
    // The file name is fully qualified because the new variable is already in scope in its own
    // initialiser: a bare `tokenizer` would mean the variable, not the constant.
    auto tokenizer = std::make_shared<const Tokenizer>(folder / ModelNames::NemotronStreaming::tokenizer);
    {
        std::lock_guard state(impl.state);
        impl.tokenizer = std::move(tokenizer);
    }
    // The probe reads the caches, which do not exist before the first reset and may still have an
    // earlier config's shapes on a reload.
    resetStates(impl);
    // An encoder can load without error and still give only zeros, which would later look like a
    // stream without speech. The probe turns that into an error at load time.
    if (!encoderProducesNonZeroOutput(impl)) {
        throw ASRError::encoderInstantiationFailed(std::string(platform::PlatformWording::text(
            "Nemotron int8 encoder returned all-zero output on a load-time probe \u2014 the ANE program did not "
            "instantiate (see CoreML ANEProgramProcessRequestDirect status=0x12). This is the iPadOS cold-start "
            "failure in issue #739; re-download or update the encoder model.")));
    }
    // Streaming starts from newly made arrays rather than those handed to the probe.
    resetStates(impl);
    impl.logger.info("Nemotron models loaded successfully (" + std::to_string(config.chunkMs) + "ms chunks).");
}

// Rewinds what the models carry between chunks, with shapes taken from the current config.
// Buffered audio, collected tokens and the frame base are not touched here; reset() clears those
// as well.
void StreamingNemotronAsrManagerInternals::resetStates(StreamingNemotronAsrManager::Impl& impl) {
    const NemotronStreamingConfig config = impl.config;
    auto caches = EncoderCacheManager::createInitialCaches({config.cacheChannelShape, config.cacheTimeShape, {1}});
    impl.cacheChannel = std::move(caches.channel);
    impl.cacheTime = std::move(caches.time);
    caches.len.setValue(std::int64_t{0}, 1);
    impl.cacheLen = std::move(caches.len);
    // With no mel cache, prependMelCache leaves zeros in front of the first chunk.
    impl.melCache.reset();
    impl.hState = EncoderCacheManager::createZeroArray({config.decoderLayers, 1, config.decoderHidden},
                                                       ArrayDataType::float32);
    impl.cState = EncoderCacheManager::createZeroArray({config.decoderLayers, 1, config.decoderHidden},
                                                       ArrayDataType::float32);
    // Blank stands in for the previous token on the first decoder step, when nothing has been
    // emitted yet.
    impl.lastToken = config.blankIdx;
}

// Runs the encoder once on a synthetic mel and tells whether any output value differs from zero.
// It needs the caches from resetStates and drops the returned ones, so impl keeps its state. An
// empty output counts as all zero.
bool StreamingNemotronAsrManagerInternals::encoderProducesNonZeroOutput(StreamingNemotronAsrManager::Impl& impl) {
    if (!impl.models.encoder || !impl.cacheChannel || !impl.cacheTime || !impl.cacheLen) {
        throw ASRError::notInitialized();
    }
    const NemotronStreamingConfig config = impl.config;
    MultiArray mel({1, config.melFeatures, config.totalMelFrames}, ArrayDataType::float32);
    float* values = mel.dataPointer<float>();
    // A repeating ramp from 0.10 to 0.26 (i % 17 runs from 0 to 16). No input value is zero, so an
    // all-zero result cannot be put down to an all-zero input.
    for (std::int64_t i = 0; i < mel.count(); ++i) values[i] = static_cast<float>(i % 17) * 0.01f + 0.1f;
    const auto length = MultiArray::of<std::int32_t>({1}, {config.totalMelFrames});
    const platform::DictionaryFeatureProvider input({{"mel", mel},
                                                     {"mel_length", length},
                                                     {"cache_channel", *impl.cacheChannel},
                                                     {"cache_time", *impl.cacheTime},
                                                     {"cache_len", *impl.cacheLen}});
    // mel: float32 [1, 128, totalMelFrames]; mel_length: int32 [1]; cache_channel: float32 [1, 24, 70, 1024];
    // cache_time: float32 [1, 24, 1024, 8]; cache_len: int32 [1]
    // -> encoded: float32 [1, 1024, T] (the cache outputs are dropped).
    const auto output = impl.models.encoder->prediction(input);
    const auto encoded = output.featureValue("encoded");
    if (!encoded) throw ASRError::processingFailed("Encoder probe produced no `encoded` output");
    // Stops at the first non-zero value, so a working encoder seldom costs a full scan.
    for (std::int64_t i = 0; i < encoded->count(); ++i) {
        if (encoded->value(i) != 0) return true;
    }
    return false;
}

// Only queues the samples and takes neither `operation` nor `state`; decoding waits for
// processBufferedAudio, process or finish.
void StreamingNemotronAsrManager::appendAudio(const platform::PcmBlock& buffer) {
    impl_->audioBuffer.append(buffer);
}

// The returned string is always empty. Text arrives through the partial callback,
// getPartialTranscript or finish.
std::string StreamingNemotronAsrManager::process(const platform::PcmBlock& buffer) {
    appendAudio(buffer);
    processBufferedAudio();
    return "";
}

void StreamingNemotronAsrManager::processBufferedAudio() {
    std::lock_guard operation(impl_->operation);
    auto& impl = *impl_;
    // Checked before the buffer is touched, so audio appended ahead of loading is still there
    // after the throw.
    if (!impl.melExtractor || !impl.models.encoder || !impl.models.decoder || !impl.models.joint) {
        throw ASRError::notInitialized();
    }
    StreamingNemotronAsrManagerInternals::processChunks(impl);
}

// Decodes the whole chunks that are buffered, in order; a shorter remainder waits for more audio
// or for finish. The caller holds `operation`, since each chunk starts from the caches the one
// before it left.
void StreamingNemotronAsrManagerInternals::processChunks(StreamingNemotronAsrManager::Impl& impl) {
    const auto samples = static_cast<std::size_t>(impl.config.chunkSamples());
    impl.audioBuffer.decodeWholeChunks(samples, samples, [&](const std::vector<float>& chunk) { processChunk(impl, chunk); });
}

// Builds the encoder's fixed-width input: cached frames from column 0, the new chunk from column
// preEncodeCache. Columns that neither fills stay zero, as at the start of a stream or after a
// short chunk.
MultiArray StreamingNemotronAsrManagerInternals::prependMelCache(const StreamingNemotronAsrManager::Impl& impl, const MultiArray& mel) {
    const NemotronStreamingConfig& config = impl.config;
    const std::int64_t total = config.totalMelFrames;
    MultiArray input = EncoderCacheManager::createZeroArray({1, config.melFeatures, total}, ArrayDataType::float32);
    float* out = input.dataPointer<float>();
    // `out` is dense, so band b, frame i sits at b * total + at + i. The source is read through
    // its strides, because its rows may be padded.
    const auto copyFrames = [&](const MultiArray& from, std::int64_t frames, std::int64_t at) {
        const auto& strides = from.strides();
        if (from.dataType() == ArrayDataType::float32) {
            const float* in = from.dataPointer<float>();
            for (std::int64_t band = 0; band < config.melFeatures; ++band) {
                for (std::int64_t i = 0; i < frames; ++i) out[band * total + at + i] = in[band * strides[1] + i * strides[2]];
            }
            return;
        }
        for (std::int64_t band = 0; band < config.melFeatures; ++band) {
            for (std::int64_t i = 0; i < frames; ++i) {
                const std::int64_t coordinates[] = {0, band, i};
                out[band * total + at + i] = static_cast<float>(from.value(coordinates));
            }
        }
    };
    if (impl.melCache) copyFrames(*impl.melCache, impl.melCache->shape()[2], 0);
    // Clips the new frames to the room left after the cache: with a total of 65 and a cache of 9,
    // at most 56 are copied, and a 57th would run into the next band's row.
    const std::int64_t frames = std::min<std::int64_t>(total - config.preEncodeCache, mel.shape()[2]);
    copyFrames(mel, frames, config.preEncodeCache);
    return input;
}

// Keeps the last preEncodeCache mel frames as left context for the next chunk, or all of them when
// the chunk has fewer.
MultiArray StreamingNemotronAsrManagerInternals::extractMelCache(const StreamingNemotronAsrManager::Impl& impl, const MultiArray& mel) {
    const std::int64_t bands = impl.config.melFeatures;
    const std::int64_t frames = mel.shape()[2];
    const std::int64_t kept = std::min<std::int64_t>(frames, impl.config.preEncodeCache);
    MultiArray cache({1, bands, kept}, ArrayDataType::float32);
    float* out = cache.dataPointer<float>();
    for (std::int64_t band = 0; band < bands; ++band) {
        for (std::int64_t i = 0; i < kept; ++i) {
            // Counts from the end: with 56 frames and 9 kept, i = 0 reads frame 47 and i = 8 reads
            // frame 55.
            const std::int64_t coordinates[] = {0, band, frames - kept + i};
            out[band * kept + i] = static_cast<float>(mel.value(coordinates));
        }
    }
    return cache;
}

// Copies encoder frame t into a dense [1, depth, 1] array, the shape the joint takes. t must be
// below the last dimension of `encoded`; it is not checked here.
MultiArray StreamingNemotronAsrManagerInternals::extractEncoderStep(const MultiArray& encoded, std::int64_t t) {
    const std::int64_t depth = encoded.shape()[1];
    MultiArray step({1, depth, 1}, ArrayDataType::float32);
    float* out = step.dataPointer<float>();
    const auto& strides = encoded.strides();
    if (encoded.dataType() == ArrayDataType::float32) {
        // Values of one frame are not adjacent in memory. In a dense [1, 1024, 7] array,
        // strides[1] is 7 and strides[2] is 1, so depth d of frame t is at t + 7 * d.
        const float* in = encoded.dataPointer<float>() + t * strides[2];
        for (std::int64_t d = 0; d < depth; ++d) out[d] = in[d * strides[1]];
        return step;
    }
    for (std::int64_t d = 0; d < depth; ++d) {
        const std::int64_t coordinates[] = {0, d, t};
        out[d] = static_cast<float>(encoded.value(coordinates));
    }
    return step;
}

// Takes the first output step only, as one token was fed in and the joint expects a single decoder
// frame.
MultiArray StreamingNemotronAsrManagerInternals::sliceDecoderOutput(const MultiArray& decoderOut) {
    const std::int64_t depth = decoderOut.shape()[1];
    MultiArray slice({1, depth, 1}, ArrayDataType::float32);
    float* out = slice.dataPointer<float>();
    for (std::int64_t h = 0; h < depth; ++h) {
        const std::int64_t coordinates[] = {0, h, 0};
        out[h] = static_cast<float>(decoderOut.value(coordinates));
    }
    return slice;
}

// Runs one chunk through mel, encoder and the greedy loop, then stores the state for the next
// chunk. The caller holds `operation` but not `state`, which this function locks itself for each
// token and for the partial text.
void StreamingNemotronAsrManagerInternals::processChunk(StreamingNemotronAsrManager::Impl& impl, const std::vector<float>& samples) {
    if (!impl.melExtractor || !impl.models.encoder || !impl.models.decoder || !impl.models.joint ||
        !impl.cacheChannel || !impl.cacheTime || !impl.cacheLen || !impl.hState || !impl.cState) {
        throw ASRError::notInitialized();
    }
    const NemotronStreamingConfig config = impl.config;
    const MultiArray mel = impl.melExtractor->melSpectrogram(samples);
    const MultiArray encoderInput = prependMelCache(impl, mel);
    const auto melLength = MultiArray::of<std::int32_t>({1}, {config.totalMelFrames});
    const platform::DictionaryFeatureProvider input({{"mel", encoderInput},
                                                     {"mel_length", melLength},
                                                     {"cache_channel", *impl.cacheChannel},
                                                     {"cache_time", *impl.cacheTime},
                                                     {"cache_len", *impl.cacheLen}});
    // mel: float32 [1, 128, totalMelFrames]; mel_length: int32 [1]; cache_channel: float32 [1, 24, 70, 1024];
    // cache_time: float32 [1, 24, 1024, 8]; cache_len: int32 [1]
    // -> encoded: float32 [1, 1024, T]; cache_channel_out, cache_time_out, cache_len_out: the next caches.
    const auto output = impl.models.encoder->prediction(input);
    // The model's own output arrays become the next chunk's inputs: no copy.
    if (auto next = output.featureValue("cache_channel_out")) impl.cacheChannel = std::move(*next);
    if (auto next = output.featureValue("cache_time_out")) impl.cacheTime = std::move(*next);
    if (auto next = output.featureValue("cache_len_out")) impl.cacheLen = std::move(*next);
    const auto encoded = output.featureValue("encoded");
    if (!encoded) throw ASRError::processingFailed("Encoder failed to produce output");
    // Replaced only after the encoder input was built, which needed the previous chunk's frames.
    // It is cut from `mel`, not from `encoderInput`, which also holds the older context.
    impl.melCache = extractMelCache(impl, mel);

    const std::int64_t frames = encoded->shape()[2];
    // The loop works on local token and decoder state, which go back into impl once all frames are
    // decoded.
    std::int32_t token = impl.lastToken;
    MultiArray h = *impl.hState;
    MultiArray c = *impl.cState;
    bool emitted = false;
    std::vector<float> scratch;
    for (std::int64_t t = 0; t < frames; ++t) {
        // Cut once per frame and shared by every symbol step on it.
        const MultiArray step = extractEncoderStep(*encoded, t);
        // Each pass either emits a token and counts it or breaks on blank, so one frame gives
        // between 0 and 10 tokens.
        for (int symbols = 0; symbols < nemotronMaxSymbolsPerFrame;) {
            impl.tokenInput.dataPointer<std::int32_t>()[0] = token;
            MultiArray logits;
            MultiArray nextH;
            MultiArray nextC;
            // The fused model does decoder and joint in a single prediction. Both branches must
            // set logits, nextH and nextC, because the code below does not know which one ran.
            if (impl.models.decoderJoint) {
                const platform::DictionaryFeatureProvider fusedInput({{"token", impl.tokenInput},
                                                                      {"token_length", impl.tokenLength},
                                                                      {"h_in", h},
                                                                      {"c_in", c},
                                                                      {"encoder", step}});
                // token: int32 [1, 1]; token_length: int32 [1] = 1; h_in, c_in: float32 [2, 1, 640];
                // encoder: float32 [1, 1024, 1] -> logits: float32 [1, 1, 1, 1025]; h_out, c_out: float32 [2, 1, 640].
                const auto fused = impl.models.decoderJoint->prediction(fusedInput);
                const auto l = fused.featureValue("logits");
                const auto ho = fused.featureValue("h_out");
                const auto co = fused.featureValue("c_out");
                if (!l || !ho || !co) throw ASRError::processingFailed("Fused decoder_joint failed");
                // The new decoder state is held apart until the choice is known; it is adopted
                // only if a token is emitted.
                logits = *l;
                nextH = *ho;
                nextC = *co;
            } else {
                const platform::DictionaryFeatureProvider decoderInput(
                    {{"token", impl.tokenInput}, {"token_length", impl.tokenLength}, {"h_in", h}, {"c_in", c}});
                // token: int32 [1, 1]; token_length: int32 [1] = 1; h_in, c_in: float32 [2, 1, 640]
                // -> decoder_out: float32 [1, 640, U]; h_out, c_out: float32 [2, 1, 640].
                const auto decoded = impl.models.decoder->prediction(decoderInput);
                const auto out = decoded.featureValue("decoder_out");
                const auto ho = decoded.featureValue("h_out");
                const auto co = decoded.featureValue("c_out");
                if (!out || !ho || !co) throw ASRError::processingFailed("Decoder failed");
                const platform::DictionaryFeatureProvider jointInput(
                    {{"encoder", step}, {"decoder", sliceDecoderOutput(*out)}});
                // encoder: float32 [1, 1024, 1]; decoder: float32 [1, 640, 1] -> logits: float32 [1, 1, 1, 1025].
                const auto joined = impl.models.joint->prediction(jointInput);
                const auto l = joined.featureValue("logits");
                if (!l) throw ASRError::processingFailed("Joint failed");
                logits = *l;
                nextH = *ho;
                nextC = *co;
            }
            const float* scores = floatsOf(logits, scratch);
            // The logits hold one row of scores, so the position of the largest is itself the
            // token id.
            const auto best = platform::maxWithIndex(scores, static_cast<std::size_t>(logits.count()));
            const int k = static_cast<int>(best.index);
            // Example: if a frame scores token 57 and then blank, 57 is emitted, the second step's
            // nextH and nextC are dropped, and the next frame starts from token 57 with the state
            // adopted along with it.
            if (k == config.blankIdx) break;  // the state stays; the next frame runs the decoder again

            TokenTiming timing;
            timing.tokenId = k;
            // The frame index counts from the stream's start: base 28 and t = 3 give frame 31, so
            // 2.48 s to 2.56 s. Tokens emitted on the same frame share the same times.
            timing.startTime = static_cast<double>(impl.absoluteFrameBase + t) * nemotronFrameSeconds;
            timing.endTime = timing.startTime + nemotronFrameSeconds;
            // A fixed value, not derived from the scores.
            timing.confidence = 1.0f;
            {
                // Ids and timings grow under one lock, so a reader never sees one list ahead of
                // the other.
                std::lock_guard state(impl.state);
                if (impl.tokenizer) timing.token = impl.tokenizer->piece(k).value_or("");
                impl.accumulatedTokenIds.push_back(k);
                impl.accumulatedTokenTimings.push_back(std::move(timing));
            }
            // Token and state advance together: the next decoder step must see the emitted token
            // with the state that led to it.
            token = k;
            h = std::move(nextH);
            c = std::move(nextC);
            emitted = true;
            ++symbols;
        }
    }
    // Moves the clock on by the frames decoded, with or without tokens. After a first chunk of 28
    // frames the next one starts at 2.24 s.
    impl.absoluteFrameBase += static_cast<int>(frames);
    impl.lastToken = token;
    impl.hState = std::move(h);
    impl.cState = std::move(c);
    // A chunk of blanks leaves the text unchanged, so the callback is not run for it.
    if (emitted) {
        StreamingNemotronAsrManager::Callback callback;
        std::string text;
        {
            std::lock_guard state(impl.state);
            if (impl.partialCallback && impl.tokenizer) {
                callback = impl.partialCallback;
                // The whole transcript since the last finish or reset is decoded again, not just
                // the new tokens, so each callback text replaces the one before.
                text = StreamingAsrUtils::decodeTokens(impl.accumulatedTokenIds, *impl.tokenizer);
            }
        }
        // Called without `state`, so the callback may use getters such as getPartialTranscript.
        // `operation` is still held, so it must not call process, finish or reset, which lock it.
        if (callback) callback(text);
    }
    impl.processedChunks += 1;
}

// Empty before a tokenizer is loaded, after cleanup, and after finish until new tokens arrive.
std::string StreamingNemotronAsrManagerInternals::transcript(const StreamingNemotronAsrManager::Impl& impl) {
    std::lock_guard state(impl.state);
    if (!impl.tokenizer) return "";
    return StreamingAsrUtils::decodeTokens(impl.accumulatedTokenIds, *impl.tokenizer);
}

std::string StreamingNemotronAsrManager::finish() { return finishWithTokenTimings().text; }

// Decodes all the audio still held and returns the text with its timings, then empties the token
// lists. The order matters: resampler tail, whole chunks, padded remainder.
StreamingNemotronAsrManager::FinishResult StreamingNemotronAsrManager::finishWithTokenTimings() {
    std::lock_guard operation(impl_->operation);
    auto& impl = *impl_;
    if (!impl.tokenizer || !impl.melExtractor || !impl.models.encoder || !impl.models.decoder || !impl.models.joint) {
        throw ASRError::notInitialized();
    }
    // What the resampler holds back is the stream's last audio.
    impl.audioBuffer.finishIntake();
    // Every whole chunk first: decoding only the first would drop audio a caller appended in pieces.
    StreamingNemotronAsrManagerInternals::processChunks(impl);
    impl.audioBuffer.decodePaddedRest(
        static_cast<std::size_t>(impl.config.chunkSamples()),
        [&](const std::vector<float>& rest) { StreamingNemotronAsrManagerInternals::processChunk(impl, rest); });
    // Locked only now, because processChunk takes `state` itself during the decoding above.
    std::lock_guard state(impl.state);
    FinishResult result{StreamingAsrUtils::decodeTokens(impl.accumulatedTokenIds, *impl.tokenizer),
                        impl.accumulatedTokenTimings};
    // A copy that outlives the clearing below; reset() drops it.
    impl.lastFinishTokenTimings = impl.accumulatedTokenTimings;
    // Only the token lists are emptied. Caches, decoder state, last token and frame base carry on,
    // so call reset() before unrelated audio.
    impl.accumulatedTokenIds.clear();
    impl.accumulatedTokenTimings.clear();
    return result;
}

// Rewinds the stream to time zero but keeps models, tokenizer, config and callback, so new audio
// can follow without loading again.
void StreamingNemotronAsrManager::reset() {
    std::lock_guard operation(impl_->operation);
    auto& impl = *impl_;
    impl.audioBuffer.reset();
    {
        std::lock_guard state(impl.state);
        impl.accumulatedTokenIds.clear();
        impl.accumulatedTokenTimings.clear();
        impl.lastFinishTokenTimings.clear();
    }
    impl.processedChunks = 0;
    impl.absoluteFrameBase = 0;
    // A failure is logged rather than thrown: cleanup() is noexcept and calls this function, so an
    // exception passing through would end the program.
    try {
        StreamingNemotronAsrManagerInternals::resetStates(impl);
    } catch (const std::exception& error) {
        impl.logger.error(std::string("Failed to reset states: ") + error.what());
    }
}

// Frees models, tokenizer and state tensors. Processing and finish then throw notInitialized until
// models are loaded again; config and callback stay.
void StreamingNemotronAsrManager::cleanup() noexcept {
    // reset() locks `operation` itself, so it has to finish before the lock below is taken.
    reset();
    std::lock_guard operation(impl_->operation);
    auto& impl = *impl_;
    impl.melExtractor.reset();
    impl.models = {};
    {
        // getPartialTranscript reads the tokenizer under `state` alone, so holding `operation`
        // would not keep it out.
        std::lock_guard state(impl.state);
        impl.tokenizer.reset();
    }
    impl.cacheChannel.reset();
    impl.cacheTime.reset();
    impl.cacheLen.reset();
    impl.melCache.reset();
    impl.hState.reset();
    impl.cState.reset();
    impl.logger.info("StreamingNemotronAsrManager resources cleaned up");
}

// Takes effect from the next lookup in processChunk. A chunk that has already copied the old
// callback may still run it once after this returns.
void StreamingNemotronAsrManager::setPartialTranscriptCallback(Callback callback) {
    std::lock_guard state(impl_->state);
    impl_->partialCallback = std::move(callback);
}

std::string StreamingNemotronAsrManager::getPartialTranscript() const { return StreamingNemotronAsrManagerInternals::transcript(*impl_); }

// Returns a copy of the timings since the last finish or reset, so later chunks do not alter what
// the caller holds.
std::vector<TokenTiming> StreamingNemotronAsrManager::getTokenTimings() const {
    std::lock_guard state(impl_->state);
    return impl_->accumulatedTokenTimings;
}

}  // namespace DuzudAdeve
