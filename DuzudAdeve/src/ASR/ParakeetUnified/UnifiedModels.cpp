/*
 * Chooses the model files and compute settings for a streaming or offline recogniser, loads them,
 * and plans the streaming windows. loadThroughHub() settles the configuration and the required
 * file names, then hands the hub a callback to loadFolder(), which fills UnifiedModels in
 * dependency order. The windower is separate from loading: it keeps a running count of consumed
 * samples, and each plan it returns advances that count.
 */
#include "DuzudAdeve/src/ASR/ParakeetUnified/UnifiedModels.h"

#include <algorithm>

#include "DuzudAdeve/ModelHub/MLModelConfigurationUtils.h"
#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/ModelHub/ModelNames.h"
#include "platform/foundation/PlatformWording.h"

namespace DuzudAdeve {

UnifiedModelLoader UnifiedLoading::runtimeLoader(UnifiedModelLoader loader) {
    if (loader) return loader;
    return [](const std::filesystem::path& bundle, const platform::ModelConfiguration& configuration) {
        return platform::loadModel(bundle, configuration);
    };
}

platform::ModelConfiguration UnifiedLoading::defaultConfiguration() {
    platform::ModelConfiguration configuration;
    configuration.computeUnits = platform::ComputeUnits::cpuAndNeuralEngine;
    configuration.allowLowPrecisionAccumulationOnGPU = true;
    return configuration;
}

// The streaming name carries the context lengths, for example "70_7_7", so another geometry asks
// for another encoder file. The offline name depends on precision alone.
std::string UnifiedLoading::encoderFile() const {
    if (streaming) return ModelNames::ParakeetUnified::streamingEncoderFile(precision, config.contextSuffix());
    return std::string(ModelNames::ParakeetUnified::offlineEncoderFile(precision));
}

std::optional<std::string> UnifiedLoading::downloadVariant() const {
    const bool fp16 = precision == UnifiedEncoderPrecision::fp16;
    if (streaming) return fp16 ? std::optional<std::string>("fp16") : std::nullopt;
    return fp16 ? "offline-fp16" : "offline";
}

// The replacement starts from a fresh configuration, so apart from the compute units and the
// thread count, the caller's other settings do not carry over to it.
platform::ModelConfiguration UnifiedLoading::encoderConfiguration() const {
    if (precision == UnifiedEncoderPrecision::int8 && configuration.computeUnits == platform::ComputeUnits::all) {
        platform::ModelConfiguration planned;
        planned.computeUnits = platform::ComputeUnits::cpuAndNeuralEngine;
        planned.intraOpThreads = configuration.intraOpThreads;  // the caller's thread count holds here too
        return planned;
    }
    return configuration;
}

// Offline windows ignore the frame geometry: at 16000 Hz they hold 15 * 16000 = 240000 samples.
std::int64_t UnifiedLoading::melWindowSamples() const {
    return streaming ? config.windowSamples() : std::int64_t{15} * config.sampleRate;
}

void UnifiedLoading::loadFolder(UnifiedModels& models, const std::filesystem::path& folder, AppLogger& logger) const {
    logger.info(std::string(platform::PlatformWording::text(streaming
                                                                ? "Loading Parakeet Unified CoreML models from "
                                                                : "Loading Parakeet Unified offline CoreML models from ")) +
                folder.string() + "...");
    platform::ModelConfiguration cpuOnly;
    cpuOnly.computeUnits = platform::ComputeUnits::cpuOnly;
    cpuOnly.intraOpThreads = configuration.intraOpThreads;  // the caller's thread count holds for every model
    const auto encoderUnits = encoderConfiguration();
    logger.info(std::string("Encoder compute units: ") + std::string(computeUnitsName(encoderUnits.computeUnits)) +
                " (run on the CPU)");
    try {
        models.encoder = loader(folder / encoderFile(), encoderUnits);
    } catch (const std::exception& error) {
        // The hint is only logged. The bare throw below passes on the original exception with its
        // type intact, for int8 and other precisions alike.
        if (precision == UnifiedEncoderPrecision::int8) {
            logger.error(std::string(platform::PlatformWording::text(
                             "int8 unified encoder failed to load. On some A-series chips (A16 verified) it cannot "
                             "build an execution plan on any compute unit even from an intact download \u2014 retry "
                             "with encoderPrecision: .fp16 (issue #828). Underlying error: ")) +
                         error.what());
        }
        throw;
    }
    models.decoder = loader(folder / ModelNames::ParakeetUnified::decoderFile, cpuOnly);
    models.jointDecision = loader(folder / ModelNames::ParakeetUnified::jointDecisionFile, cpuOnly);
    models.tokenizer = std::make_shared<const Tokenizer>(folder / ModelNames::ParakeetUnified::vocab);
    // Needs both small models loaded above, as the decoder takes its own shared pointers to them.
    // emplace discards any earlier decoder, so a reload also starts from fresh decoding state.
    models.rnntDecoder.emplace(models.decoder, models.jointDecision, config);
    models.melExtractor.emplace(config.melFeatures, melWindowSamples());
    if (streaming) {
        logger.info("Parakeet Unified models loaded (latency " + std::to_string(config.latencyMs()) + "ms).");
    } else {
        logger.info("Parakeet Unified offline models loaded (15 s window, 2 s overlap).");
    }
}

void UnifiedLoading::loadThroughHub(UnifiedModels& models, const std::optional<std::filesystem::path>& directory,
                                    const std::optional<platform::ModelConfiguration>& replacement,
                                    const DownloadProgressHandler& progressHandler, AppLogger& logger) {
    // The replacement is stored, not just used for this load: later loads without one keep using
    // it. It must be in place before the callback runs, because loadFolder() reads it.
    if (replacement) configuration = *replacement;
    const auto base = directory.value_or(MLModelConfigurationUtils::defaultModelsDirectory());
    const auto folder = base / folderName(Repo::parakeetUnified);
    const std::set<std::string> required{encoderFile(), std::string(ModelNames::ParakeetUnified::decoderFile),
                                         std::string(ModelNames::ParakeetUnified::jointDecisionFile),
                                         std::string(ModelNames::ParakeetUnified::vocab)};
    ModelHub::loadWithRecovery(Repo::parakeetUnified, base, required, downloadVariant(), DownloadConfig::standard(),
                               progressHandler, [&] { loadFolder(models, folder, logger); });
}

// Call repeatedly until it returns nothing, since one call plans one window even if more audio is
// ready. With 70, 7 and 7 frames of 1280 samples, the first window ends at 17920 (chunk plus
// look-ahead) and the next at 26880 (one more chunk). After the final plan it returns nothing more
// while finalFlushEmitted stays set.
std::optional<UnifiedStreamingWindower::Plan> UnifiedStreamingWindower::nextWindow(std::int64_t totalSamples,
                                                                                    bool isFinal) {
    if (finalFlushEmitted) return std::nullopt;
    std::int64_t needed = config.chunkSamples();
    if (consumedSamples == 0) needed += config.rightSamples();
    std::int64_t end = consumedSamples + needed;
    if (totalSamples < end) {
        if (!isFinal) return std::nullopt;
        // The equality case flushes even without new audio, because the previous window held back
        // its look-ahead frames and they still need decoding. A stream with no samples at all
        // yields no window.
        if (consumedSamples < totalSamples || (consumedSamples == totalSamples && totalSamples >= 1)) {
            end = totalSamples;
        } else {
            return std::nullopt;
        }
    }
    const bool final = isFinal && end >= totalSamples;
    if (final) finalFlushEmitted = true;
    const std::int64_t frame = config.frameSamples;
    std::int64_t start = std::max<std::int64_t>(0, end - config.windowSamples());
    // Rounds up to a frame boundary so that startFrame is exact and the window never grows past
    // windowSamples(). An end of 130000 with a 107520-sample window gives 22480, which becomes
    // 23040, or frame 18.
    start = (start + frame - 1) / frame * frame;
    consumedSamples = end;
    return Plan{start, end, start / frame, final ? 0 : config.rightFrames};
}

}  // namespace DuzudAdeve
