#pragma once
// The PipeWire backend's classes, shared by its backend and stream files; not part of the interface.
#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/AudioBackend.h"
#include "platform/audio/CaptureRing.h"
#include "platform/foundation/SerialQueue.h"

namespace platform {

using Props = std::map<std::string, std::string>;

AudioBackendError refusal(int res, const std::string& what);

// The longest a caller waits for the daemon to answer (a query, a connection, a stream's removal);
// a stalled daemon costs the first caller this long, later callers nothing (see PwConnection).
inline constexpr std::chrono::milliseconds kAnswerTime{1000};
// The longest a new stream, or a new stream's ports, may take to appear.
inline constexpr std::chrono::milliseconds kStartTime{2000};

using Deadline = std::chrono::steady_clock::time_point;
inline Deadline deadlineIn(std::chrono::milliseconds d) {
    return std::chrono::steady_clock::now() + d;
}

// One connection to the daemon. What is made on it (streams, links, the registry) holds it, so its
// core is disconnected only once all of that is gone: never under a stream that still uses it.
// Created, used and released with the loop locked.
class PwConnection {
public:
    // None when the daemon cannot be reached.
    static std::shared_ptr<PwConnection> connect(pw_thread_loop* loop, pw_context* context);
    ~PwConnection();
    PwConnection(const PwConnection&) = delete;
    PwConnection& operator=(const PwConnection&) = delete;

    pw_core* core() const { return core_; }
    // The daemon went away (its socket closed).
    bool broken() const { return broken_; }
    // Waits until the daemon has handled everything sent before, at most until `deadline`. While an
    // earlier trip is still unanswered the daemon is stalled: false at once, so no caller waits twice.
    bool roundTripLocked(Deadline deadline);
    // Waits for a signal of the loop until the deadline; false when it passed.
    bool waitLocked(Deadline deadline);

private:
    explicit PwConnection(pw_thread_loop* loop) : loop_(loop) {}
    static void onDone(void* data, uint32_t id, int seq);
    static void onError(void* data, uint32_t id, int seq, int res, const char* message);

    pw_thread_loop* loop_;
    pw_core* core_ = nullptr;
    spa_hook listener_{};
    int pendingSeq_ = 0;
    int doneSeq_ = 0;
    bool broken_ = false;
};

class PipeWireAudioBackend;

// A registry object we follow: its properties and, for devices, the active routes.
struct PwObject {
    PipeWireAudioBackend* owner = nullptr;
    uint32_t id = 0;
    std::string type;
    Props props;
    pw_proxy* proxy = nullptr;
    spa_hook objectListener{};
    spa_hook proxyListener{};
    // Devices: the active route's port type and name per direction, keyed by the card's device index.
    struct Route {
        int32_t device = -1;
        std::string portType;
        std::string name;
    };
    std::vector<std::pair<uint32_t, Route>> routes;  // (spa_direction, route)
    // Nodes: the node's state is "running" (data flows through it: someone records or plays).
    bool running = false;
};

class PipeWireStream;

class PipeWireAudioBackend final : public AudioBackend {
public:
    PipeWireAudioBackend();
    ~PipeWireAudioBackend() override;

    std::optional<std::vector<AudioNode>> devices() override;
    std::optional<uint32_t> defaultInput() override;
    std::optional<uint32_t> defaultOutput() override;
    std::optional<std::vector<AudioProcessNode>> processNodes() override;
    std::optional<bool> withholdsObjects() override;
    std::unique_ptr<CaptureStream> openInput(std::optional<uint32_t> device, CaptureHandlers handlers) override;
    std::unique_ptr<CaptureStream> openOutputMix(CaptureHandlers handlers) override;
    std::unique_ptr<CaptureStream> openTap(const std::vector<uint32_t>& processNodes,
                                           CaptureHandlers handlers) override;
    std::unique_ptr<PlaybackStream> openOutput(std::optional<uint32_t> device, CaptureFormat format,
                                               PlaybackHandlers handlers) override;
    int addChangeObserver(std::function<void()> observer) override;
    void removeChangeObserver(int token) override;

    // Used by streams, with the loop locked.
    pw_thread_loop* loop() const { return loop_; }
    const std::shared_ptr<PwConnection>& connection() const { return connection_; }
    bool roundTripLocked(Deadline deadline);
    // Throws `unavailable` when the daemon cannot be reached, `notAnswering` when a round trip misses
    // its deadline on a live connection.
    void requireAnswerLocked();
    // A step that waited for the daemon in vain: `notAnswering` with `what` while the connection
    // lives, else `unavailable`.
    [[noreturn]] void throwUnansweredLocked(const std::string& what);
    // Lets the daemon work for a moment with the loop unlocked (never on the loop thread).
    void pauseLocked() {
        pw_thread_loop_unlock(loop_);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pw_thread_loop_lock(loop_);
    }
    void post(std::function<void()> job) { events_.async(std::move(job)); }
    void watchRemoval(uint32_t id, PipeWireStream* stream);
    void unwatchRemoval(PipeWireStream* stream);
    const PwObject* lookup(uint32_t id) const {
        auto it = objects_.find(id);
        return it == objects_.end() ? nullptr : it->second.get();
    }
    // `monitors`: also the monitor ports (a virtual source records through them).
    std::vector<const PwObject*> portsOf(uint32_t node, std::string_view direction, bool monitors = false) const;

private:
    struct Loop {
        explicit Loop(pw_thread_loop* l) : loop(l) { pw_thread_loop_lock(loop); }
        ~Loop() { pw_thread_loop_unlock(loop); }
        pw_thread_loop* loop;
    };

    bool ensureConnectedLocked(Deadline deadline);
    // Connected, and the registry as current as the daemon lets it be within kAnswerTime.
    bool readyForQueryLocked();
    void disconnectLocked();
    std::optional<uint32_t> defaultNodeLocked(const std::string& name) const;
    std::optional<uint32_t> sourceForLocked(std::optional<uint32_t> device) const;
    void notifyChange();
    // Devices and client streams: what change observers are told about.
    static bool announced(const Props& props);

    static void onGlobal(void* data, uint32_t id, uint32_t permissions, const char* type, uint32_t version,
                         const spa_dict* props);
    static void onGlobalRemove(void* data, uint32_t id);
    static void onNodeInfo(void* data, const pw_node_info* info);
    static void onDeviceInfo(void* data, const pw_device_info* info);
    static void onDeviceParam(void* data, int seq, uint32_t id, uint32_t index, uint32_t next, const spa_pod* param);
    static void onClientInfo(void* data, const pw_client_info* info);
    static void onOwnPermissions(void* data, uint32_t index, uint32_t count, const pw_permission* permissions);
    static int onMetadataProperty(void* data, uint32_t subject, const char* key, const char* type, const char* value);

    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    std::shared_ptr<PwConnection> connection_;
    pw_registry* registry_ = nullptr;
    spa_hook registryListener_{};
    pw_client* ownClient_ = nullptr;
    spa_hook ownClientListener_{};
    // The last permission table of ours denied reading some object.
    bool withholds_ = false;
    std::map<uint32_t, std::unique_ptr<PwObject>> objects_;
    std::string defaultSink_, defaultSource_;
    std::map<uint32_t, std::vector<PipeWireStream*>> removalWatch_;
    SerialQueue events_{"pipewire.events"};
    std::mutex observersMutex_;
    std::map<int, std::function<void()>> observers_;
    int nextObserver_ = 1;
};

// One capture stream, with its worker and, for a tap, the links that feed it.
class PipeWireStream final : public CaptureStream {
public:
    PipeWireStream(PipeWireAudioBackend& backend, CaptureHandlers handlers);
    ~PipeWireStream() override;

    CaptureFormat format() const override { return CaptureFormat{double(rate_.load()), channels_.load()}; }
    uint64_t droppedBlocks() const override { return worker_ ? worker_->dropped() : 0; }

    // With the loop locked.
    void connect(const char* name, const char* description, pw_properties* props, const spa_audio_info_raw& info,
                 pw_stream_flags flags);
    // Waits (loop locked) until the stream runs; throws when it fails or never connects.
    void awaitStart(bool needStreaming);
    uint32_t nodeID() const { return stream_ ? pw_stream_get_node_id(stream_) : SPA_ID_INVALID; }
    void addLink(uint32_t outNode, uint32_t outPort, uint32_t inNode, uint32_t inPort);
    void checkLinks();
    void interrupted(const std::string& reason);

private:
    struct Link {
        PipeWireStream* owner = nullptr;
        pw_proxy* proxy = nullptr;
        spa_hook listener{};
        int error = 0;
        std::string message;
    };

    static void onStateChanged(void* data, pw_stream_state old, pw_stream_state state, const char* error);
    static void onParamChanged(void* data, uint32_t id, const spa_pod* param);
    static void onProcess(void* data);
    static void onLinkError(void* data, int seq, int res, const char* message);

    PipeWireAudioBackend& backend_;
    // The connection the stream and its links were made on, released after them.
    std::shared_ptr<PwConnection> connection_;
    struct Shared {
        CaptureHandlers handlers;
        std::atomic<bool> alive{true};
        std::atomic<bool> reported{false};
    };
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<CaptureWorker> worker_;
    pw_stream* stream_ = nullptr;
    spa_hook streamListener_{};
    pw_stream_state state_ = PW_STREAM_STATE_UNCONNECTED;
    std::string error_;
    bool started_ = false;
    std::atomic<uint32_t> rate_{0};
    std::atomic<uint32_t> channels_{0};
    std::vector<std::unique_ptr<Link>> links_;
};

// One output stream: the audio thread asks the feeder for each period and notes how much the server
// still holds, nothing else.
class PipeWireOutputStream final : public PlaybackStream {
public:
    PipeWireOutputStream(PipeWireAudioBackend& backend, CaptureFormat format, PlaybackHandlers handlers);
    ~PipeWireOutputStream() override;

    CaptureFormat format() const override { return format_; }
    uint64_t pendingFrames() const override { return pending_.load(std::memory_order_relaxed); }

    // With the loop locked; `target` empty follows the default sink. Throws when the server refuses it.
    void connect(const std::string& target);

private:
    static void onStateChanged(void* data, pw_stream_state old, pw_stream_state state, const char* error);
    static void onProcess(void* data);
    void interrupted(const std::string& reason);

    PipeWireAudioBackend& backend_;
    std::shared_ptr<PwConnection> connection_;
    CaptureFormat format_;
    struct Shared {
        PlaybackHandlers handlers;
        std::atomic<bool> alive{true};
        std::atomic<bool> reported{false};
    };
    std::shared_ptr<Shared> shared_;
    pw_stream* stream_ = nullptr;
    spa_hook streamListener_{};
    pw_stream_state state_ = PW_STREAM_STATE_UNCONNECTED;
    std::string error_;
    bool started_ = false;
    std::atomic<uint64_t> pending_{0};
};

}  // namespace platform
