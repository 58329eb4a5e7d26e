#pragma once
#include <filesystem>
#include <atomic>
#include <mutex>
#include <set>

#include "platform/audio/AudioBackend.h"
#include "platform/foundation/Clock.h"

namespace platform {

// A sound server in memory for tests. Sources play a signal (given as samples or read from a float
// WAV/raw file) when the test calls deliver(); blocks reach the handlers on the calling thread,
// stamped with the given absolute clock, so tests run in virtual time without a worker.
class FakeAudioBackend final : public AudioBackend {
public:
    explicit FakeAudioBackend(AbsoluteClock& clock = AbsoluteClock::system());
    ~FakeAudioBackend() override;

    // The server's state; "unreadable" makes the matching query answer none. Setting devices,
    // defaults or streams (running states included) tells the change observers, as the server does.
    void setDevices(std::vector<AudioNode> devices);
    void setDefaultInput(std::optional<uint32_t> id);
    void setDefaultOutput(std::optional<uint32_t> id);
    void setProcessNodes(std::vector<AudioProcessNode> nodes);
    void setUnreadable(bool devices, bool processes);
    // The server keeps objects from this client (its permissions hide them), as a sandbox's may.
    void setWithholdsObjects(bool withholds) { withholds_ = withholds; }
    // Removes a device and interrupts the streams on it, as an unplugged microphone does.
    void removeDevice(uint32_t id);

    // What a source (or, for taps, a process stream) plays: interleaved samples, repeated.
    void setSignal(uint32_t id, std::vector<float> interleaved, CaptureFormat format);
    // Reads interleaved 32-bit float samples from a raw file (no header).
    void setSignalFile(uint32_t id, const std::filesystem::path& file, CaptureFormat format);

    // Runs inside every openInput/openTap before it answers (e.g. to let virtual time pass).
    void setOpenHook(std::function<void()> hook);
    // The next error openInput/openTap throws (once), e.g. a refused link.
    void failNextOpen(AudioBackendError error);

    // Delivers `frames` frames of the signal to every open stream; a tap gets the sum of its
    // streams' signals. Returns the number of streams that got a block.
    int deliver(uint32_t frames);
    // Delivers one block of exactly these samples to every open input stream; the block reports
    // `droppedFramesBefore` frames lost ahead of it, as after an overrun.
    int deliverSamples(const std::vector<float>& interleaved, CaptureFormat format, uint64_t droppedFramesBefore = 0);
    // Tells every stream on the device that it was interrupted.
    void interrupt(uint32_t id, const std::string& reason = "device removed");

    // Output: runs every open playback stream's feeder for `frames` frames, as one period of the server,
    // and keeps what it played (silence where the feeder had nothing). Returns the number of streams.
    int render(uint32_t frames);
    // What the playback streams were given since they opened (interleaved), and how many frames the
    // server says it still holds (what pendingFrames() reports).
    std::vector<float> played() const;
    void setOutputDelay(uint64_t frames);
    int openOutputs() const;
    // The next openOutput throws this error (once).
    void failNextOutput(AudioBackendError error);

    struct OpenStream {
        bool isTap = false;
        uint32_t device = 0;
        std::vector<uint32_t> tapped;
    };
    std::vector<OpenStream> openStreams() const;
    int opened() const;

    // AudioBackend
    std::optional<std::vector<AudioNode>> devices() override;
    std::optional<uint32_t> defaultInput() override;
    std::optional<uint32_t> defaultOutput() override;
    std::optional<std::vector<AudioProcessNode>> processNodes() override;
    std::optional<bool> withholdsObjects() override { return withholds_.load(); }
    std::unique_ptr<CaptureStream> openInput(std::optional<uint32_t> device, CaptureHandlers handlers) override;
    std::unique_ptr<CaptureStream> openTap(const std::vector<uint32_t>& processNodes,
                                           CaptureHandlers handlers) override;
    // The default output's signal (setSignal on the sink) is what its monitor delivers.
    std::unique_ptr<CaptureStream> openOutputMix(CaptureHandlers handlers) override;
    std::unique_ptr<PlaybackStream> openOutput(std::optional<uint32_t> device, CaptureFormat format,
                                               PlaybackHandlers handlers) override;
    int addChangeObserver(std::function<void()> observer) override;
    void removeChangeObserver(int token) override;

private:
    class Stream;
    class Output;
    struct Signal {
        std::vector<float> samples;
        CaptureFormat format;
        std::size_t position = 0;
    };
    std::vector<float> take(Signal& signal, uint32_t frames);
    void notifyObservers();
    void runOpenHook();
    void throwPendingErrorLocked();

    AbsoluteClock& clock_;
    mutable std::mutex mutex_;
    std::vector<AudioNode> devices_;
    std::optional<uint32_t> defaultInput_, defaultOutput_;
    std::vector<AudioProcessNode> processes_;
    bool devicesUnreadable_ = false, processesUnreadable_ = false;
    std::atomic<bool> withholds_{false};
    std::map<uint32_t, Signal> signals_;
    std::optional<AudioBackendError> nextError_;
    std::function<void()> openHook_;
    std::set<Stream*> streams_;
    std::set<Output*> outputs_;
    std::vector<float> played_;
    std::atomic<uint64_t> outputDelay_{0};
    std::optional<AudioBackendError> nextOutputError_;
    int opened_ = 0;
    std::map<int, std::function<void()>> observers_;
    int nextObserver_ = 1;
};

}  // namespace platform
