/*
 * Wraps the LS-EEND diarizer as an offline family that turns a whole recording into segments in
 * one call. Loading builds a model and a diarizer, then swaps the finished one in; diarize() takes
 * the current one and runs it. The only shared state that changes is the diarizer pointer, which
 * mutex_ guards and which is never null. Until loadModels() succeeds, and again after cleanup(),
 * it points to a diarizer built without a model.
 */
#include "DuzudAdeve/Diarizer/LSEEND/LSEENDFamily.h"

#include <mutex>

#include "DuzudAdeve/Diarizer/LSEEND/LSEENDDiarizer.h"
#include "DuzudAdeve/src/Diarizer/DiarizerFamilies.h"
#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

namespace {

class LSEENDFamilyDiarizer final : public OfflineDiarizer {
public:
    explicit LSEENDFamilyDiarizer(std::optional<std::filesystem::path> modelsDirectory)
        : modelsDirectory_(std::move(modelsDirectory)) {}

    void loadModels(const DownloadProgressHandler& progress, std::stop_token stop) override {
        if (stop.stop_requested()) throw platform::CancellationError();
        auto model = LSEENDModel::loadFromHuggingFace(ModelNames::LSEEND::defaultVariant,
                                                      ModelNames::LSEEND::defaultStep, modelsDirectory_,
                                                      platform::ComputeUnits::cpuOnly, progress);
        auto diarizer = std::make_shared<LSEENDDiarizer>(std::move(model), std::nullopt);
        // The lock covers only the swap. The slow load runs outside it, so calls made meanwhile
        // use the old diarizer, which also stays in place if the load throws.
        std::lock_guard lock(mutex_);
        diarizer_ = std::move(diarizer);
    }

    bool isAvailable() const override { return current()->isAvailable(); }

    DiarizationResult diarize(std::span<const float> samples, std::stop_token stop) override {
        const auto diarizer = current();
        const auto timeline = diarizer->processComplete(samples, std::nullopt, std::nullopt, true, {}, stop);
        return finalizedSlotSegments(*timeline);
    }

    // A running call keeps the diarizer it started with.
    void cleanup() override {
        std::lock_guard lock(mutex_);
        diarizer_ = std::make_shared<LSEENDDiarizer>();
    }

private:
    std::shared_ptr<LSEENDDiarizer> current() const {
        std::lock_guard lock(mutex_);
        return diarizer_;
    }

    const std::optional<std::filesystem::path> modelsDirectory_;
    mutable std::mutex mutex_;
    std::shared_ptr<LSEENDDiarizer> diarizer_ = std::make_shared<LSEENDDiarizer>();
};

}  // namespace

std::unique_ptr<OfflineDiarizer> makeLSEENDFamily(const DiarizerOptions& options) {
    return std::make_unique<LSEENDFamilyDiarizer>(options.modelsDirectory);
}

}  // namespace DuzudAdeve
