#pragma once
#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "audio/Files/AudioFileWriter.h"
#include "audio/Buffers/AudioRingBuffer.h"
#include "audio/Capture/TrackClock.h"
#include "audio/Capture/TrackOutputs.h"
#include "platform/audio/AudioBackend.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/LocalizedError.h"
#include "platform/foundation/SerialQueue.h"

namespace LorvanAudio {

// Records what a call application plays: the PipeWire output streams of its processes (its process
// tree and identifier family), linked into one capture stream and mixed to mono, converted to
// 16 kHz and delivered to a WAV track, an optional ring and an optional handler. Every 2 s, and
// whenever the sound server's streams change, it recomputes the application's streams and, when the
// set changed, builds a new capture over it.
//
// Owned through a shared_ptr (the watcher and stream callbacks hold it weakly).
class ProcessAudioTap : public std::enable_shared_from_this<ProcessAudioTap> {
public:
    static constexpr double sampleRate = 16000;

    class TapError : public platform::LocalizedError {
    public:
        enum class Kind {
            processNotFound,
            tapFailed,
            deviceFailed,
            permissionDenied,
            formatUnavailable,
            unsupportedSystem
        };
        static TapError processNotFound(const std::string& appName);
        static TapError tapFailed(int32_t status);
        static TapError deviceFailed(int32_t status);
        static TapError permissionDenied();
        static TapError formatUnavailable();
        static TapError unsupportedSystem();
        Kind kind() const { return kind_; }
        int32_t status() const { return status_; }

    private:
        TapError(Kind kind, const std::string& description, int32_t status = 0)
            : LocalizedError(description), kind_(kind), status_(status) {}
        Kind kind_;
        int32_t status_;
    };

    struct Environment {
        platform::AudioBackend* backend = nullptr;
        platform::AbsoluteClock* absolute = nullptr;
        platform::MonotonicClock* monotonic = nullptr;
        platform::TimerService* timers = nullptr;
        std::filesystem::path procRoot = "/proc";
        static Environment system();
    };

    static std::shared_ptr<ProcessAudioTap> make(Environment environment = Environment::system());
    ~ProcessAudioTap();

    // Throws TapError (permissionDenied, unsupportedSystem) or the writer's error. Does nothing
    // while capturing. `sessionStart` is absolute seconds (the AbsoluteClock's epoch seconds).
    void start(const std::vector<int32_t>& pids, const std::string& appName, double sessionStart,
               const std::filesystem::path& fileURL);
    void retarget(const std::vector<int32_t>& pids, const std::string& appName);
    // Once it returns no capture of this tap exists any more, also none an in-flight watcher round
    // was building.
    std::optional<std::filesystem::path> stop();

    float currentLevel() const;
    bool isSilent(double afterSeconds) const;
    double startOffset() const;
    std::string appNameForLog() const;

    static std::vector<uint32_t> tappableObjects(const std::vector<int32_t>& pids,
                                                 platform::AudioBackend& backend = platform::AudioBackend::system(),
                                                 const std::filesystem::path& procRoot = "/proc");
    static std::vector<uint32_t> tappableObjects(const std::vector<int32_t>& pids,
                                                 const std::vector<platform::AudioProcessNode>& nodes,
                                                 const std::filesystem::path& procRoot = "/proc");
    // The first stream object of the process, if it has one.
    static std::optional<uint32_t> processObject(int32_t pid, const std::vector<platform::AudioProcessNode>& nodes);
    static std::optional<uint32_t> processObject(int32_t pid,
                                                 platform::AudioBackend& backend = platform::AudioBackend::system());

    void setOnSamples(std::function<void(const std::vector<float>&)> handler);
    void setRing(std::shared_ptr<AudioRingBuffer> ring);
    // Told once per capture about the first failure that loses call audio (a capture refused or
    // broken after the start); the same error is kept in recordingError().
    void setOnFailure(std::function<void(std::exception_ptr)> handler);

    bool isCapturing() const { return isCapturing_.load(); }
    int64_t callbackCount() const;
    int64_t frameCount() const;
    std::optional<std::string> lastSkipReason() const;
    std::optional<std::filesystem::path> fileURL() const;
    std::exception_ptr recordingError() const;
    // While the track's writes fail (a full disk): the newest one's error.
    std::optional<platform::PlatformError> writeFailure() const;
    int64_t tappedProcessCount() const;

    // Runs the watcher's pending rounds to completion (tests in virtual time).
    void flushWatcher() {
        watchQueue_->sync([] {});
    }

private:
    explicit ProcessAudioTap(Environment environment);

    void attachIfChanged();
    void startWatchingForProcesses();
    // `endsAt` is the absolute time the samples end: the block's arrival, or its start for the
    // silence of frames dropped before it.
    void receive(uint64_t generation, const platform::CapturedBlock& block, const std::vector<float>* samples,
                 const char* skipReason, double endsAt);
    void reportFailure(std::exception_ptr error);
    void runOnWatchQueue(const char* failurePrefix);
    double monotonicSeconds() const;

    Environment env_;
    mutable std::mutex lock_;
    std::unique_ptr<platform::CaptureStream> stream_;           // (locked) the current capture
    uint64_t generation_ = 0;                                   // (locked) which capture may deliver
    std::shared_ptr<AudioFileWriter> writer_;                   // (locked)
    std::shared_ptr<AudioRingBuffer> ring_;                     // (locked)
    std::function<void(const std::vector<float>&)> onSamples_;  // (locked)
    std::function<void(std::exception_ptr)> onFailure_;         // (locked)
    double sessionStart_ = 0;                                   // (locked) absolute seconds
    std::optional<double> firstSampleAt_;                       // (locked) absolute seconds
    TrackClock clock_{sampleRate};                              // (locked) places blocks in true time
    std::vector<int32_t> targetPIDs_;                           // (locked)
    std::string appName_;                                       // (locked)
    // (locked) The tapped streams by id and serial: a stream re-created under a reused id is a new one.
    std::set<std::pair<uint32_t, uint64_t>> tappedObjects_;
    platform::TimerHandle watchTimer_;              // (locked)
    std::optional<int> changeObserver_;             // (locked) the backend's token while capturing
    int64_t callbackCount_ = 0;                     // (locked)
    int64_t frameCount_ = 0;                        // (locked)
    std::optional<std::string> lastSkipReason_;     // (locked)
    std::optional<std::filesystem::path> fileURL_;  // (locked)
    std::exception_ptr recordingError_;             // (locked)
    bool failureReported_ = false;                  // (locked)
    int64_t tappedProcessCount_ = 0;                // (locked)
    float lastLevel_ = 0;                           // (locked)
    double lastLevelAt_ = -1;                       // (locked) monotonic seconds
    std::atomic<bool> isCapturing_{false};
    std::shared_ptr<platform::SerialQueue> watchQueue_ =
        std::make_shared<platform::SerialQueue>("com.lorvan.tap.watch");
};

}  // namespace LorvanAudio
