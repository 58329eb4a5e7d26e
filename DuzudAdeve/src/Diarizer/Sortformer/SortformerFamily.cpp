/*
 * Adapts OfflineSortformerDiarizer to the OfflineDiarizer interface and offers a factory for it.
 * Loading, the availability check and diarization each fetch the current diarizer through
 * current() and then work on that instance. The shared pointer is the only state that changes, and
 * a mutex guards its reads and its replacement.
 */
#include "DuzudAdeve/Diarizer/Sortformer/SortformerFamily.h"

#include <mutex>

#include "DuzudAdeve/Diarizer/Sortformer/OfflineSortformerDiarizer.h"
#include "DuzudAdeve/src/Diarizer/DiarizerFamilies.h"
#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

namespace {

class SortformerFamilyDiarizer final : public OfflineDiarizer {
public:
    explicit SortformerFamilyDiarizer(std::optional<std::filesystem::path> modelsDirectory)
        : modelsDirectory_(std::move(modelsDirectory)) {}

    void loadModels(const DownloadProgressHandler& progress, std::stop_token stop) override {
        if (stop.stop_requested()) throw platform::CancellationError();
        // One snapshot supplies the configuration and receives the models, so a cleanup() in
        // between cannot mix two instances; the models then land in the instance being replaced.
        const auto diarizer = current();
        diarizer->initialize(OfflineSortformerModels::loadFromHuggingFace(diarizer->config(), modelsDirectory_,
                                                                          platform::ComputeUnits::all, progress));
    }

    bool isAvailable() const override { return current()->isAvailable(); }

    DiarizationResult diarize(std::span<const float> samples, std::stop_token stop) override {
        if (stop.stop_requested()) throw platform::CancellationError();
        const auto timeline = current()->processComplete(samples);
        return finalizedSlotSegments(*timeline);
    }

    // The diarizer cannot drop its models, so a fresh one takes its place; a call still running keeps
    // the old one alive until it returns.
    void cleanup() override {
        std::lock_guard lock(mutex_);
        diarizer_ = std::make_shared<OfflineSortformerDiarizer>();
    }

private:
    // The lock covers just the pointer copy, so a long diarize() does not hold up cleanup() or
    // isAvailable().
    std::shared_ptr<OfflineSortformerDiarizer> current() const {
        std::lock_guard lock(mutex_);
        return diarizer_;
    }

    const std::optional<std::filesystem::path> modelsDirectory_;
    mutable std::mutex mutex_;
    std::shared_ptr<OfflineSortformerDiarizer> diarizer_ = std::make_shared<OfflineSortformerDiarizer>();
};

}  // namespace

std::unique_ptr<OfflineDiarizer> makeSortformerFamily(const DiarizerOptions& options) {
    // The offline configuration is checked before the diarizer is built; models are not fetched
    // until loadModels().
    OfflineSortformerConfig::offlineV2_1().validate();
    return std::make_unique<SortformerFamilyDiarizer>(options.modelsDirectory);
}

}  // namespace DuzudAdeve
