/*
 * Records what a set of processes plays to a file, and to a ring and a callback when set. start()
 * opens the writer and calls attachIfChanged(), which turns process ids into audio nodes and opens
 * a tap on them; a timer, the backend's change observer and retarget() repeat that step on the
 * watch queue. Blocks are converted on the stream's thread and pass through receive(), which
 * places them on the clock and writes them. lock_ guards the shared state but is released before
 * files, streams and handlers are touched, and stop() ends the rounds before it closes the track.
 */
#include "audio/Capture/ProcessAudioTap.h"

#include "LorvanCore/Services/Log.h"
#include "audio/Files/AudioFileReader.h"
#include "audio/Capture/ProcessTree.h"
#include "platform/audio/CaptureConverter.h"
#include "platform/foundation/PlatformWording.h"
#include "platform/foundation/ThreadPool.h"

#include <utility>

namespace LorvanAudio {

using platform::AudioBackendError;

namespace {
// Set while a block handler runs on this thread, so the destructor can tell that the handler
// dropped the last reference.
thread_local bool insideTapHandler = false;
}  // namespace

// ---- errors ----------------------------------------------------------------------------------

ProcessAudioTap::TapError ProcessAudioTap::TapError::processNotFound(const std::string& appName) {
    return {Kind::processNotFound, appName + " is not playing any audio, so there is nothing to record from it."};
}
ProcessAudioTap::TapError ProcessAudioTap::TapError::tapFailed(int32_t status) {
    return {Kind::tapFailed,
            std::string(platform::PlatformWording::text("Could not tap the meeting's audio (Core Audio error ")) +
                std::to_string(status) + ").",
            status};
}
ProcessAudioTap::TapError ProcessAudioTap::TapError::deviceFailed(int32_t status) {
    return {
        Kind::deviceFailed,
        std::string(platform::PlatformWording::text("Could not open the tapped audio for reading (Core Audio error ")) +
            std::to_string(status) + ").",
        status};
}
ProcessAudioTap::TapError ProcessAudioTap::TapError::permissionDenied() {
    return {Kind::permissionDenied, std::string(platform::PlatformWording::text(
                                        "Miravo needs permission to record this computer's audio. Grant it in System "
                                        "Settings > Privacy & Security > Audio Recording, or use the meeting app's "
                                        "own audio."))};
}
ProcessAudioTap::TapError ProcessAudioTap::TapError::formatUnavailable() {
    return {Kind::formatUnavailable, "The tapped audio is in a format this app does not understand."};
}
ProcessAudioTap::TapError ProcessAudioTap::TapError::unsupportedSystem() {
    return {Kind::unsupportedSystem, std::string(platform::PlatformWording::text(
                                         "Recording another app's audio directly needs macOS 14.2 or later."))};
}

// ---- set-up and queries ----------------------------------------------------------------------

ProcessAudioTap::Environment ProcessAudioTap::Environment::system() {
    return {&platform::AudioBackend::system(), &platform::AbsoluteClock::system(), &platform::MonotonicClock::system(),
            &platform::TimerService::system(), "/proc"};
}

// Ownership by a shared_ptr is required: weak_from_this() would otherwise give empty pointers, and
// every timer, observer and stream handler would do nothing.
std::shared_ptr<ProcessAudioTap> ProcessAudioTap::make(Environment environment) {
    return std::shared_ptr<ProcessAudioTap>(new ProcessAudioTap(std::move(environment)));
}

ProcessAudioTap::ProcessAudioTap(Environment environment) : env_(std::move(environment)) {}

ProcessAudioTap::~ProcessAudioTap() {
    // Needed when the last owner lets go without calling stop(); the timer and the observer are
    // otherwise removed there.
    watchTimer_.cancel();
    if (changeObserver_) env_.backend->removeChangeObserver(*changeObserver_);
    // Here the destructor runs inside the stream's own handler, so the stream is handed to another
    // thread and not torn down beneath the call still in progress.
    if (insideTapHandler && stream_) platform::releaseOnAnotherThread(stream_);
    stream_.reset();
    // A queued round can hold the last reference too; the queue must then not be destroyed from
    // its own job.
    if (watchQueue_->isCurrent()) platform::releaseOnAnotherThread(watchQueue_);
}

double ProcessAudioTap::monotonicSeconds() const {
    return std::chrono::duration<double>(env_.monotonic->now()).count();
}

void ProcessAudioTap::setOnSamples(std::function<void(const std::vector<float>&)> handler) {
    std::lock_guard lock(lock_);
    onSamples_ = std::move(handler);
}
void ProcessAudioTap::setRing(std::shared_ptr<AudioRingBuffer> ring) {
    std::lock_guard lock(lock_);
    ring_ = std::move(ring);
}
void ProcessAudioTap::setOnFailure(std::function<void(std::exception_ptr)> handler) {
    std::lock_guard lock(lock_);
    onFailure_ = std::move(handler);
}
// Counts each block accepted from the current capture, skipped ones included, whereas frameCount()
// grows only with converted samples.
int64_t ProcessAudioTap::callbackCount() const {
    std::lock_guard lock(lock_);
    return callbackCount_;
}
int64_t ProcessAudioTap::frameCount() const {
    std::lock_guard lock(lock_);
    return frameCount_;
}
std::optional<std::string> ProcessAudioTap::lastSkipReason() const {
    std::lock_guard lock(lock_);
    return lastSkipReason_;
}
std::optional<std::filesystem::path> ProcessAudioTap::fileURL() const {
    std::lock_guard lock(lock_);
    return fileURL_;
}
std::exception_ptr ProcessAudioTap::recordingError() const {
    std::lock_guard lock(lock_);
    return recordingError_;
}
std::optional<platform::PlatformError> ProcessAudioTap::writeFailure() const {
    std::lock_guard lock(lock_);
    // There is a writer only between start() and stop(); outside that time the answer is none.
    return writer_ ? writer_->failingWrite() : std::nullopt;
}
int64_t ProcessAudioTap::tappedProcessCount() const {
    std::lock_guard lock(lock_);
    return tappedProcessCount_;
}
std::string ProcessAudioTap::appNameForLog() const {
    std::lock_guard lock(lock_);
    return appName_;
}

float ProcessAudioTap::currentLevel() const {
    const double now = monotonicSeconds();
    std::lock_guard lock(lock_);
    // A level older than 0.3 s counts as zero, so the meter falls when blocks stop coming and does
    // not freeze at its last value. A negative time means no level has been measured.
    return lastLevelAt_ >= 0 && now - lastLevelAt_ < 0.3 ? lastLevel_ : 0.0f;
}

bool ProcessAudioTap::isSilent(double afterSeconds) const {
    const double now = std::chrono::duration<double>(env_.absolute->now().time_since_epoch()).count();
    std::lock_guard lock(lock_);
    // Tells that nothing usable has arrived, not that the sound is quiet: blocks of zero samples
    // still raise frameCount_, while skipped blocks do not. The wait is measured from the
    // session's start, not from the moment a tap was attached.
    return isCapturing_.load() && sessionStart_ > 0 && frameCount_ == 0 && now - sessionStart_ >= afterSeconds;
}

double ProcessAudioTap::startOffset() const {
    std::lock_guard lock(lock_);
    // The clock's own first sample takes precedence; the capture time of the first block is the
    // fallback. With a session start of 100.0 and a first sample at 100.4 the offset is 0.4.
    const auto first = clock_.firstSampleAt() ? clock_.firstSampleAt() : firstSampleAt_;
    if (!first) return 0;
    return sessionStart_ > 0 ? *first - sessionStart_ : 0;
}

// ---- process objects -------------------------------------------------------------------------

std::optional<uint32_t> ProcessAudioTap::processObject(int32_t pid,
                                                       const std::vector<platform::AudioProcessNode>& nodes) {
    // An id of zero or below matches nothing, even when a node carries the same value.
    for (const auto& node : nodes)
        if (node.pid == pid && pid > 0) return node.id;
    return std::nullopt;
}

std::optional<uint32_t> ProcessAudioTap::processObject(int32_t pid, platform::AudioBackend& backend) {
    // A server that gives no node list is treated as having no nodes, so the caller gets none here
    // and not an error.
    return processObject(pid, backend.processNodes().value_or(std::vector<platform::AudioProcessNode>{}));
}

std::vector<uint32_t> ProcessAudioTap::tappableObjects(const std::vector<int32_t>& pids,
                                                       platform::AudioBackend& backend,
                                                       const std::filesystem::path& procRoot) {
    return tappableObjects(pids, backend.processNodes().value_or(std::vector<platform::AudioProcessNode>{}), procRoot);
}

std::vector<uint32_t> ProcessAudioTap::tappableObjects(const std::vector<int32_t>& pids,
                                                       const std::vector<platform::AudioProcessNode>& nodes,
                                                       const std::filesystem::path& procRoot) {
    std::vector<uint32_t> objects;
    std::set<uint32_t> seen;
    // Two process ids can lead to the same node. The first occurrence keeps its place: results of
    // 7, 9 and then 9, 12 become 7, 9, 12.
    for (int32_t pid : pids)
        for (uint32_t object : ProcessTree::audioProcesses(pid, nodes, procRoot))
            if (seen.insert(object).second) objects.push_back(object);
    return objects;
}

// ---- capture ---------------------------------------------------------------------------------

void ProcessAudioTap::start(const std::vector<int32_t>& pids, const std::string& appName, double sessionStart,
                            const std::filesystem::path& fileURL) {
    // A second start is ignored together with its arguments; retarget() is the way to change
    // processes during a recording.
    if (isCapturing_.load()) return;
    // Taken before the server query and the file's creation, so the clock starts from the request
    // and not from the end of the set-up.
    const double askedAt = std::chrono::duration<double>(env_.absolute->now().time_since_epoch()).count();
    // No sound server to ask: the Linux meaning of a system without process taps.
    if (!env_.backend->processNodes()) throw TapError::unsupportedSystem();
    // If this or the query above throws, no member has changed yet and the object still counts as
    // stopped.
    auto writer = std::make_shared<AudioFileWriter>(fileURL, sampleRate);
    {
        std::lock_guard lock(lock_);
        targetPIDs_ = pids;
        appName_ = appName;
        writer_ = writer;
        fileURL_ = fileURL;
        sessionStart_ = sessionStart;
        firstSampleAt_.reset();
        clock_.reset(askedAt);
        frameCount_ = 0;
        recordingError_ = nullptr;
        failureReported_ = false;
        // Must be true before attachIfChanged() runs, which discards a new stream when capturing
        // is off, just as receive() drops its blocks.
        isCapturing_.store(true);
    }
    try {
        attachIfChanged();
    } catch (const TapError& e) {
        // Only a refused permission ends the start: the state is taken back and the caller gets
        // the error. Other failures are logged and start() returns normally, because the watcher
        // below tries again.
        if (e.kind() == TapError::Kind::permissionDenied) {
            {
                std::lock_guard lock(lock_);
                isCapturing_.store(false);
                writer_.reset();
            }
            writer->close();
            throw;
        }
        LorvanCore::Log::audio().error(std::string("Tap not attached yet: ") + e.what());
    } catch (const std::exception& e) {
        LorvanCore::Log::audio().error(std::string("Tap not attached yet: ") + e.what());
    }
    // Comes after the direct attach, so neither the timer nor the observer sets off a round while
    // that attach is still running on the caller's thread.
    startWatchingForProcesses();
}

// Brings the tap in line with the target processes. Members change only after the new stream has
// opened, so a throw leaves the previous stream and node set in place and the next round compares
// against them again.
void ProcessAudioTap::attachIfChanged() {
    auto nodes = env_.backend->processNodes();
    if (!nodes) throw TapError::unsupportedSystem();
    std::string appName;
    std::set<std::pair<uint32_t, uint64_t>> tapped;
    std::vector<int32_t> targets;
    {
        // Works on copies from here on, so the node search and the opening of the stream do not
        // hold up receive() or the getters.
        std::lock_guard lock(lock_);
        appName = appName_;
        tapped = tappedObjects_;
        targets = targetPIDs_;
    }
    const auto objects = tappableObjects(targets, *nodes, env_.procRoot);
    std::set<std::pair<uint32_t, uint64_t>> objectSet;
    // The serial is part of the comparison, so an id that now belongs to another node counts as a
    // change: (42, 100) and (42, 107) differ although the id is the same.
    for (uint32_t id : objects)
        for (const auto& node : *nodes)
            if (node.id == id) objectSet.emplace(id, node.serial);
    // Also covers nothing tapped and nothing to tap, so an application that has not played yet
    // ends here without an error. The throw below needs a non-empty set that has become empty, and
    // the existing stream then stays.
    if (objectSet == tapped) return;
    if (objects.empty()) throw TapError::processNotFound(appName);

    // Blocks carry the generation of their capture; only the current one may deliver, so the old
    // and the new capture never write at the same time.
    uint64_t generation;
    {
        std::lock_guard lock(lock_);
        // The number is only reserved here and takes effect at the swap below. With 3 running, the
        // new handlers carry 4; their blocks are dropped until generation_ becomes 4, and from
        // then on those of 3 are.
        generation = generation_ + 1;
    }
    struct Conversion {
        std::unique_ptr<platform::CaptureConverter> converter;
        std::vector<float> samples;
    };
    // Each stream has its own converter and sample buffer, so the old and the new capture share no
    // resampling state. The shared_ptr keeps the handler copyable although the converter sits in a
    // unique_ptr.
    auto conversion = std::make_shared<Conversion>();
    std::weak_ptr<ProcessAudioTap> weak = weak_from_this();
    platform::CaptureHandlers handlers;
    handlers.onBlock = [weak, conversion, generation](const platform::CapturedBlock& block) {
        // Declared before `self` on purpose: locals are destroyed in reverse order, so the flag is
        // still set if releasing `self` runs the destructor.
        struct Mark {
            Mark() { insideTapHandler = true; }
            ~Mark() { insideTapHandler = false; }
        } mark;
        auto self = weak.lock();
        if (!self) return;
        auto& c = *conversion;
        const double arrived = std::chrono::duration<double>(block.capturedAt.time_since_epoch()).count();
        if (block.frames == 0) return self->receive(generation, block, nullptr, "empty buffer (0 buffers)", arrived);
        // Built at the first block and again whenever the format changes mid-stream. If
        // construction throws, the pointer keeps its old value, the test holds again and the next
        // block makes another attempt.
        if (!c.converter || c.converter->source() != block.format) {
            try {
                c.converter = std::make_unique<platform::CaptureConverter>(block.format, sampleRate);
            } catch (const std::exception&) {
                return self->receive(generation, block, nullptr, "no frames or buffer rejected", arrived);
            }
        }
        if (block.droppedFramesBefore > 0) {
            LorvanCore::Log::audio().error("Tap capture fell behind: " + std::to_string(block.droppedFramesBefore) +
                                           " frames lost, filled with silence");
            // Goes out before the block itself, since both share c.samples and the clock has to
            // see the earlier stretch first. The silence ends where the block begins: 480 frames
            // at 48000 Hz arriving at 10.00 put its end at 9.99.
            if (c.converter->convertSilence(block.droppedFramesBefore, c.samples) && !c.samples.empty())
                self->receive(generation, block, &c.samples, nullptr, arrived - block.frames / block.format.sampleRate);
        }
        if (!c.converter->convert(block.samples, block.frames, c.samples))
            return self->receive(generation, block, nullptr, "conversion failed: resampler error", arrived);
        // Conversion can succeed and still yield nothing; that counts as a skip, so receive()
        // places no empty block on the clock.
        if (c.samples.empty())
            return self->receive(generation, block, nullptr, "conversion produced no frames", arrived);
        self->receive(generation, block, &c.samples, nullptr, arrived);
    };
    handlers.onInterrupted = [weak, generation](const std::string& reason) {
        auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard lock(self->lock_);
            // An interruption from a stream already replaced, or one that comes after stop(), must
            // not clear the set of the current capture.
            if (self->generation_ != generation || !self->isCapturing_.load()) return;
            // The next watcher round builds again.
            self->tappedObjects_.clear();
            self->tappedProcessCount_ = 0;
        }
        LorvanCore::Log::audio().error("Tap capture lost: " + reason);
        // Called after the guard's scope has ended, because reportFailure() takes lock_ itself.
        self->reportFailure(std::make_exception_ptr(TapError::deviceFailed(-EPIPE)));
    };

    std::unique_ptr<platform::CaptureStream> fresh;
    try {
        // The old stream is still running and delivering while this one opens, which keeps the
        // break between the two short.
        fresh = env_.backend->openTap(objects, handlers);
    } catch (const AudioBackendError& e) {
        // Turns the backend's kinds into TapError. Only `notAnswering` returns without a throw, so
        // runOnWatchQueue() reports no failure for it; `failed` leaves the switch and carries the
        // backend's code.
        switch (e.kind()) {
            case AudioBackendError::Kind::permissionDenied:
                throw TapError::permissionDenied();
            case AudioBackendError::Kind::unavailable:
                throw TapError::unsupportedSystem();
            case AudioBackendError::Kind::notAnswering:
                // A busy sound server is no refusal: the set stays untapped, so the next round builds
                // again, and the time until then stays on the track as silence.
                LorvanCore::Log::audio().error("Tap rebuild waits for the sound server (" + std::string(e.what()) +
                                               "); trying again at the next round");
                return;
            case AudioBackendError::Kind::notFound:
                throw TapError::processNotFound(appName);
            case AudioBackendError::Kind::failed:
                break;
        }
        throw TapError::tapFailed(e.code());
    }
    const auto format = fresh->format();
    // Zero channels together with a zero rate is accepted, as the handler takes the format from
    // each block anyway.
    if (format.channels == 0 && format.sampleRate != 0) throw TapError::formatUnavailable();

    std::unique_ptr<platform::CaptureStream> old;
    bool attached = false;
    {
        std::lock_guard lock(lock_);
        if (!isCapturing_.load()) {
            // stop() came first: the capture built meanwhile must not outlive it.
            old = std::move(fresh);
        } else {
            attached = true;
            // Stream, generation and node set change under one hold of lock_, so a block never
            // meets the new number while the old set is still recorded.
            old = std::move(stream_);
            stream_ = std::move(fresh);
            generation_ = generation;
            tappedObjects_ = objectSet;
            tappedProcessCount_ = int64_t(objects.size());
        }
    }
    // Released outside lock_, which the stream's handler may be waiting for in receive().
    old.reset();
    if (!attached) return;
    LorvanCore::Log::audio().info("Tapping " + std::to_string(objects.size()) + " process(es) of " + appName);
}

// Handles one converted or skipped block. `samples` may be null only when `skipReason` is given,
// since it is dereferenced after that check. The first hold of lock_ filters the block and places
// it, the second stores the meter's values; measuring and writing happen with the lock free.
void ProcessAudioTap::receive(uint64_t generation, const platform::CapturedBlock& block,
                              const std::vector<float>* samples, const char* skipReason, double endsAt) {
    TrackOutputs out;
    std::size_t gap = 0;
    {
        std::lock_guard lock(lock_);
        if (generation != generation_ || !isCapturing_.load()) return;
        // Set by skipped blocks as well. stop() relies on it to decide whether the track gets
        // closing silence.
        if (!firstSampleAt_)
            firstSampleAt_ = std::chrono::duration<double>(block.capturedAt.time_since_epoch()).count();
        ++callbackCount_;
        if (skipReason) {
            // A skipped block is counted but not placed on the clock, and it leaves frameCount_
            // and the level as they were.
            lastSkipReason_ = skipReason;
            return;
        }
        // The time no stream delivered (the application's stream ended before the next began) stays
        // on the track as silence, so every later block sits at its true offset.
        gap = clock_.place(endsAt, samples->size());
        // Copies keep the writer, ring and callback alive for the writes below, even if stop() or
        // a setter replaces the members meanwhile.
        out = {writer_, ring_, onSamples_};
    }
    const float level = AudioLevel::meter(*samples);
    const double now = monotonicSeconds();
    {
        std::lock_guard lock(lock_);
        frameCount_ += int64_t(samples->size());
        lastLevel_ = level;
        lastLevelAt_ = now;
    }
    // The gap lies before this block in time, so it has to be written first.
    out.writeSilence(gap);
    out.write(*samples);
}

// Calls the handler at most once per recording: later failures return early until start() clears
// the flag. The handler runs without lock_, so it can call methods that take it.
void ProcessAudioTap::reportFailure(std::exception_ptr error) {
    std::function<void(std::exception_ptr)> handler;
    {
        std::lock_guard lock(lock_);
        if (failureReported_) return;
        failureReported_ = true;
        recordingError_ = error;
        handler = onFailure_;
    }
    if (handler) handler(error);
}

// Shared body of the timer's, the observer's and retarget()'s rounds. Standard exceptions end here
// as a log line and, where audio is lost, a report. Capturing is tested again before reporting,
// because stop() may have come while the attach was running.
void ProcessAudioTap::runOnWatchQueue(const char* failurePrefix) {
    if (!isCapturing_.load()) return;
    try {
        attachIfChanged();
    } catch (const TapError& e) {
        LorvanCore::Log::audio().error(std::string(failurePrefix) + e.what());
        // An application that stopped playing is not a failure of the tap; anything else loses audio.
        if (e.kind() != TapError::Kind::processNotFound && isCapturing_.load()) reportFailure(std::current_exception());
    } catch (const std::exception& e) {
        LorvanCore::Log::audio().error(std::string(failurePrefix) + e.what());
        if (isCapturing_.load()) reportFailure(std::current_exception());
    }
}

void ProcessAudioTap::startWatchingForProcesses() {
    std::weak_ptr<ProcessAudioTap> weak = weak_from_this();
    // The timer only posts to the watch queue, so its rounds run one after another with those of
    // the observer and retarget(). Both steps hold the object weakly, so a pending round does not
    // keep it alive.
    auto timer = env_.timers->scheduleRepeating(std::chrono::seconds(2), [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->watchQueue_->async([weak] {
            if (auto self = weak.lock()) self->runOnWatchQueue("Tap re-attach failed: ");
        });
    });
    // A stream the application opens while it records is tapped when the sound server shows it, not
    // up to a round later: the call's first words would be lost. Many changes in a row make one check.
    auto queued = std::make_shared<std::atomic<bool>>(false);
    const int observer = env_.backend->addChangeObserver([weak, queued, queue = watchQueue_] {
        // The exchange returns the previous value, so only the first change of a burst posts a
        // job: five changes before the job runs make one check.
        if (queued->exchange(true)) return;
        queue->async([weak, queued] {
            // Cleared before the check, not after it: a change that arrives while the nodes are
            // being read then posts another round and is not missed.
            queued->store(false);
            if (auto self = weak.lock()) self->runOnWatchQueue("Tap re-attach failed: ");
        });
    });
    platform::TimerHandle old;
    std::optional<int> oldObserver;
    {
        std::lock_guard lock(lock_);
        // The previous timer and observer are only taken out under lock_; cancelling and removing
        // them waits until it is free.
        old = std::move(watchTimer_);
        watchTimer_ = timer;
        oldObserver = std::exchange(changeObserver_, observer);
    }
    old.cancel();
    if (oldObserver) env_.backend->removeChangeObserver(*oldObserver);
}

// Returns at once and leaves the work to the watch queue, so errors reach the log and the failure
// handler, not the caller. The old tap goes on delivering until one for the new processes has
// opened.
void ProcessAudioTap::retarget(const std::vector<int32_t>& pids, const std::string& appName) {
    {
        std::lock_guard lock(lock_);
        targetPIDs_ = pids;
        appName_ = appName;
    }
    std::weak_ptr<ProcessAudioTap> weak = weak_from_this();
    watchQueue_->async([weak] {
        if (auto self = weak.lock()) self->runOnWatchQueue("Tap retarget failed: ");
    });
}

std::optional<std::filesystem::path> ProcessAudioTap::stop() {
    // The track ends when the stop was asked for, not when a busy machine got round to it.
    const double stoppedAt = std::chrono::duration<double>(env_.absolute->now().time_since_epoch()).count();
    std::unique_ptr<platform::CaptureStream> stream;
    std::shared_ptr<AudioFileWriter> writer;
    platform::TimerHandle timer;
    std::optional<int> observer;
    bool wasCapturing = false;
    {
        std::lock_guard lock(lock_);
        if (isCapturing_.load()) {
            wasCapturing = true;
            // Cleared under lock_, so an attach in progress finds it false at its swap and
            // receive() turns away later blocks. Stream, writer, timer and observer move into
            // locals, which leaves a second stop() nothing to do but return the path.
            isCapturing_.store(false);
            stream = std::move(stream_);
            writer = std::move(writer_);
            writer_.reset();
            timer = std::move(watchTimer_);
            watchTimer_ = {};
            observer = std::exchange(changeObserver_, std::nullopt);
            // Without this, a new start() on the same nodes would find the sets equal and open no
            // tap.
            tappedObjects_.clear();
        }
    }
    if (wasCapturing) {
        // The sources of new rounds go first, then the queue is drained; the other way round, a
        // round could be posted after the wait. The drain is skipped on the queue itself, for
        // instance when the failure handler calls stop() from a round, as it would wait for its
        // own job.
        timer.cancel();
        if (observer) env_.backend->removeChangeObserver(*observer);
        // A round already running finishes here; it sees capturing over and drops what it built.
        if (!watchQueue_->isCurrent()) watchQueue_->sync([] {});
        stream.reset();
        // The tapped device of a call keeps running to the end: the silence after the last block stays.
        std::size_t tail = 0;
        TrackOutputs out;
        {
            std::lock_guard lock(lock_);
            // A track that never received a block gets no closing silence. Otherwise, if the audio
            // placed so far ends at 59.2 and the stop was asked for at 60.0, 0.8 s are added.
            if (firstSampleAt_)
                tail = clock_.fillUntil(stoppedAt);
            out = {writer, ring_, onSamples_};
        }
        out.writeSilence(tail);
        if (writer) {
            // Asked after the closing silence has been handed over, so an error from that write
            // can be seen too. A write error replaces a failure recorded earlier.
            if (auto error = writer->writeError()) {
                std::lock_guard lock(lock_);
                recordingError_ = std::make_exception_ptr(*error);
            }
            writer->close();
        }
    }
    // The path is kept after a stop, so a call while idle returns the last recording's file, or
    // none before the first start.
    std::lock_guard lock(lock_);
    return fileURL_;
}

}  // namespace LorvanAudio
