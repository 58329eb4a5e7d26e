/*
 * Finds, fetches and loads the speech models and hands them out as shared pointers. loadIfNeeded()
 * gets the folder from the downloader, records it, then loads the default table one by one; the
 * accessors and bucket lookups depend on that. Texts longer than the default length go to bucket
 * models, fetched and loaded when first asked for. loading_ serialises whole loads, while lock_
 * guards the maps and the folder and is released during downloads and model loading, so readers
 * need not wait for them.
 */
#include "DuzudAdeve/src/TTS/StyleTTS2/StyleTTS2ModelStore.h"

#include <chrono>
#include <cstdio>

#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/ModelHub/ModelNames+Synthesizers.h"
#include "DuzudAdeve/ModelHub/Repo.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/TTS/StyleTTS2/StyleTTS2Constants.h"
#include "DuzudAdeve/TTS/StyleTTS2Error.h"
#include "platform/foundation/LocalizedError.h"
#include "platform/foundation/PlatformWording.h"

namespace DuzudAdeve {

namespace fs = std::filesystem;
namespace StyleNames = ModelNames::StyleTTS2;
using platform::ComputeUnits;

namespace {

const AppLogger& styleModelDownloadsLogger() {
    static const AppLogger instance("StyleTTS2ResourceDownloader");
    return instance;
}

const AppLogger& styleStoreLogger() {
    static const AppLogger instance("StyleTTS2ModelStore");
    return instance;
}

// The default models in loading order, with the units each asks for when the store is not CPU-only.
struct DefaultModel {
    std::string_view file;
    ComputeUnits units;
};
// An accessor finds its model under the file name listed here, so a model left out of this table
// would be reported as notInitialized. The units are a preference that unitsFor() may lower to CPU
// only.
constexpr DefaultModel defaultModels[] = {
    {StyleNames::textEncoderFile, ComputeUnits::cpuOnly},
    {StyleNames::bertFile, ComputeUnits::all},
    {StyleNames::refEncoderFile, ComputeUnits::cpuAndGPU},
    {StyleNames::fusedDiffusionSamplerFile, ComputeUnits::all},
    {StyleNames::durationPredictorFile, ComputeUnits::cpuOnly},
    {StyleNames::fusedF0nHarSourceFile, ComputeUnits::cpuOnly},
    {StyleNames::decoderPreFile, ComputeUnits::cpuAndNeuralEngine},
    {StyleNames::decoderUpsampleFile, ComputeUnits::cpuOnly},
};

}  // namespace

// Checks only that each required name exists, not its content, and stops at the first gap. A
// complete folder is returned without calling the hub; otherwise one hub call is made, given the
// root rather than the model folder.
fs::path StyleTTS2ResourceDownloader::ensureDefaultModels(const std::optional<fs::path>& directory,
                                                          const DownloadProgressHandler& progress,
                                                          std::stop_token stop) {
    const auto root = directory ? *directory : defaultCacheRoot();
    const auto folder = root / folderName(Repo::styletts2);
    bool complete = true;
    for (const auto& name : StyleNames::requiredModels()) {
        if (!fs::exists(folder / name)) {
            complete = false;
            break;
        }
    }
    if (complete) {
        styleModelDownloadsLogger().info("StyleTTS2 default models found in cache at " + folder.string());
        return folder;
    }
    styleModelDownloadsLogger().info(std::string(platform::PlatformWording::text(
        "Downloading StyleTTS2 LibriTTS models (iteration_3) from HuggingFace\u2026")));
    try {
        ModelHub::download(Repo::styletts2, root, std::nullopt, {}, DownloadConfig::standard(), progress,
                           std::nullopt, stop);
    } catch (const platform::CancellationError&) {
        // Rethrown as it is, so a caller can tell a stop from a failed download.
        throw;
    } catch (const std::exception& error) {
        throw StyleTTS2Error::downloadFailed(error.what());
    }
    return folder;
}

void StyleTTS2ResourceDownloader::ensureBucket(int tokens, const fs::path& folder) {
    const auto names = StyleNames::bucketModels(tokens);
    if (names.empty()) throw StyleTTS2Error::noBucketAvailable(tokens);
    int missing = 0;
    // Existence is the only test: with both files there the hub is not called, while a single
    // missing file requests the bucket's whole set.
    for (const auto& name : names) missing += fs::exists(folder / name) ? 0 : 1;
    if (missing == 0) return;
    styleModelDownloadsLogger().info("Fetching StyleTTS2 bucket T=" + std::to_string(tokens) + " (" +
                                     std::to_string(missing) + " bundles)");
    try {
        // The hub takes the root, so the model folder's parent is passed: for /cache/styletts2
        // that is /cache. The third argument names the bucket's set, "t128" for 128.
        ModelHub::download(Repo::styletts2, folder.parent_path(), "t" + std::to_string(tokens), {},
                           DownloadConfig::standard());
    } catch (const platform::CancellationError&) {
        throw;
    } catch (const std::exception& error) {
        throw StyleTTS2Error::downloadFailed("bucket T=" + std::to_string(tokens) + " \u2014 " + error.what());
    }
}

// An empty loader falls back to platform::loadModel; passing one lets a caller supply models
// without that runtime.
StyleTTS2ModelStore::StyleTTS2ModelStore(std::optional<fs::path> directory, ComputeUnits computeUnits,
                                         ModelLoader loader)
    : directory_(std::move(directory)),
      computeUnits_(computeUnits),
      loader_(loader ? std::move(loader) : ModelLoader(platform::loadModel)) {}

// A CPU-only store overrides each model's choice; with any other setting the model's own
// preference wins and computeUnits_ is not passed on.
ComputeUnits StyleTTS2ModelStore::unitsFor(ComputeUnits preferred) const {
    return computeUnits_ == ComputeUnits::cpuOnly ? ComputeUnits::cpuOnly : preferred;
}

// A missing bundle gives modelFileNotFound, while a loader that throws or returns null gives
// corruptedModel with the file name. Takes no lock and touches no map: the callers store the
// result.
StyleTTS2ModelStore::Model StyleTTS2ModelStore::loadOne(const fs::path& folder, const std::string& file,
                                                        ComputeUnits units) const {
    const auto bundle = folder / file;
    if (!fs::exists(bundle)) throw StyleTTS2Error::modelFileNotFound(file);
    platform::ModelConfiguration configuration;
    configuration.computeUnits = units;
    Model model;
    try {
        model = loader_(bundle, configuration);
    } catch (const std::exception& error) {
        throw StyleTTS2Error::corruptedModel(file, error.what());
    }
    if (!model) throw StyleTTS2Error::corruptedModel(file, "the runtime returned no model");
    // Every model runs on the runtime's CPU provider here; the units asked for are what the log keeps.
    styleStoreLogger().info("Loaded " + file + " (" + std::string(platform::computeUnitsName(units)) + ")");
    return model;
}

void StyleTTS2ModelStore::loadIfNeeded(const DownloadProgressHandler& progress, std::stop_token stop) {
    // Taken before lock_ and held to the end, so a second caller waits and then finds the first
    // one's models instead of loading them again.
    std::lock_guard loading(loading_);
    {
        std::lock_guard guard(lock_);
        if (defaults_.contains(std::string(StyleNames::textEncoderFile))) return;
    }
    const auto folder = StyleTTS2ResourceDownloader::ensureDefaultModels(directory_, progress, stop);
    {
        std::lock_guard guard(lock_);
        // Recorded before the models load, because bucketModel() and repoDir() read the folder
        // from here.
        repoDirectory_ = folder;
    }
    styleStoreLogger().info(std::string(platform::PlatformWording::text("Loading StyleTTS2 CoreML models from ")) +
                            folder.string() + "\u2026");
    const auto started = std::chrono::steady_clock::now();
    for (const auto& entry : defaultModels) {
        const std::string file(entry.file);
        auto model = loadOne(folder, file, unitsFor(entry.units));
        // Locked just for the insertion and released at the end of each turn: loading can be slow,
        // and accessors can already answer for the models stored so far.
        std::lock_guard guard(lock_);
        defaults_[file] = std::move(model);
    }
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f",
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    styleStoreLogger().info(std::string("StyleTTS2 default models loaded in ") + seconds + "s");
}

// Each accessor copies the shared pointer under the lock, so a caller's model stays alive even if
// unload() empties the map meanwhile.
#define STYLETTS2_DEFAULT_ACCESSOR(function, fileName)                                      \
    StyleTTS2ModelStore::Model StyleTTS2ModelStore::function() const {                      \
        std::lock_guard guard(lock_);                                                       \
        auto found = defaults_.find(std::string(fileName));                                 \
        if (found == defaults_.end()) throw StyleTTS2Error::notInitialized();               \
        return found->second;                                                               \
    }
STYLETTS2_DEFAULT_ACCESSOR(textEncoder, StyleNames::textEncoderFile)
STYLETTS2_DEFAULT_ACCESSOR(bert, StyleNames::bertFile)
STYLETTS2_DEFAULT_ACCESSOR(refEncoder, StyleNames::refEncoderFile)
STYLETTS2_DEFAULT_ACCESSOR(fusedDiffusionSampler, StyleNames::fusedDiffusionSamplerFile)
STYLETTS2_DEFAULT_ACCESSOR(durationPredictor, StyleNames::durationPredictorFile)
STYLETTS2_DEFAULT_ACCESSOR(fusedF0nHarSource, StyleNames::fusedF0nHarSourceFile)
STYLETTS2_DEFAULT_ACCESSOR(decoderPre, StyleNames::decoderPreFile)
STYLETTS2_DEFAULT_ACCESSOR(decoderUpsample, StyleNames::decoderUpsampleFile)
#undef STYLETTS2_DEFAULT_ACCESSOR

int StyleTTS2ModelStore::resolveBucket(int count) {
    // Relies on the sizes being listed in ascending order, since the first one large enough wins:
    // among 64, 128 and 256, a count of 100 gets 128.
    for (int size : StyleTTS2Constants::bucketTokenSizes) {
        if (size >= count) return size;
    }
    throw StyleTTS2Error::noBucketAvailable(count);
}

StyleTTS2ModelStore::Model StyleTTS2ModelStore::bertModel(int tokenCount) {
    if (tokenCount <= StyleTTS2Constants::defaultBertTokens) return bert();
    return bucketModel(tokenCount, false);
}

StyleTTS2ModelStore::Model StyleTTS2ModelStore::samplerModel(int tokenCount) {
    // Must use the same limit as bertModel(), because the sampler's embedding is the BERT output
    // at the padded length which that limit selects.
    if (tokenCount <= StyleTTS2Constants::defaultBertTokens) return fusedDiffusionSampler();
    return bucketModel(tokenCount, true);
}

// Takes lock_ twice: once to look for a loaded model and copy the folder, once to store the new
// one. The fetch and load between them run unlocked, so two callers may load the same bucket; each
// gets its own model and the later one stays in the map.
StyleTTS2ModelStore::Model StyleTTS2ModelStore::bucketModel(int tokenCount, bool sampler) {
    const int bucket = resolveBucket(tokenCount);
    fs::path folder;
    {
        std::lock_guard guard(lock_);
        auto& map = sampler ? bucketSamplerModels_ : bucketBertModels_;
        if (auto found = map.find(bucket); found != map.end()) return found->second;
        if (!repoDirectory_) throw StyleTTS2Error::notInitialized();
        folder = *repoDirectory_;
    }
    StyleTTS2ResourceDownloader::ensureBucket(bucket, folder);
    std::string file;
    // A size without a case here is refused, so a new bucket needs a case as well as its entry in
    // the size list.
    switch (bucket) {
        case 64: file = sampler ? StyleNames::fusedDiffusionSamplerT64File : StyleNames::bertT64File; break;
        case 128: file = sampler ? StyleNames::fusedDiffusionSamplerT128File : StyleNames::bertT128File; break;
        case 256: file = sampler ? StyleNames::fusedDiffusionSamplerT256File : StyleNames::bertT256File; break;
        default: throw StyleTTS2Error::noBucketAvailable(tokenCount);
    }
    auto model = loadOne(folder, file, unitsFor(ComputeUnits::all));
    std::lock_guard guard(lock_);
    auto& map = sampler ? bucketSamplerModels_ : bucketBertModels_;
    map[bucket] = model;
    return model;
}

fs::path StyleTTS2ModelStore::repoDir() const {
    std::lock_guard guard(lock_);
    if (!repoDirectory_) throw StyleTTS2Error::notInitialized();
    return *repoDirectory_;
}

// A synthesis already holding a model's shared pointer carries on with it; the model is freed when
// its last holder lets go.
void StyleTTS2ModelStore::unload() {
    std::lock_guard guard(lock_);
    defaults_.clear();
    bucketBertModels_.clear();
    bucketSamplerModels_.clear();
}

}  // namespace DuzudAdeve
