/*
 * Fits the Nemotron 3 diarizer to the common offline interface, using the fast() preset.
 * loadModels() must succeed before diarize(), which otherwise throws notInitialized. Each run
 * computes probabilities for the whole recording, cuts them into segments and gives each one its
 * mean probability as a score. One mutex guards the diarizer pointer and another serialises runs,
 * so loading or cleanup need not wait for a run.
 */
#include "DuzudAdeve/Diarizer/Nemotron3/Nemotron3Family.h"

#include <mutex>

#include "DuzudAdeve/Diarizer/Nemotron3/Nemotron3Diarizer.h"
#include "DuzudAdeve/Diarizer/DiarizerError.h"
#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

namespace {

class Nemotron3FamilyDiarizer final : public OfflineDiarizer {
public:
    explicit Nemotron3FamilyDiarizer(std::optional<std::filesystem::path> modelsDirectory)
        : modelsDirectory_(std::move(modelsDirectory)) {}

    // The stop token is looked at only on entry. Loading happens before the lock is taken, so
    // other calls are not held up, and if it throws the previous diarizer stays in place.
    void loadModels(const DownloadProgressHandler& progress, std::stop_token stop) override {
        if (stop.stop_requested()) throw platform::CancellationError();
        const auto& config = Nemotron3Config::fast();
        auto diarizer = std::make_shared<Nemotron3Diarizer>(
            config, Nemotron3Models::loadFromHuggingFace(config, modelsDirectory_, platform::ComputeUnits::all, progress));
        std::lock_guard lock(mutex_);
        diarizer_ = std::move(diarizer);
    }

    bool isAvailable() const override { return current() != nullptr; }

    DiarizationResult diarize(std::span<const float> samples, std::stop_token stop) override {
        if (stop.stop_requested()) throw platform::CancellationError();
        // This shared pointer keeps the diarizer alive to the end of the run, even if cleanup() or
        // a reload replaces it meanwhile.
        const auto diarizer = current();
        if (!diarizer) throw DiarizerError(DiarizerError::Kind::notInitialized);
        // One run at a time: the diarizer's arrays are shared by its steps.
        std::lock_guard run(runMutex_);
        const auto rows = diarizer->processComplete(samples);
        constexpr int S = Nemotron3Config::numSpeakers;
        DiarizationResult result;
        // Threshold 0.5, frames of 0.01 s, and segments under 0.05 s dropped.
        for (const auto& segment : Nemotron3Diarizer::segments(rows.probabilities, rows.frameCount, S, 0.5f, 0.01f,
                                                               0.05f)) {
            // Recovers the frame index from seconds. Adding 0.5 rounds to nearest, so a quotient
            // of 28.9999 gives 29 where plain truncation would give 28.
            const int first = static_cast<int>(segment.startSeconds / 0.01f + 0.5f);
            const int last = static_cast<int>(segment.endSeconds / 0.01f + 0.5f);
            float sum = 0;
            for (int t = first; t < last; ++t)
                sum += rows.probabilities[static_cast<std::size_t>(t) * S + segment.speakerIndex];
            // Speaker labels count from 1: index 0 becomes "S1".
            std::string id = "S";
            id += std::to_string(segment.speakerIndex + 1);
            result.segments.emplace_back(id, std::vector<float>{}, segment.startSeconds, segment.endSeconds,
                                         last > first ? sum / static_cast<float>(last - first) : 0.0f);
        }
        return result;
    }

    void cleanup() override {
        std::lock_guard lock(mutex_);
        diarizer_.reset();
    }

private:
    std::shared_ptr<Nemotron3Diarizer> current() const {
        std::lock_guard lock(mutex_);
        return diarizer_;
    }

    const std::optional<std::filesystem::path> modelsDirectory_;
    mutable std::mutex mutex_;
    // Held for a whole run, unlike mutex_, which is held only while the pointer is read or
    // swapped.
    std::mutex runMutex_;
    std::shared_ptr<Nemotron3Diarizer> diarizer_;
};

}  // namespace

// Checks the preset up front, so a bad one throws here; no models are loaded until loadModels().
std::unique_ptr<OfflineDiarizer> makeNemotron3Family(const DiarizerOptions& options) {
    Nemotron3Config::fast().validate();
    return std::make_unique<Nemotron3FamilyDiarizer>(options.modelsDirectory);
}

}  // namespace DuzudAdeve
