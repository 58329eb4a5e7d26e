/*
 * Brings the files of one model variant onto disk, opens the text encoder, decoder and tokenizer
 * from them, and hands them out as shared pointers. Two mutexes split the work: loading_ covers a
 * whole loadIfNeeded run, while lock_ guards the members and is taken there only for brief reads
 * and assignments. Vocoders take another path and are opened under lock_ on the first request for
 * a bucket. loadIfNeeded has to come first, since it also records the folder that vocoder() reads.
 */
#include "DuzudAdeve/src/TTS/LuxTTS/LuxTtsModelStore.h"

#include <chrono>
#include <cstdio>

#include "DuzudAdeve/ModelHub/ModelNames.h"
#include "DuzudAdeve/TTS/LuxTTS/LuxTtsError.h"
#include "DuzudAdeve/src/TTS/LuxTTS/LuxTtsResourceDownloader.h"
#include "platform/foundation/PlatformWording.h"

namespace fs = std::filesystem;

namespace DuzudAdeve {

LuxTtsModelStore::LuxTtsModelStore(std::optional<fs::path> directory, std::string variant,
                                   std::optional<platform::ComputeUnits> computeUnitsOverride, ModelLoader loader,
                                   EnsureModels ensureModels, AppLogger logger)
    : directory_(std::move(directory)),
      variant_(std::move(variant)),
      computeUnitsOverride_(computeUnitsOverride),
      loader_(std::move(loader)),
      ensureModels_(ensureModels ? std::move(ensureModels) : EnsureModels(LuxTtsResourceDownloader::ensureModels)),
      logger_(std::move(logger)) {}

// Takes no lock itself, because vocoder() calls it with lock_ held and a std::mutex cannot be
// locked twice by one thread.
std::shared_ptr<platform::NeuralModel> LuxTtsModelStore::load(const fs::path& repoDir, const std::string& fileName,
                                                              const platform::ModelConfiguration& configuration) const {
    const auto bundle = repoDir / fileName;
    // Checked first so that an absent file is told apart from one the loader rejects, which
    // becomes corruptedModel below.
    if (!fs::exists(bundle)) throw LuxTtsError::modelFileNotFound(fileName);
    std::shared_ptr<platform::NeuralModel> model;
    try {
        model = loader_(bundle, configuration);
    } catch (const std::exception& error) {
        throw LuxTtsError::corruptedModel(fileName, error.what());
    }
    logger_.info("Loaded " + fileName + " (" + std::string(platform::computeUnitsName(configuration.computeUnits)) +
                 ")");
    return model;
}

void LuxTtsModelStore::loadIfNeeded(const DownloadProgressHandler& progress, std::stop_token stop) {
    std::lock_guard loading(loading_);
    {
        std::lock_guard guard(lock_);
        if (textEncoder_) return;
    }
    // Runs without lock_, so the accessors and unload() are not held up while files are fetched.
    const auto folder = ensureModels_(directory_, variant_, progress, stop);
    {
        std::lock_guard guard(lock_);
        repoDirectory_ = folder;
    }
    logger_.info(std::string(platform::PlatformWording::text("Loading LuxTTS CoreML models (")) + variant_ +
                 "/) from " + folder.string() + "\u2026");
    const auto start = std::chrono::steady_clock::now();
    platform::ModelConfiguration configuration;
    // An explicit override wins; otherwise the variant decides here, while vocoder() falls back to
    // CPU and GPU whatever the variant.
    configuration.computeUnits = computeUnitsOverride_.value_or(
        variant_ == ModelNames::LuxTts::aneVariant ? platform::ComputeUnits::cpuAndNeuralEngine
                                                   : platform::ComputeUnits::cpuAndGPU);
    // Opened outside lock_ and moved in afterwards, so a slow open here does not block readers.
    auto encoder = load(folder, ModelNames::LuxTts::textEncoderFile(variant_), configuration);
    {
        std::lock_guard guard(lock_);
        textEncoder_ = std::move(encoder);
    }
    auto decoder = load(folder, ModelNames::LuxTts::fmDecoderFile(variant_), configuration);
    {
        std::lock_guard guard(lock_);
        fmDecoder_ = std::move(decoder);
    }
    auto tokenizer = std::make_shared<const LuxTtsTokenizer>(folder / ModelNames::LuxTts::tokensFile);
    {
        std::lock_guard guard(lock_);
        tokenizer_ = std::move(tokenizer);
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", elapsed.count());
    logger_.info(std::string("LuxTTS models loaded in ") + seconds + "s");
}

std::shared_ptr<const platform::NeuralModel> LuxTtsModelStore::textEncoder() const {
    std::lock_guard guard(lock_);
    if (!textEncoder_) throw LuxTtsError::notInitialized();
    // The caller shares ownership, so a prediction in progress keeps its model alive even if
    // unload() runs meanwhile.
    return textEncoder_;
}

std::shared_ptr<const platform::NeuralModel> LuxTtsModelStore::fmDecoder() const {
    std::lock_guard guard(lock_);
    if (!fmDecoder_) throw LuxTtsError::notInitialized();
    return fmDecoder_;
}

std::shared_ptr<const LuxTtsTokenizer> LuxTtsModelStore::tokenizer() const {
    std::lock_guard guard(lock_);
    if (!tokenizer_) throw LuxTtsError::notInitialized();
    return tokenizer_;
}

// lock_ stays held through the load, so two callers asking for the same bucket open it once, and
// the other accessors wait meanwhile. A load that throws leaves no entry, and the next call tries
// again.
std::shared_ptr<const platform::NeuralModel> LuxTtsModelStore::vocoder(int bucket) {
    std::lock_guard guard(lock_);
    if (const auto found = vocoders_.find(bucket); found != vocoders_.end()) return found->second;
    if (!repoDirectory_) throw LuxTtsError::notInitialized();
    const std::string file(bucket == 282 ? ModelNames::LuxTts::vocoder282File : ModelNames::LuxTts::vocoder555File);
    platform::ModelConfiguration configuration;
    configuration.computeUnits = computeUnitsOverride_.value_or(platform::ComputeUnits::cpuAndGPU);
    std::shared_ptr<const platform::NeuralModel> model = load(*repoDirectory_, file, configuration);
    vocoders_.emplace(bucket, model);
    return model;
}

void LuxTtsModelStore::unload() {
    std::lock_guard guard(lock_);
    textEncoder_.reset();
    fmDecoder_.reset();
    vocoders_.clear();
    tokenizer_.reset();
}

}  // namespace DuzudAdeve
