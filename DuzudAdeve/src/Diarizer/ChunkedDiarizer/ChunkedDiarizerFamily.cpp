/*
 * Adapts DiarizerManager to the OfflineDiarizer interface and serializes access to it. One mutex
 * guards the manager in each method, so loading, diarizing and cleanup may be called from
 * different threads. loadModels has to succeed before diarize can give a result.
 */
#include "DuzudAdeve/Diarizer/ChunkedDiarizer/ChunkedDiarizerFamily.h"

#include <mutex>

#include "DuzudAdeve/Diarizer/ChunkedDiarizer/DiarizerManager.h"
#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

namespace {

class ChunkedFamilyDiarizer final : public OfflineDiarizer {
public:
    explicit ChunkedFamilyDiarizer(std::optional<std::filesystem::path> modelsDirectory)
        : modelsDirectory_(std::move(modelsDirectory)) {}

    void loadModels(const DownloadProgressHandler& progress, std::stop_token stop) override {
        if (stop.stop_requested()) throw platform::CancellationError();
        // Loading runs before the lock is taken, so a long download does not block the other
        // methods; only the hand-over to the manager is guarded. The last path component is
        // dropped again further down, where the hub gets the parent folder.
        auto models = DiarizerModels::load(
            modelsDirectory_ ? std::optional(*modelsDirectory_ / "speaker-diarization") : std::nullopt, std::nullopt,
            progress);
        std::lock_guard lock(mutex_);
        manager_.initialize(std::move(models));
    }

    bool isAvailable() const override {
        std::lock_guard lock(mutex_);
        return manager_.isAvailable();
    }

    DiarizationResult diarize(std::span<const float> samples, std::stop_token stop) override {
        if (stop.stop_requested()) throw platform::CancellationError();
        std::lock_guard lock(mutex_);
        return manager_.performCompleteDiarization(samples);
    }

    void cleanup() override {
        std::lock_guard lock(mutex_);
        manager_.cleanup();
    }

private:
    const std::optional<std::filesystem::path> modelsDirectory_;
    mutable std::mutex mutex_;
    DiarizerManager manager_;
};

}  // namespace

std::unique_ptr<OfflineDiarizer> makeChunkedDiarizerFamily(const DiarizerOptions& options) {
    DiarizerConfig::defaultConfig().validate();
    return std::make_unique<ChunkedFamilyDiarizer>(options.modelsDirectory);
}

}  // namespace DuzudAdeve
