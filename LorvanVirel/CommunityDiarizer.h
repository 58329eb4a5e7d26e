#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "LorvanCore/Live/WindowDiarizing.h"
#include "LorvanVirel/OfflineDiarizing.h"
#include "platform/foundation/LoadOnce.h"

namespace LorvanVirel {

// The application's adapter to the speech package's offline diarizers, through the package's front
// door (the process's own is the offline-diarizer family): a window diarizer that answers
// through a fallback when the package cannot, a voiceprint of a short recording, and the diarizer's
// model management. Nothing here throws to its callers; failures are logged.
class CommunityDiarizer final : public LorvanCore::WindowDiarizing {
public:
    // Holds the process's one prepared diarizer. Preparations (and downloads) run one at a time, so two
    // never write the same model folder at once. Work started in the background runs on threads the
    // engine keeps, so the owner that ends the process can stop and join it.
    class Engine {
    public:
        struct Options {
            OfflineDiarizerFactory factory;  // none: every preparation fails (tests of the fallback)
            std::filesystem::path modelsRoot;
            std::function<void(std::string_view)> log;
            // Whether missing models may be fetched; none: always (the package's own hub or a test's).
            std::function<bool()> fetchable;
        };
        explicit Engine(Options options);
        ~Engine();
        Engine(const Engine&) = delete;
        Engine& operator=(const Engine&) = delete;
        static const std::shared_ptr<Engine>& shared();

        // The prepared diarizer, preparing it first when needed; a failure keeps nothing.
        std::shared_ptr<OfflineDiarizer> manager();
        // The prepared diarizer when there is one; never starts a preparation.
        std::shared_ptr<OfflineDiarizer> prepared() const { return once_.loaded(); }
        // A fresh diarizer whose models are made present, not kept.
        void downloadModels();
        // Starts prepare() or download() on a thread of the engine's and returns at once.
        void startPreparing();
        void startDownloading();
        // Stops every preparation and download under way (background or not) and waits up to `bound`
        // for them to end, joining the engine's threads; whether all ended. Later work starts afresh.
        // For an owner about to end the process: a load running on into the exit touches what the
        // exit has already torn down.
        bool finish(std::chrono::milliseconds bound);

        const std::filesystem::path& modelsRoot() const { return options_.modelsRoot; }
        void log(std::string_view line) const;
        // Whether missing models may be fetched at all: the public hub publishes them compiled for another
        // platform, so only a mirror the user named serves them in a form this runtime reads.
        bool fetchable() const;
        // Why the last fetch of the models failed; cleared once one succeeds.
        std::optional<std::string> lastFetchFailure() const;

    private:
        struct Worker {
            std::thread thread;
            bool done = false;
        };

        std::unique_ptr<OfflineDiarizer> make() const;
        // Loads `diarizer`'s models, fetching what is missing when that is allowed, and notes the outcome.
        void load(OfflineDiarizer& diarizer);
        std::stop_token stopToken() const;
        void startWorker(std::function<void(Engine&)> job);
        bool workersEnded() const;
        void joinEndedWorkers();

        Options options_;
        std::timed_mutex preparing_;  // held across a preparation or download
        mutable std::mutex workersLock_;
        std::condition_variable workerEnded_;
        std::list<Worker> workers_;
        std::stop_source stopping_;  // under workersLock_; replaced once used
        mutable std::mutex failureLock_;
        std::optional<std::string> lastFetchFailure_;
        platform::LoadOnce<OfflineDiarizer> once_;
    };

    // The error of a window that is not 16 kHz.
    struct Unsupported : std::runtime_error {
        explicit Unsupported(double rate);
        double sampleRate;
    };

    static constexpr std::int64_t approximateBytes = 21'000'000;

    // One object serves one meeting's windows. When the models cannot be prepared, the later windows of
    // that meeting go straight to the fallback until the model folders change (models installed meanwhile):
    // without models, each attempt is a download that fails again.
    explicit CommunityDiarizer(std::shared_ptr<LorvanCore::WindowDiarizing> fallback,
                               std::shared_ptr<Engine> engine = Engine::shared());

    std::vector<LorvanCore::SpeakerReconciler::Span> cluster(
        std::span<const float> samples, int64_t windowStartMs,
        const std::vector<LorvanCore::SpeakerReconciler::Span>& spans, double sampleRate) override;

    // Whether the diarizer's parameter file is in one of its model folders.
    static bool isDownloaded(const Engine& engine = *Engine::shared());
    // The folder the converted models go into, and what to say while they are missing and cannot be fetched.
    static std::filesystem::path bundleFolder(const Engine& engine = *Engine::shared());
    // What that folder holds once complete, as a list for the user ("Segmentation.mlmodelc, …, each a folder
    // holding model.onnx, and plda-parameters.json").
    static std::string bundleContents();
    static std::string missingBundleText(const Engine& engine = *Engine::shared());
    // The unit-length embedding of the recording's main speaker; never starts a download.
    static std::optional<std::vector<float>> voiceprint(std::span<const float> samples,
                                                        Engine& engine = *Engine::shared());
    static void prepare(Engine& engine = *Engine::shared());
    static void download(Engine& engine = *Engine::shared());

    // The package's segments as spans on the caller's time line, sorted by start.
    static std::vector<LorvanCore::SpeakerReconciler::Span> spans(const DiarizationResult& result,
                                                                  int64_t windowStartMs);
    // The main speaker's embedding scaled to length 1; nothing when there is none to scale.
    static std::optional<std::vector<float>> mainSpeakerEmbedding(const DiarizationResult& result);

private:
    std::vector<LorvanCore::SpeakerReconciler::Span> fallBack(
        const std::exception& error, std::span<const float> samples, int64_t windowStartMs,
        const std::vector<LorvanCore::SpeakerReconciler::Span>& spans, double sampleRate);

    // What the model folders held when a preparation last failed: the same folders fail the same way.
    struct FolderState {
        std::vector<std::pair<bool, std::filesystem::file_time_type>> entries;
        bool operator==(const FolderState&) const = default;
    };
    struct FailedPreparation {
        std::exception_ptr error;
        FolderState folders;
    };
    FolderState folderState() const;
    std::shared_ptr<OfflineDiarizer> diarizer();

    std::shared_ptr<LorvanCore::WindowDiarizing> fallback_;
    std::shared_ptr<Engine> engine_;
    std::mutex failedLock_;
    std::optional<FailedPreparation> failed_;
};

}  // namespace LorvanVirel
