/*
 * Records audio from PipeWire: the audio thread copies each buffer into the worker, which passes
 * blocks on to the capture handler. The stream is connected with the loop locked, links are added
 * where the caller wires ports itself, and awaitStart then waits for the state that the loop
 * thread reports. Failures before the start are thrown to the caller, later ones are posted once
 * to the interruption handler. The negotiated rate and channel count pass from the loop thread to
 * the audio thread through atomics.
 */
#include <spa/utils/result.h>

#include "platform/audio/PipeWireInternals.h"

namespace platform {

PipeWireStream::PipeWireStream(PipeWireAudioBackend& backend, CaptureHandlers handlers)
    : backend_(backend), shared_(std::make_shared<Shared>()) {
    shared_->handlers = std::move(handlers);
    // The callback captures the shared block and not this, so it reaches the handlers without
    // touching the stream object.
    worker_ = std::make_unique<CaptureWorker>([shared = shared_](const CapturedBlock& block) {
        if (shared->handlers.onBlock) shared->handlers.onBlock(block);
    });
}

PipeWireStream::~PipeWireStream() {
    // Set first so that an interruption still queued, or caused by the disconnect below, is not
    // delivered.
    shared_->alive.store(false);
    {
        pw_thread_loop_lock(backend_.loop());
        // The backend keeps raw pointers to watching streams, so this one has to be taken out
        // before it dies.
        backend_.unwatchRemoval(this);
        for (auto& link : links_) {
            spa_hook_remove(&link->listener);
            pw_proxy_destroy(link->proxy);
        }
        links_.clear();
        if (stream_) {
            // Disconnect first: it takes the node off the audio thread and waits for it. Removing the
            // listener first clears the stream's real-time callback under a running audio thread, which
            // can then call onProcess with a null self.
            pw_stream_disconnect(stream_);
            spa_hook_remove(&streamListener_);
            pw_stream_destroy(stream_);
            stream_ = nullptr;
        }
        // The daemon has dropped the stream and its links once this trip returns.
        if (connection_) connection_->roundTripLocked(deadlineIn(kAnswerTime));
        // The connection goes last of the PipeWire objects and under the lock, because the stream
        // and links were made on its core.
        connection_.reset();
        pw_thread_loop_unlock(backend_.loop());
    }
    // onProcess pushes into the worker, so it may go only after the stream is gone. The loop is
    // already unlocked here.
    worker_.reset();
}

// Takes over props, which pass to the new stream. The caller's flags decide how it is routed;
// mapped buffers and processing on the audio thread are added here because onProcess relies on
// them.
void PipeWireStream::connect(const char* name, const char* description, pw_properties* props,
                             const spa_audio_info_raw& info, pw_stream_flags flags) {
    pw_properties_set(props, PW_KEY_NODE_NAME, name);
    pw_properties_set(props, PW_KEY_NODE_DESCRIPTION, description);
    pw_properties_set(props, PW_KEY_APP_NAME, "Miravo");
    // The backend must already be connected; its core is used on the next line.
    connection_ = backend_.connection();
    stream_ = pw_stream_new(connection_->core(), name, props);
    if (!stream_) throw AudioBackendError(AudioBackendError::Kind::failed, "Could not create an audio stream.");
    static const pw_stream_events events = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.state_changed = &PipeWireStream::onStateChanged;
        e.param_changed = &PipeWireStream::onParamChanged;
        e.process = &PipeWireStream::onProcess;
        return e;
    }();
    // Listening starts before the connect call, so awaitStart sees the states from the first one
    // on.
    pw_stream_add_listener(stream_, &streamListener_, &events, this);
    // Backs the format pod and so has to outlive the pw_stream_connect call.
    uint8_t buffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    spa_audio_info_raw copy = info;
    const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &copy)};
    int res =
        pw_stream_connect(stream_, PW_DIRECTION_INPUT, PW_ID_ANY,
                          pw_stream_flags(flags | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS), params, 1);
    if (res < 0) throw refusal(res, "The audio stream was refused");
}

// With needStreaming, a paused stream is accepted only once the deadline has passed. Without it,
// paused is enough as soon as the node has an id, which is what a caller needs to link to it.
void PipeWireStream::awaitStart(bool needStreaming) {
    const auto deadline = deadlineIn(kStartTime);
    for (;;) {
        if (state_ == PW_STREAM_STATE_ERROR) {
            // The missing first letter lets the search match both "Permission" and "permission".
            if (error_.find("ermission") != std::string::npos || error_.find("denied") != std::string::npos)
                throw AudioBackendError(AudioBackendError::Kind::permissionDenied,
                                        "PipeWire refused the stream: " + error_);
            throw AudioBackendError(AudioBackendError::Kind::failed, "The audio stream failed: " + error_);
        }
        if (state_ == PW_STREAM_STATE_STREAMING ||
            (!needStreaming && state_ == PW_STREAM_STATE_PAUSED && nodeID() != SPA_ID_INVALID))
            break;
        if (std::chrono::steady_clock::now() >= deadline) {
            // Linked but not running yet (an idle source) is fine; never connected is not.
            if (state_ == PW_STREAM_STATE_PAUSED) break;
            backend_.throwUnansweredLocked("The audio stream did not start in time.");
        }
        // The result is not needed: the next turn checks the state first and then the deadline, so
        // a change that arrives at the last moment still counts.
        connection_->waitLocked(deadline);
    }
    // From now on onStateChanged and onLinkError report failures themselves instead of leaving
    // them for a caller to find.
    started_ = true;
}

void PipeWireStream::addLink(uint32_t outNode, uint32_t outPort, uint32_t inNode, uint32_t inPort) {
    pw_properties* props = pw_properties_new(nullptr, nullptr);
    pw_properties_setf(props, PW_KEY_LINK_OUTPUT_NODE, "%u", outNode);
    pw_properties_setf(props, PW_KEY_LINK_OUTPUT_PORT, "%u", outPort);
    pw_properties_setf(props, PW_KEY_LINK_INPUT_NODE, "%u", inNode);
    pw_properties_setf(props, PW_KEY_LINK_INPUT_PORT, "%u", inPort);
    // Without lingering, the daemon removes the link when this client goes away.
    pw_properties_set(props, PW_KEY_OBJECT_LINGER, "false");
    // Only sends the request. A refusal by the daemon arrives later in onLinkError, so a returned
    // proxy does not yet mean that the link exists.
    auto* proxy = static_cast<pw_proxy*>(pw_core_create_object(
        connection_->core(), "link-factory", PW_TYPE_INTERFACE_Link, PW_VERSION_LINK, &props->dict, 0));
    pw_properties_free(props);
    auto link = std::make_unique<Link>();
    link->owner = this;
    link->proxy = proxy;
    if (!proxy) {
        link->error = -errno;
        link->message = "could not create the link";
    } else {
        static const pw_proxy_events events = [] {
            pw_proxy_events e{};
            e.version = PW_VERSION_PROXY_EVENTS;
            e.error = &PipeWireStream::onLinkError;
            return e;
        }();
        // The listener is given the Link's heap address, which stays the same when the unique_ptr
        // moves into links_.
        pw_proxy_add_listener(proxy, &link->listener, &events, link.get());
    }
    links_.push_back(std::move(link));
}

// Throws the first recorded link error. Refusals come in through the loop, so a round trip has to
// lie between addLink and this call for them to be seen.
void PipeWireStream::checkLinks() {
    for (auto& link : links_) {
        if (link->error != 0) throw refusal(link->error, "PipeWire refused the link");
    }
}

void PipeWireStream::onLinkError(void* data, int, int res, const char* message) {
    auto* link = static_cast<Link*>(data);
    link->error = res;
    link->message = message ? message : "";
    // Before the start the error is only stored, for checkLinks to throw.
    if (link->owner->started_) link->owner->interrupted("a link failed: " + link->message);
}

void PipeWireStream::interrupted(const std::string& reason) {
    // A broken stream may fail in several ways at once, such as a link error and a state change;
    // only the first is passed on.
    if (shared_->reported.exchange(true)) return;
    backend_.post([shared = shared_, reason] {
        if (shared->alive.load() && shared->handlers.onInterrupted) shared->handlers.onInterrupted(reason);
    });
}

void PipeWireStream::onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error) {
    auto* self = static_cast<PipeWireStream*>(data);
    self->state_ = state;
    if (error) self->error_ = error;
    // Wakes awaitStart. With false the loop thread does not wait for the woken thread to accept.
    pw_thread_loop_signal(self->backend_.loop(), false);
    if (self->started_ && (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED))
        self->interrupted(error ? error : "the stream was disconnected");
}

void PipeWireStream::onParamChanged(void* data, uint32_t id, const spa_pod* param) {
    auto* self = static_cast<PipeWireStream*>(data);
    // A null param means the format was cleared; the last known rate and channels are then kept.
    if (id != SPA_PARAM_Format || !param) return;
    spa_audio_info_raw info{};
    if (spa_format_audio_raw_parse(param, &info) < 0) return;
    self->rate_.store(info.rate);
    self->channels_.store(info.channels);
}

// The audio thread: copy into the ring, nothing else.
void PipeWireStream::onProcess(void* data) {
    auto* self = static_cast<PipeWireStream*>(data);
    if (!self) return;
    pw_buffer* buffer = pw_stream_dequeue_buffer(self->stream_);
    if (!buffer) return;
    // Taken before the copy, so the time spent on it does not shift the timestamp.
    const auto capturedAt = std::chrono::system_clock::now();
    spa_buffer* b = buffer->buffer;
    const uint32_t channels = self->channels_.load(std::memory_order_relaxed);
    const uint32_t rate = self->rate_.load(std::memory_order_relaxed);
    // Rate and channels are zero until a format was negotiated; the test also keeps the division
    // below from dividing by zero.
    if (b->n_datas > 0 && b->datas[0].data && b->datas[0].chunk && channels > 0 && rate > 0) {
        const spa_data& d = b->datas[0];
        // Offset and size are clamped to the mapped area. With maxsize 4096, offset 1024 and size
        // 4096, 3072 bytes remain, which is 384 stereo frames.
        const uint32_t offset = std::min(d.chunk->offset, d.maxsize);
        const uint32_t size = std::min(d.chunk->size, d.maxsize - offset);
        const uint32_t frames = size / (sizeof(float) * channels);
        if (frames > 0)
            self->worker_->push(reinterpret_cast<const float*>(static_cast<const uint8_t*>(d.data) + offset), frames,
                                CaptureFormat{double(rate), channels}, capturedAt);
    }
    // Reached by skipped buffers too, or the stream would run out of them.
    pw_stream_queue_buffer(self->stream_, buffer);
}

}  // namespace platform
