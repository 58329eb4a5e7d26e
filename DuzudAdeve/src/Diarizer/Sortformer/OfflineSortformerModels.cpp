/*
 * Loads the offline Sortformer model, from a local path or through the model hub, and runs it on
 * one window of mel frames at a time. Both loaders measure their time and end in the constructor,
 * which allocates the input arrays once for the fixed window size. runOffline refills those arrays
 * on each call although it is const, so calls on one object must not overlap;
 * OfflineSortformerDiarizer ensures this by holding its lock for the whole run.
 */
#include "DuzudAdeve/Diarizer/Sortformer/OfflineSortformerModels.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>

#include "DuzudAdeve/Diarizer/DiarizerMemoryOptimizer.h"
#include "DuzudAdeve/Diarizer/Sortformer/SortformerError.h"
#include "DuzudAdeve/ModelHub/MLModelConfigurationUtils.h"
#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/src/Diarizer/Sortformer/SortformerSupport.h"
#include "platform/foundation/PlatformWording.h"

namespace DuzudAdeve {

namespace {

const AppLogger& modelsLog() {
    static const AppLogger instance("OfflineSortformerModels");
    return instance;
}

}  // namespace

OfflineSortformerModels::OfflineSortformerModels(OfflineSortformerConfig config,
                                                 std::shared_ptr<platform::NeuralModel> main,
                                                 double compilationDuration)
    : config_(config), main_(std::move(main)), compilationDuration_(compilationDuration) {
    const auto optimizer = makeDiarizerMemoryOptimizer();
    const std::int64_t melShape[] = {1, OfflineSortformerConfig::melFeatures,
                                     OfflineSortformerConfig::windowMelFrames()};
    const std::int64_t lengthShape[] = {1};
    melArray_ = optimizer->createAlignedArray(melShape, platform::ArrayDataType::float32);
    melLengthArray_ = optimizer->createAlignedArray(lengthShape, platform::ArrayDataType::int32);
}

// Takes frames one after another, each with its F band values, and returns the model's speaker
// probabilities. The mel data is rearranged into the shared input array, the rest of the window is
// zeroed, and the number of real frames is passed alongside.
std::vector<float> OfflineSortformerModels::runOffline(std::span<const float> melTimeMajor, int validMelFrames) const {
    constexpr int W = OfflineSortformerConfig::windowMelFrames();
    constexpr int F = OfflineSortformerConfig::melFeatures;
    // A count above the window is cut to it and a negative one becomes 0, so 5000 frames are
    // treated as 3072 and the rest is ignored.
    const int n = std::clamp(validMelFrames, 0, W);
    const std::size_t needed = static_cast<std::size_t>(n) * F;
    // This must come before the copy, which reads through raw pointers without bounds checks. For
    // n = 0 nothing is needed, and an empty span gives a window of zeros.
    if (melTimeMajor.size() < needed)
        throw SortformerError(SortformerError::Kind::inferenceFailed,
                              "mel holds " + std::to_string(melTimeMajor.size()) + " values, " +
                                  std::to_string(needed) + " needed for " + std::to_string(n) + " frames");
    // Band-major from time-major in blocks of frames, so each block's rows of both layouts stay in
    // cache instead of striding through the whole window for every value.
    float* mel = melArray_.dataPointer<float>();
    constexpr int block = 32;
    for (int t0 = 0; t0 < n; t0 += block) {
        const int t1 = std::min(n, t0 + block);
        for (int m = 0; m < F; ++m) {
            // The value of frame t and band m moves from index t * F + m to m * W + t. With F =
            // 128 and W = 3072, band 1 of frame 2 goes from 257 to 3074.
            float* row = mel + static_cast<std::size_t>(m) * W;
            const float* column = melTimeMajor.data() + m;
            for (int t = t0; t < t1; ++t) row[t] = column[static_cast<std::size_t>(t) * F];
        }
    }
    // The array still holds the previous window's values, so without this a short window would
    // carry old frames behind its own.
    if (n < W)
        for (int m = 0; m < F; ++m) std::fill_n(mel + static_cast<std::size_t>(m) * W + n, W - n, 0.0f);
    melLengthArray_.dataPointer<std::int32_t>()[0] = n;

    const platform::DictionaryFeatureProvider input({{"mel", melArray_}, {"mel_length", melLengthArray_}});
    // mel: float32 [1, 128, 3072] band-major, frames from mel_length on 0; mel_length: int32 [1].
    // -> speaker_preds: float32 [1, 384, 4], frame-major probabilities of the 4 speaker slots.
    const auto output = MLModelConfigurationUtils::compatPrediction(*main_, input);
    const auto preds = output.featureValue("speaker_preds");
    if (!preds) throw SortformerError(SortformerError::Kind::inferenceFailed, "Missing speaker_preds");
    auto values = SortformerSupport::floatValues(*preds);
    const std::size_t expected =
        static_cast<std::size_t>(OfflineSortformerConfig::windowOutputFrames) * OfflineSortformerConfig::numSpeakers;
    // Only a shortfall is refused, here anything below 384 * 4 = 1536 values; a longer output is
    // returned whole.
    if (values.size() < expected)
        throw SortformerError(SortformerError::Kind::inferenceFailed, "speaker_preds holds " +
                                                                          std::to_string(values.size()) + " values, " +
                                                                          std::to_string(expected) + " expected");
    // The result covers the full window even when n is smaller, so leaving out the padded frames
    // is up to the caller.
    return values;
}

OfflineSortformerModels OfflineSortformerModels::load(const OfflineSortformerConfig& config,
                                                      const std::filesystem::path& modelPath,
                                                      platform::ComputeUnits computeUnits) {
    const auto start = std::chrono::steady_clock::now();
    platform::ModelConfiguration configuration;
    configuration.computeUnits = computeUnits;
    // The extension decides which platform loader is used: .mlmodelc goes to loadModel, everything
    // else to loadCompiledModel.
    auto model = modelPath.extension() == ".mlmodelc" ? platform::loadModel(modelPath, configuration)
                                                      : platform::loadCompiledModel(modelPath, configuration);
    // Taken before the constructor runs, so the duration leaves out the allocation of the input
    // arrays.
    const double duration = SortformerSupport::secondsSince(start);
    modelsLog().info("Loaded offline Sortformer model in " + SortformerSupport::fixedDecimals(duration, 2) +
                     "s (computeUnits=" + std::to_string(static_cast<int>(configuration.computeUnits)) + ")");
    return OfflineSortformerModels(config, std::move(model), duration);
}

OfflineSortformerModels OfflineSortformerModels::loadFromHuggingFace(
    const OfflineSortformerConfig& config, const std::optional<std::filesystem::path>& cacheDirectory,
    platform::ComputeUnits computeUnits, const DownloadProgressHandler& progressHandler) {
    const auto start = std::chrono::steady_clock::now();
    // Without a cache directory from the caller, the shared default models directory is used.
    const auto directory = cacheDirectory.value_or(MLModelConfigurationUtils::defaultModelsDirectory());
    const auto bundle = config.bundle();
    modelsLog().info("Downloading offline Sortformer model: " + bundle + "...");
    auto models = ModelHub::loadModels(Repo::sortformer, {bundle}, directory, computeUnits, bundle,
                                       DownloadConfig::standard(), progressHandler);
    const auto found = models.find(bundle);
    // The hub's result may lack the bundle or hold a null pointer for it. Both are refused here
    // because runOffline dereferences the model without a check.
    if (found == models.end() || !found->second)
        throw SortformerError(
            SortformerError::Kind::modelLoadFailed,
            std::string(platform::PlatformWording::text("Failed to load offline Sortformer model from HuggingFace")));
    // Unlike in load(), this time includes any download made by the hub, so the two durations are
    // not directly comparable.
    const double duration = SortformerSupport::secondsSince(start);
    modelsLog().info(
        std::string(platform::PlatformWording::text("Offline Sortformer model loaded from HuggingFace in ")) +
        SortformerSupport::fixedDecimals(duration, 2) + "s");
    return OfflineSortformerModels(config, found->second, duration);
}

}  // namespace DuzudAdeve
