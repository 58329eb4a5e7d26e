/*
 * Plays audio by pulling: PipeWire's audio thread asks the render handler for one period at a
 * time, and silence fills what the handler leaves. The caller connects with the loop locked and
 * waits there until the loop thread reports a streaming or paused state, so failures to start are
 * thrown; later ones reach the interruption handler through the backend's event queue. The
 * handlers live in a shared block that queued jobs hold too, so a job can outlast the stream.
 */
#include <spa/utils/result.h>

#include <algorithm>
#include <cstring>

#include "platform/audio/PipeWireInternals.h"

namespace platform {

PipeWireOutputStream::PipeWireOutputStream(PipeWireAudioBackend& backend, CaptureFormat format,
                                           PlaybackHandlers handlers)
    : backend_(backend), format_(format), shared_(std::make_shared<Shared>()) {
    shared_->handlers = std::move(handlers);
}

PipeWireOutputStream::~PipeWireOutputStream() {
    // Cleared before the disconnect, which can itself report an unconnected state and queue an
    // interruption; that job then finds alive false and stays silent.
    shared_->alive.store(false);
    pw_thread_loop_lock(backend_.loop());
    if (stream_) {
        // Disconnect before removing the listener: it takes the node off the audio thread first.
        pw_stream_disconnect(stream_);
        spa_hook_remove(&streamListener_);
        pw_stream_destroy(stream_);
        stream_ = nullptr;
    }
    // Gives the daemon up to kAnswerTime to handle the removal. connection_ is null when connect
    // never ran.
    if (connection_) connection_->roundTripLocked(deadlineIn(kAnswerTime));
    // Released with the loop still locked, as PwConnection requires, and after the stream that
    // uses its core.
    connection_.reset();
    pw_thread_loop_unlock(backend_.loop());
}

void PipeWireOutputStream::connect(const std::string& target) {
    pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback",
                                             PW_KEY_MEDIA_ROLE, "Music", PW_KEY_NODE_NAME, "miravo-playback",
                                             PW_KEY_NODE_DESCRIPTION, "Miravo meeting playback", PW_KEY_APP_NAME,
                                             "Miravo", nullptr);
    // With no target the property stays unset. The latency set below is a fraction of a second:
    // 960/48000 at 48000 Hz.
    if (!target.empty()) pw_properties_set(props, PW_KEY_TARGET_OBJECT, target.c_str());
    // About 20 ms a period: a seek is heard within a few of them.
    pw_properties_setf(props, PW_KEY_NODE_LATENCY, "%u/%u", unsigned(format_.sampleRate / 50),
                       unsigned(format_.sampleRate));
    // The backend must be connected by now. Holding the connection keeps its core alive as long as
    // the stream.
    connection_ = backend_.connection();
    // The stream takes ownership of props, so nothing here frees them.
    stream_ = pw_stream_new(connection_->core(), "miravo-playback", props);
    if (!stream_) throw AudioBackendError(AudioBackendError::Kind::failed, "Could not create an audio stream.");
    // Static because the listener keeps a pointer to this table, not a copy.
    static const pw_stream_events events = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.state_changed = &PipeWireOutputStream::onStateChanged;
        e.process = &PipeWireOutputStream::onProcess;
        return e;
    }();
    pw_stream_add_listener(stream_, &streamListener_, &events, this);
    // The format pod is built inside this buffer, which must stay in scope until pw_stream_connect
    // returns.
    uint8_t buffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_F32;
    info.rate = uint32_t(format_.sampleRate);
    info.channels = format_.channels;
    if (format_.channels == 1) info.position[0] = SPA_AUDIO_CHANNEL_MONO;
    if (format_.channels == 2) {
        info.position[0] = SPA_AUDIO_CHANNEL_FL;
        info.position[1] = SPA_AUDIO_CHANNEL_FR;
    }
    const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    int res = pw_stream_connect(
        stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY,
        pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS), params, 1);
    if (res < 0) throw refusal(res, "The audio stream was refused");
    // Wait until the server took it; a sink that is suspended still counts as started.
    const auto deadline = deadlineIn(kStartTime);
    // waitLocked gives up the lock while it waits, which lets onStateChanged run on the loop
    // thread and update state_.
    while (state_ != PW_STREAM_STATE_STREAMING && state_ != PW_STREAM_STATE_PAUSED) {
        if (state_ == PW_STREAM_STATE_ERROR)
            throw AudioBackendError(AudioBackendError::Kind::failed, "The audio stream failed: " + error_);
        if (std::chrono::steady_clock::now() >= deadline || !connection_->waitLocked(deadline))
            throw AudioBackendError(AudioBackendError::Kind::failed, "The audio stream did not start.");
    }
    // Until this is set, onStateChanged only records an error and the loop above throws it;
    // afterwards it goes to the handler.
    started_ = true;
}

void PipeWireOutputStream::interrupted(const std::string& reason) {
    // exchange returns the old value, so the first reason is reported and later ones are dropped.
    if (shared_->reported.exchange(true)) return;
    backend_.post([shared = shared_, reason] {
        if (shared->alive.load() && shared->handlers.onInterrupted) shared->handlers.onInterrupted(reason);
    });
}

void PipeWireOutputStream::onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error) {
    auto* self = static_cast<PipeWireOutputStream*>(data);
    self->state_ = state;
    if (error) self->error_ = error;
    pw_thread_loop_signal(self->backend_.loop(), false);
    if (self->started_ && (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED))
        self->interrupted(error ? error : "the stream was disconnected");
}

// The audio thread: ask the feeder for one period and note what the server still holds.
void PipeWireOutputStream::onProcess(void* data) {
    auto* self = static_cast<PipeWireOutputStream*>(data);
    if (!self) return;
    pw_buffer* buffer = pw_stream_dequeue_buffer(self->stream_);
    if (!buffer) return;
    spa_buffer* b = buffer->buffer;
    const uint32_t channels = self->format_.channels;
    const uint32_t stride = uint32_t(sizeof(float)) * channels;
    if (b->n_datas > 0 && b->datas[0].data) {
        spa_data& d = b->datas[0];
        uint32_t frames = d.maxsize / stride;
        // The server's wish can only shrink the period. Stereo has a stride of 8, so 8192 bytes
        // hold 1024 frames, and a request for 960 gives 960.
        if (buffer->requested > 0) frames = std::min<uint32_t>(frames, uint32_t(buffer->requested));
        auto* out = static_cast<float*>(d.data);
        uint32_t written = 0;
        if (self->shared_->handlers.onRender) written = std::min(frames, self->shared_->handlers.onRender(out, frames));
        // A short answer is padded to the full period: 700 of 960 stereo frames leaves 260 to
        // clear, starting at sample 1400.
        if (written < frames) std::memset(out + std::size_t(written) * channels, 0, std::size_t(frames - written) * stride);
        d.chunk->offset = 0;
        d.chunk->stride = int32_t(stride);
        d.chunk->size = frames * stride;
    }
    // Queued even when nothing was written, since a buffer that is kept back is lost to the
    // stream.
    pw_stream_queue_buffer(self->stream_, buffer);
    // After queueing: the period just written counts as not heard yet.
    pw_time time{};
    if (pw_stream_get_time_n(self->stream_, &time, sizeof time) == 0) {
        uint64_t pending = time.queued / std::max<uint32_t>(stride, 1) + time.buffered;
        // The delay counts ticks of time.rate, so it is converted to frames of our rate: 1024
        // ticks of 1/48000 s at 44100 Hz add 940.
        if (time.delay > 0 && time.rate.denom > 0)
            pending += uint64_t(double(time.delay) * time.rate.num / time.rate.denom * self->format_.sampleRate);
        self->pending_.store(pending, std::memory_order_relaxed);
    }
}

}  // namespace platform
