/*
 * Captures the microphone through one backend stream and converts each block to mono at
 * sampleRate. Without a writer the samples gather in memory until stop returns them; after
 * startStreaming they go to a file, a ring and a handler instead. While streaming, a one-second
 * watchdog and the stream's interruption callback both lead to recoverFromDeviceChange, which
 * replaces a stream that has gone quiet while the writer stays attached. operation_ serialises
 * starts, stops and rebuilds; lock_ guards the fields shared with the worker thread. Where both
 * are held, operation_ is taken first.
 */
#include "audio/Capture/MicRecorder.h"

#include <cmath>

#include "LorvanCore/Services/Log.h"
#include "audio/Capture/AudioDevices.h"
#include "audio/Files/AudioFileReader.h"
#include "platform/audio/CaptureConverter.h"
#include "platform/foundation/ThreadPool.h"

namespace LorvanAudio {

namespace {

constexpr std::size_t kLevelWindow = 800;           // 50 ms at 16 kHz
constexpr std::size_t kDictationReserve = 960'000;  // 60 s at 16 kHz

std::string formatted(const char* format, double value) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

}  // namespace

MicRecorder::Environment MicRecorder::Environment::system() {
    return {&platform::AudioBackend::system(), &platform::AbsoluteClock::system(), &platform::MonotonicClock::system(),
            &platform::TimerService::system()};
}

// Capture relies on weak_from_this, which works only if a shared_ptr owns the recorder, so
// instances are created here.
std::shared_ptr<MicRecorder> MicRecorder::make(std::optional<std::string> preferredDeviceUID, Environment environment) {
    return std::shared_ptr<MicRecorder>(new MicRecorder(std::move(preferredDeviceUID), environment));
}

MicRecorder::MicRecorder(std::optional<std::string> preferredDeviceUID, Environment environment)
    : env_(environment), preferredDeviceUID_(std::move(preferredDeviceUID)) {}

namespace {
// Set while a stream's worker runs our block handler: a recorder dropped there must not join
// that very worker.
thread_local bool insideBlockHandler = false;
}  // namespace

MicRecorder::~MicRecorder() {
    // Owners stop first; this only makes sure nothing keeps running behind a dropped recorder.
    watchdogTimer_.cancel();
    // The last reference can be the one a block handler holds; destroying the stream here would
    // then make its worker wait for itself.
    if (insideBlockHandler && engine_) platform::releaseOnAnotherThread(engine_);
    engine_.reset();
    // The same holds for the watchdog queue, whose own task may drop the last reference.
    if (watchdogQueue_->isCurrent()) platform::releaseOnAnotherThread(watchdogQueue_);
}

// Monotonic time measures intervals such as quiet and uptime, because clock adjustments don't move
// it. Positions on the track use absolute time, which can be compared with the session's start.
double MicRecorder::monotonicSeconds() const {
    return std::chrono::duration<double>(env_.monotonic->now()).count();
}

double MicRecorder::absoluteSeconds(std::chrono::system_clock::time_point t) const {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// ---- settings and queries --------------------------------------------------------------------

void MicRecorder::setRing(std::shared_ptr<AudioRingBuffer> ring) {
    std::lock_guard lock(lock_);
    ring_ = std::move(ring);
}
void MicRecorder::setOnSamples(std::function<void(const std::vector<float>&)> handler) {
    std::lock_guard lock(lock_);
    onSamples_ = std::move(handler);
}
void MicRecorder::setOnCaptureLost(std::function<void(std::exception_ptr)> handler) {
    std::lock_guard lock(lock_);
    onCaptureLost_ = std::move(handler);
}
void MicRecorder::setVoiceProcessingEnabled(bool enabled) {
    std::lock_guard lock(lock_);
    voiceProcessingEnabled_ = enabled;
}
// Read when a stream is opened, so a change during capture applies from the next start or rebuild.
void MicRecorder::setPreferredDeviceUID(std::optional<std::string> uid) {
    std::lock_guard lock(lock_);
    preferredDeviceUID_ = std::move(uid);
}
std::optional<std::string> MicRecorder::activeDeviceName() const {
    std::lock_guard lock(lock_);
    return activeDeviceName_;
}
std::optional<std::filesystem::path> MicRecorder::fileURL() const {
    std::lock_guard lock(lock_);
    return fileURL_;
}
std::exception_ptr MicRecorder::recordingError() const {
    std::lock_guard lock(lock_);
    return recordingError_;
}
// None once the writer is detached; after a stop, recordingError carries the failure.
std::optional<platform::PlatformError> MicRecorder::writeFailure() const {
    std::lock_guard lock(lock_);
    return writer_ ? writer_->failingWrite() : std::nullopt;
}

bool MicRecorder::isRecording() const {
    std::lock_guard lock(lock_);
    // A rebuild in progress has stopped the old stream and not yet started the new one: the recording
    // goes on through it (its writer stays attached), and a loss is reported when it fails.
    return isRunning_ || rebuildPending_ || (isRecovering_ && writer_);
}

float MicRecorder::currentLevel() const {
    std::lock_guard lock(lock_);
    return AudioLevel::meter(levelWindow_);
}

// Measures only what is held in memory: 32000 samples are 2 s. It doesn't grow while a writer is
// attached.
double MicRecorder::currentDuration() const {
    std::lock_guard lock(lock_);
    return double(samples_.size()) / sampleRate;
}

// Silent means exact zeros, not merely quiet: one non-zero sample ends it. A rebuild restarts the
// wait, since startLocked renews the start time and clears the heard flag.
bool MicRecorder::isDigitallySilent(double afterSeconds) const {
    const double now = monotonicSeconds();
    std::lock_guard lock(lock_);
    return isRunning_ && writer_ && captureStartedAt_ && !heardAnything_ && now - *captureStartedAt_ >= afterSeconds;
}

double MicRecorder::startOffset() const {
    std::lock_guard lock(lock_);
    // The clock's first sample is preferred; the arrival time of the first block stands in until
    // the clock has one.
    const auto first = clock_.firstSampleAt() ? clock_.firstSampleAt() : firstSampleAt_;
    if (first && sessionStart_ > 0) return *first - sessionStart_;
    return 0;
}

std::optional<platform::PcmBlock> MicRecorder::firstChannel(const platform::PcmBlock& block) {
    if (!block.isConsistent()) return std::nullopt;
    return platform::PcmBlock::mono(block.channel(0), block.format.sampleRate);
}

// ---- capture ---------------------------------------------------------------------------------

void MicRecorder::start() {
    std::lock_guard operation(operation_);
    startLocked();
}

// Returns the name to show and sets pin to the device to open; an empty pin means the system
// default. The preference is copied first so that lock_ isn't held while the server is queried.
std::optional<std::string> MicRecorder::selectDevice(std::optional<uint32_t>& pin) {
    std::optional<std::string> preferred;
    {
        std::lock_guard lock(lock_);
        preferred = preferredDeviceUID_;
    }
    auto defaultName = [&]() -> std::optional<std::string> {
        if (auto d = AudioDevices::defaultInputDevice(*env_.backend)) return d->name;
        return std::nullopt;
    };
    pin.reset();
    if (!preferred) return defaultName();
    if (auto device = AudioDevices::device(*preferred, *env_.backend)) {
        pin = device->id;
        LorvanCore::Log::audio().debug("Recording from " + device->name);
        return device->name;
    }
    LorvanCore::Log::audio().error("Preferred input " + *preferred + " not connected; using default");
    return defaultName();
}

// The caller must hold operation_, and lock_ must be free, since it is taken here several times.
// Does nothing if capture is already running. On failure it throws a MicError with isRunning_
// still false.
void MicRecorder::startLocked() {
    bool voiceProcessing;
    {
        std::lock_guard lock(lock_);
        if (isRunning_) return;
        samples_.clear();
        // Room for a minute is set aside up front, so appends on the worker thread don't
        // reallocate during a shorter dictation.
        samples_.reserve(kDictationReserve);
        voiceProcessing = voiceProcessingEnabled_;
    }
    // The old stream goes before the device is chosen, and outside lock_, because its worker may
    // be waiting for that lock in receive.
    engine_.reset();

    std::optional<uint32_t> pin;
    auto name = selectDevice(pin);
    {
        std::lock_guard lock(lock_);
        activeDeviceName_ = name;
    }
    if (voiceProcessing)
        LorvanCore::Log::audio().error("Voice processing unavailable: PipeWire streams offer no voice processing");

    // The converter lives with the stream's handler and is only touched on its worker thread.
    struct Conversion {
        std::unique_ptr<platform::CaptureConverter> converter;
        std::vector<float> chunk;
    };
    auto conversion = std::make_shared<Conversion>();
    // The recorder owns the stream and the stream's handlers refer back to it, so a shared pointer
    // here would keep both alive forever.
    std::weak_ptr<MicRecorder> weak = weak_from_this();
    platform::CaptureHandlers handlers;
    handlers.onBlock = [weak, conversion](const platform::CapturedBlock& block) {
        struct Mark {
            Mark() { insideBlockHandler = true; }
            ~Mark() { insideBlockHandler = false; }
        } mark;
        // Declared after mark, so it is released first: if this was the last reference, the
        // destructor still sees insideBlockHandler set.
        auto self = weak.lock();
        if (!self) return;
        auto& c = *conversion;
        // Built on the first block and again whenever the format changes, so a stream may switch
        // rate or channels midway.
        if (!c.converter || c.converter->source() != block.format) {
            try {
                c.converter = std::make_unique<platform::CaptureConverter>(block.format, sampleRate);
            } catch (const std::exception&) {
                return;  // a block in a format we cannot convert is dropped
            }
        }
        const double arrived = self->absoluteSeconds(block.capturedAt);
        // Lost frames come before this block, so their silence must end where the block begins.
        // With 480 frames at 48000 Hz the block lasts 0.01 s, and the silence is placed to end
        // 0.01 s before the block's own end time.
        if (block.droppedFramesBefore > 0) {
            LorvanCore::Log::audio().error(
                "Microphone capture fell behind: " + std::to_string(block.droppedFramesBefore) +
                " frames lost, filled with silence");
            if (c.converter->convertSilence(block.droppedFramesBefore, c.chunk) && !c.chunk.empty())
                self->receive(block, c.chunk, arrived - block.frames / block.format.sampleRate);
        }
        // An empty result is normal when the converter has no output ready yet; nothing is
        // delivered for that block.
        if (!c.converter->convert(block.samples, block.frames, c.chunk) || c.chunk.empty()) return;
        self->receive(block, c.chunk, arrived);
    };
    handlers.onInterrupted = [weak](const std::string&) {
        auto self = weak.lock();
        // Interruptions count only while changes are being watched, so plain dictation isn't
        // rebuilt.
        if (self && self->watchingChanges_.load()) self->recoverFromDeviceChange();
    };

    auto open = [&](std::optional<uint32_t> device) { return env_.backend->openInput(device, handlers); };
    std::unique_ptr<platform::CaptureStream> stream;
    try {
        try {
            stream = open(pin);
        } catch (const platform::AudioBackendError& e) {
            // Only a pinned device that wasn't found earns a second try on the default. Other
            // errors go on to the outer catch, as does a failure of that second open.
            if (!pin || e.kind() != platform::AudioBackendError::Kind::notFound) throw;
            // The preferred device went away between the lookup and the open.
            LorvanCore::Log::audio().error("Could not select input " + name.value_or("") + ": " + e.what());
            {
                std::lock_guard lock(lock_);
                if (auto d = AudioDevices::defaultInputDevice(*env_.backend)) activeDeviceName_ = d->name;
                else activeDeviceName_.reset();
            }
            stream = open(std::nullopt);
        }
    } catch (const platform::AudioBackendError& e) {
        if (e.kind() == platform::AudioBackendError::Kind::permissionDenied) throw MicError::permissionDenied();
        if (e.kind() == platform::AudioBackendError::Kind::notAnswering) throw MicError::serverNotAnswering(e.what());
        // Reached when the default can't be found either, so there is no microphone to fall back
        // on.
        if (e.kind() == platform::AudioBackendError::Kind::notFound) throw MicError::noDevice();
        throw MicError::engineFailed(e.what());
    }
    const platform::CaptureFormat format = stream->format();
    // Zero for both values means the stream doesn't know its format yet; the check is then left to
    // the first block.
    if (format.sampleRate != 0 || format.channels != 0) {
        try {
            // A trial converter, discarded at once. Without it a format that can't be converted
            // would start normally and then have every block dropped in the handler.
            platform::CaptureConverter probe(format, sampleRate);
        } catch (const std::exception&) {
            throw MicError::converterUnavailable();
        }
    }
    // Stored only after all checks have passed; an exception before this point destroys the stream
    // with the local pointer.
    engine_ = std::move(stream);
    {
        std::lock_guard lock(lock_);
        isRunning_ = true;
        captureStartedAt_ = monotonicSeconds();
        heardAnything_ = false;
    }
    LorvanCore::Log::audio().debug(formatted("Mic recording started at %fHz", format.sampleRate));
}

// Runs on the stream's worker. State changes under lock_, but the file, ring and handler are
// served from copied pointers after it is released, so a slow disk or a handler that calls back
// into the recorder doesn't block on it. endsAt is the absolute time of the chunk's last sample.
void MicRecorder::receive(const platform::CapturedBlock& block, std::vector<float>& chunk, double endsAt) {
    TrackOutputs out;
    const double now = monotonicSeconds();
    std::size_t gap = 0;
    {
        std::lock_guard lock(lock_);
        // Set once per streaming session; a rebuild leaves it alone, so the track keeps its
        // original start.
        if (!firstSampleAt_) firstSampleAt_ = absoluteSeconds(block.capturedAt);
        // recoverFromDeviceChange measures quiet from this time.
        lastSampleAt_ = now;
        if (writer_) {
            // The time no stream delivered (the quiet before a rebuild, the rebuild itself) stays on
            // the track as silence, so every later turn sits at its true offset.
            gap = clock_.place(endsAt, chunk.size());
        } else {
            samples_.insert(samples_.end(), chunk.begin(), chunk.end());
        }
        // The scan stops for good after the first non-zero sample of a stream.
        if (!heardAnything_) {
            for (float s : chunk) {
                if (s != 0.0f) {
                    heardAnything_ = true;
                    break;
                }
            }
        }
        levelWindow_.insert(levelWindow_.end(), chunk.begin(), chunk.end());
        // Keeps the newest 800 samples: a full window plus a chunk of 160 makes 960, and the
        // oldest 160 are erased.
        if (levelWindow_.size() > kLevelWindow)
            levelWindow_.erase(levelWindow_.begin(), levelWindow_.end() - std::ptrdiff_t(kLevelWindow));
        out = {writer_, ring_, onSamples_};
    }
    // The gap lies before the chunk in time, so it must be written first.
    out.writeSilence(gap);
    out.write(chunk);
}

std::vector<float> MicRecorder::stop() {
    std::lock_guard operation(operation_);
    return stopLocked();
}

// Needs operation_ held. Returns nothing if capture wasn't running, so a second stop is harmless.
std::vector<float> MicRecorder::stopLocked() {
    {
        std::lock_guard lock(lock_);
        if (!isRunning_) return {};
        isRunning_ = false;
    }
    // lock_ must not be held here: the worker may need it in receive to finish that block, and
    // both would wait forever.
    engine_.reset();  // the worker has delivered its last block once this returns
    std::vector<float> taken;
    {
        std::lock_guard lock(lock_);
        taken.swap(samples_);
        levelWindow_.clear();
    }
    LorvanCore::Log::audio().debug(formatted("Mic recording stopped, %fs captured", double(taken.size()) / sampleRate));
    return taken;
}

// ---- streaming -------------------------------------------------------------------------------

void MicRecorder::startStreaming(const std::filesystem::path& url, double sessionStart) {
    // Taken before waiting for operation_, so time spent behind another start or stop still counts
    // on the track.
    const double askedAt = absoluteSeconds(env_.absolute->now());
    std::lock_guard operation(operation_);
    // Created before any field changes, so if the file can't be opened the recorder's state is as
    // it was.
    auto writer = std::make_shared<AudioFileWriter>(url, sampleRate);
    {
        std::lock_guard lock(lock_);
        // Attached before capture starts; otherwise the first blocks would land in samples_
        // instead of the file.
        writer_ = writer;
        recordingError_ = nullptr;
        fileURL_ = url;
        sessionStart_ = sessionStart;
        firstSampleAt_.reset();
        clock_.reset(askedAt);
    }
    try {
        startLocked();
    } catch (...) {
        // A failed start must not leave a writer attached, or later dictation would be written to
        // this file. The original error is passed on.
        writer->close();
        std::lock_guard lock(lock_);
        writer_.reset();
        throw;
    }
    watchForDeviceChanges();
    startWatchdog();
}

void MicRecorder::startWatchdog() {
    std::weak_ptr<MicRecorder> weak = weak_from_this();
    // The timer thread only posts; the round itself runs on the watchdog queue.
    auto timer = env_.timers->scheduleRepeating(std::chrono::seconds(1), [weak] {
        // Both the timer and the queued task hold weak pointers, so neither keeps a dropped
        // recorder alive.
        auto self = weak.lock();
        if (!self) return;
        self->watchdogQueue_->async([weak] {
            if (auto self = weak.lock()) self->recoverFromDeviceChange();
        });
    });
    platform::TimerHandle old;
    {
        std::lock_guard lock(lock_);
        // The new timer takes the old one's place under the lock, and the old one is cancelled
        // after it is released.
        old = std::move(watchdogTimer_);
        watchdogTimer_ = timer;
    }
    old.cancel();
}

// Called each second by the watchdog and also on an interruption; most calls find capture healthy
// and return. A rebuild claims isRecovering_, replaces the stream under operation_, and ends in
// one of three ways: resumed, put off because the server is busy, or reported as lost.
void MicRecorder::recoverFromDeviceChange() {
    bool rebuild = false;
    {
        const double now = monotonicSeconds();
        std::lock_guard lock(lock_);
        if (!writer_ || isRecovering_ || (!isRunning_ && !rebuildPending_)) return;
        // Quiet runs from the later of the last sample and the stream's start, so a fresh stream
        // gets its full allowance. Started at 100 s, last sample at 103 s and now 105 s gives 2 s.
        // With neither time known it is infinite.
        const double quiet = now - std::max(lastSampleAt_.value_or(-INFINITY), captureStartedAt_.value_or(-INFINITY));
        // The test and the flag are one hold of the lock, so two triggers never rebuild at once.
        rebuild = rebuildPending_ || shouldRebuild(isRunning_, true, isRecovering_, quiet, silenceBeforeRecovery);
        isRecovering_ = rebuild;
    }
    if (!rebuild) {
        LorvanCore::Log::audio().debug("Audio configuration changed; capture is still running, ignoring");
        return;
    }
    deviceChanges_.fetch_add(1);
    LorvanCore::Log::audio().error("Audio hardware changed mid-recording; rebuilding capture");

    std::exception_ptr failure;
    bool resumed = false;
    {
        // May wait for a stop already under way, so the state is read again below instead of
        // relying on the first test.
        std::lock_guard operation(operation_);
        bool stillStreaming;
        {
            std::lock_guard lock(lock_);
            stillStreaming = (isRunning_ || rebuildPending_) && writer_;
            // This attempt uses up the pending request; only another busy answer sets it again.
            rebuildPending_ = false;
        }
        // A stop that came first wins: nothing is rebuilt behind a stopped stream.
        if (stillStreaming) {
            engine_.reset();
            {
                std::lock_guard lock(lock_);
                // Without this, startLocked would see capture as running and return without
                // opening a stream.
                isRunning_ = false;
            }
            try {
                startLocked();
                resumed = true;
            } catch (...) {
                failure = std::current_exception();
            }
        }
    }
    if (failure && busyServer(failure)) {
        // A sound server too busy to answer in time is no lost microphone: the writer stays attached,
        // the next round tries again, and the time until a block arrives stays on the track as silence.
        LorvanCore::Log::audio().error("Capture rebuild waits for the sound server (" + describe(failure) +
                                       "); trying again at the next round");
        std::lock_guard lock(lock_);
        // A stop may have detached the writer meanwhile, and then nothing is left to retry for.
        rebuildPending_ = writer_ != nullptr;
        isRecovering_ = false;
        return;
    }
    std::function<void(std::exception_ptr)> onLost;
    if (failure) {
        std::lock_guard lock(lock_);
        recordingError_ = failure;
        // Copied under the lock and called after both locks are released, so the handler may stop
        // the recorder without deadlock.
        onLost = onCaptureLost_;
    }
    if (onLost) onLost(failure);
    if (resumed) {
        watchForDeviceChanges();
        LorvanCore::Log::audio().info("Capture resumed on " + activeDeviceName().value_or("the default input"));
    }
    std::lock_guard lock(lock_);
    isRecovering_ = false;
}

// Rethrows the stored exception to learn its type; anything but a MicError counts as a real loss.
bool MicRecorder::busyServer(const std::exception_ptr& failure) const {
    try {
        std::rethrow_exception(failure);
    } catch (const MicError& e) {
        // Only while the server still describes its devices: a daemon gone away cannot answer later.
        return e.kind() == MicError::Kind::serverNotAnswering && env_.backend->devices().has_value();
    } catch (...) {
        return false;
    }
}

std::optional<std::filesystem::path> MicRecorder::stopStreaming() {
    // The track ends when the stop was asked for, not when a busy machine got round to it.
    const double stoppedAt = absoluteSeconds(env_.absolute->now());
    platform::TimerHandle timer;
    {
        std::lock_guard lock(lock_);
        // Cleared along with the timer and the device watch before waiting for operation_, so
        // triggers stop arriving while the stop waits its turn.
        rebuildPending_ = false;
        timer = std::move(watchdogTimer_);
        watchdogTimer_ = {};
    }
    timer.cancel();
    removeDeviceWatch();
    std::lock_guard operation(operation_);
    // The result is dropped, since the samples went to the writer. If a failed rebuild already
    // ended capture this does nothing, and the file is still finished below.
    stopLocked();
    TrackOutputs out;
    // Stays 0 if no sample ever arrived, so a track that never began isn't padded.
    std::size_t tail = 0;
    {
        std::lock_guard lock(lock_);
        // The worker has ended by now, so no block can still be on its way to this writer.
        out = {std::move(writer_), ring_, onSamples_};
        writer_.reset();
        // A microphone that went quiet before the stop (removed, being rebuilt) leaves silence to the end.
        if (out.writer && firstSampleAt_) tail = clock_.fillUntil(stoppedAt);
    }
    out.writeSilence(tail);
    if (const auto& writer = out.writer) {
        // Checked after the closing silence, so a failure there is caught too. It replaces any
        // earlier capture error.
        if (auto error = writer->writeError()) {
            std::lock_guard lock(lock_);
            recordingError_ = std::make_exception_ptr(*error);
        }
        writer->close();
    }
    std::lock_guard lock(lock_);
    // Returned even when the recording had errors, so callers learn of those from recordingError.
    return fileURL_;
}

}  // namespace LorvanAudio
