#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/LocalizedError.h"

namespace platform {

// A device node of the sound server: something that records (a source) or plays (a sink).
struct AudioNode {
    uint32_t id = 0;
    std::string uid;             // persistent name of the node
    std::string name;            // display name
    uint32_t inputChannels = 0;  // channels it records; 0 for a sink
    bool isSink = false;
    // The node's and its device's properties (device.bus, device.form-factor, …) and, when known,
    // "port.type" of the device's active route on the node's side.
    std::map<std::string, std::string> properties;
    // Data flows through the node now: some client records from (or plays to) it.
    bool isRunning = false;
    bool operator==(const AudioNode&) const = default;
};

// A stream of a client process: the server's counterpart of a per-process audio object.
struct AudioProcessNode {
    uint32_t id = 0;
    int32_t pid = -1;              // application.process.id; -1 when the client did not say
    std::string bundleIdentifier;  // Flatpak app id, else application.process.binary; may be empty
    bool plays = false;            // an output stream (its sound can be tapped); else it records
    // object.serial: unlike the id, which the server hands to the next new object at once, never
    // reused, so a stream re-created under the same id is told apart. 0 when unknown.
    uint64_t serial = 0;
    // The application's own id (Flatpak or portal app id, or the application.id the client set);
    // empty for a plain executable, whose name says nothing about which program it is.
    std::string applicationId;
    // The stream is linked and moving data (not corked, not idle).
    bool isRunning = false;
    bool operator==(const AudioProcessNode&) const = default;
};

struct CaptureFormat {
    double sampleRate = 0;
    uint32_t channels = 0;
    bool operator==(const CaptureFormat&) const = default;
};

// One block as the server delivered it: interleaved 32-bit float, valid for the handler call only.
struct CapturedBlock {
    const float* samples = nullptr;
    uint32_t frames = 0;
    CaptureFormat format;
    // Stamped on the audio thread when the block arrived (absolute time).
    std::chrono::system_clock::time_point capturedAt;
    // Frames of this format lost just before this block because the consumer fell behind; a track
    // stays aligned with the others when they are replaced by as much silence.
    uint64_t droppedFramesBefore = 0;
};

struct CaptureHandlers {
    // Runs on the stream's own worker thread, never on the audio thread, one block at a time.
    std::function<void(const CapturedBlock&)> onBlock;
    // The stream lost its device or was refused after it started; runs on the backend's event
    // thread, which the handler may use to open or close streams.
    std::function<void(const std::string& reason)> onInterrupted;
};

// An open capture. Destroying it disconnects it: once the destructor returns no handler runs and
// nothing of it (stream, links, threads) is left in the server or the process.
class CaptureStream {
public:
    virtual ~CaptureStream() = default;
    virtual CaptureFormat format() const = 0;
    // Blocks that the audio thread had to drop because the worker fell behind.
    virtual uint64_t droppedBlocks() const { return 0; }
};

// What a playback stream asks of its feeder.
struct PlaybackHandlers {
    // Runs on the audio thread for every period: writes up to `frames` interleaved frames into `out` and
    // returns how many it wrote; the rest of the period is silence. Must not block, lock or allocate.
    std::function<uint32_t(float* out, uint32_t frames)> onRender;
    // The stream lost its device or was refused after it started; runs on the backend's event thread.
    std::function<void(const std::string& reason)> onInterrupted;
};

// An open output. Destroying it disconnects it: once the destructor returns onRender no longer runs.
class PlaybackStream {
public:
    virtual ~PlaybackStream() = default;
    virtual CaptureFormat format() const = 0;
    // Frames handed over by onRender that the listener has not heard yet (queued in the server and the
    // device's own delay), as the server last reported it.
    virtual uint64_t pendingFrames() const = 0;
};

class AudioBackendError : public LocalizedError {
public:
    enum class Kind {
        unavailable,       // no sound server reachable
        notAnswering,      // the server is there but did not answer in time: asking again later may work
        permissionDenied,  // the server refused the stream or a link
        notFound,          // the device or stream is gone
        failed,            // anything else; `code` holds the server's (negative errno) result
    };
    AudioBackendError(Kind kind, std::string reason, int code = 0)
        : LocalizedError(std::move(reason)), kind_(kind), code_(code) {}
    Kind kind() const { return kind_; }
    int code() const { return code_; }

private:
    Kind kind_;
    int code_;
};

// What stands between this process and recording a microphone, as the sound server shows it.
enum class MicrophoneAccess {
    available,  // a source can be recorded
    noDevice,   // the server shows no source and keeps nothing from us: no microphone is connected
    refused,    // no source can be seen, and the server keeps objects from this client
    noServer,   // no sound server can be reached
};

class AudioBackend;
// Asked of the server's registry and permissions, never by opening a stream, which would light the
// desktop's microphone indicator and can switch a headset into its call profile.
MicrophoneAccess microphoneAccess(AudioBackend& backend);
// Why nothing can be recorded, as one sentence for the user ("No microphone is connected."); empty when
// a source can be.
std::string microphoneProblem(MicrophoneAccess access);

// The sound server as the capture code sees it. Queries read the server's state at the time of the
// call; none of them throws, an unreachable server reads as "none".
class AudioBackend {
public:
    virtual ~AudioBackend() = default;

    virtual std::optional<std::vector<AudioNode>> devices() = 0;
    virtual std::optional<uint32_t> defaultInput() = 0;
    virtual std::optional<uint32_t> defaultOutput() = 0;
    virtual std::optional<std::vector<AudioProcessNode>> processNodes() = 0;
    // Whether the server keeps objects from this client (its permissions deny reading some, or all by
    // default): what it hides cannot be recorded. None when the server cannot be reached.
    virtual std::optional<bool> withholdsObjects() { return false; }

    // Records one source, pinned to it (the server never moves the stream elsewhere); `device` none
    // means the current default input. Throws AudioBackendError.
    virtual std::unique_ptr<CaptureStream> openInput(std::optional<uint32_t> device, CaptureHandlers handlers) = 0;
    // Records what the given process streams play, summed and delivered as one stream.
    // Throws AudioBackendError (`unavailable` when the server cannot be reached, `notAnswering` when it
    // is there but too busy to build the capture in time).
    virtual std::unique_ptr<CaptureStream> openTap(const std::vector<uint32_t>& processNodes,
                                                   CaptureHandlers handlers) = 0;

    // Records the whole output mix: the monitor of the current default output, at the output's own
    // rate and channels, pinned to that output. Throws AudioBackendError (`notFound` without an output).
    virtual std::unique_ptr<CaptureStream> openOutputMix(CaptureHandlers handlers) = 0;

    // Plays interleaved float samples of `format` on a sink; `device` none means the current default
    // output, and the stream follows the default when it changes. Throws AudioBackendError.
    virtual std::unique_ptr<PlaybackStream> openOutput(std::optional<uint32_t> device, CaptureFormat format,
                                                       PlaybackHandlers handlers);

    // Told (on the backend's event thread) when devices or client streams come or go, start or stop
    // running, or a default changes.
    virtual int addChangeObserver(std::function<void()> observer) = 0;
    virtual void removeChangeObserver(int token) = 0;

    // The process-wide PipeWire backend, connected on first use.
    static AudioBackend& system();
};

}  // namespace platform
