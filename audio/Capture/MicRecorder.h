#pragma once
#include <atomic>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/Capture/TrackClock.h"
#include "audio/Capture/TrackOutputs.h"
#include "audio/Files/AudioFileWriter.h"
#include "audio/Buffers/AudioRingBuffer.h"
#include "audio/Capture/MicError.h"
#include "platform/audio/AudioBackend.h"
#include "platform/audio/PcmBlock.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/SerialQueue.h"

namespace LorvanAudio {

// Captures the microphone as 16 kHz mono float: in memory for a dictation (start/stop), or streamed
// to a WAV track, an optional ring and a per-block callback for a meeting (startStreaming/
// stopStreaming), with a watchdog that rebuilds a capture that stopped delivering.
//
// Blocks leave the audio thread through the backend's lock-free hand-off; conversion, the writer,
// the ring and `onSamples` run on the stream's worker thread. Owned through a shared_ptr: timers and
// stream callbacks hold it weakly, so a block arriving after the recorder is gone is dropped.
class MicRecorder : public std::enable_shared_from_this<MicRecorder> {
public:
    static constexpr double sampleRate = 16000;
    static constexpr double silenceBeforeRecovery = 1.0;

    // Where the recorder gets audio and time from; tests hand in a fake backend and virtual time.
    struct Environment {
        platform::AudioBackend* backend = nullptr;
        platform::AbsoluteClock* absolute = nullptr;
        platform::MonotonicClock* monotonic = nullptr;
        platform::TimerService* timers = nullptr;
        static Environment system();
    };

    static std::shared_ptr<MicRecorder> make(std::optional<std::string> preferredDeviceUID,
                                             Environment environment = Environment::system());
    ~MicRecorder();

    // Throws MicError. Does nothing when already running.
    void start();
    // Never fails; the utterance in dictation mode, empty when streaming or not running.
    std::vector<float> stop();
    // Throws the writer's error or the error of start().
    void startStreaming(const std::filesystem::path& url, double sessionStart);
    std::optional<std::filesystem::path> stopStreaming();

    bool isRecording() const;
    float currentLevel() const;
    double currentDuration() const;
    bool isDigitallySilent(double afterSeconds) const;
    double startOffset() const;

    // There is no per-application microphone authorization for PipeWire clients: granted.
    static bool requestPermission() { return true; }
    static bool shouldRebuild(bool running, bool streaming, bool recovering, double quietFor, double threshold) {
        return running && streaming && !recovering && quietFor >= threshold;
    }
    // Channel 0 of a block as a planar mono float block; none when the block is not consistent.
    static std::optional<platform::PcmBlock> firstChannel(const platform::PcmBlock& block);

    // Set by the owner before a start.
    void setRing(std::shared_ptr<AudioRingBuffer> ring);
    void setOnSamples(std::function<void(const std::vector<float>&)> handler);
    void setOnCaptureLost(std::function<void(std::exception_ptr)> handler);
    void setVoiceProcessingEnabled(bool enabled);
    void setPreferredDeviceUID(std::optional<std::string> uid);

    std::optional<std::string> activeDeviceName() const;
    std::optional<std::filesystem::path> fileURL() const;
    std::exception_ptr recordingError() const;
    // While the track's writes fail (a full disk): the newest one's error.
    std::optional<platform::PlatformError> writeFailure() const;
    int deviceChanges() const { return deviceChanges_.load(); }

    // Runs the watchdog's pending rounds to completion (tests in virtual time).
    void flushWatchdog() {
        watchdogQueue_->sync([] {});
    }

private:
    MicRecorder(std::optional<std::string> preferredDeviceUID, Environment environment);

    void startLocked();  // operation_ held
    std::vector<float> stopLocked();
    std::optional<std::string> selectDevice(std::optional<uint32_t>& pin);
    // `endsAt` is the absolute time the chunk ends: the block's arrival, or its start for the silence
    // of frames dropped before it.
    void receive(const platform::CapturedBlock& block, std::vector<float>& chunk, double endsAt);
    void watchForDeviceChanges() { watchingChanges_.store(true); }
    void removeDeviceWatch() { watchingChanges_.store(false); }
    void startWatchdog();
    void recoverFromDeviceChange();
    // The rebuild failed only because the sound server, still there, did not answer in time.
    bool busyServer(const std::exception_ptr& failure) const;
    double monotonicSeconds() const;
    double absoluteSeconds(std::chrono::system_clock::time_point t) const;

    Environment env_;
    // Serialises start, stop, streaming and rebuilds; never taken on the audio or worker thread.
    std::mutex operation_;
    std::unique_ptr<platform::CaptureStream> engine_;

    mutable std::mutex lock_;                                   // guards everything below that is marked (L)
    std::vector<float> samples_;                                // (L)
    bool isRunning_ = false;                                    // (L)
    std::shared_ptr<AudioRingBuffer> ring_;                     // (L)
    std::function<void(const std::vector<float>&)> onSamples_;  // (L)
    bool voiceProcessingEnabled_ = false;                       // (L)
    std::optional<std::string> preferredDeviceUID_;             // (L)
    std::optional<std::string> activeDeviceName_;               // (L)
    std::shared_ptr<AudioFileWriter> writer_;                   // (L)
    std::optional<std::filesystem::path> fileURL_;              // (L)
    std::exception_ptr recordingError_;                         // (L)
    double sessionStart_ = 0;                                   // (L) absolute seconds
    std::optional<double> firstSampleAt_;                       // (L) absolute seconds
    TrackClock clock_{sampleRate};                              // (L) places a track's blocks in true time
    std::function<void(std::exception_ptr)> onCaptureLost_;     // (L)
    bool isRecovering_ = false;                                 // (L)
    bool rebuildPending_ = false;                               // (L) a rebuild the busy server must answer yet
    std::optional<double> lastSampleAt_;                        // (L) monotonic seconds of the newest block
    std::optional<double> captureStartedAt_;                    // (L) monotonic seconds of the latest start
    platform::TimerHandle watchdogTimer_;                       // (L)
    bool heardAnything_ = false;                                // (L)
    std::vector<float> levelWindow_;                            // (L) at most 800 newest samples

    std::atomic<int> deviceChanges_{0};
    std::atomic<bool> watchingChanges_{false};
    std::shared_ptr<platform::SerialQueue> watchdogQueue_ =
        std::make_shared<platform::SerialQueue>("com.lorvan.mic.watchdog");
};

}  // namespace LorvanAudio
