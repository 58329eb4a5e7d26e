/*
 * Plays the part of an audio server for tests: the test sets devices, signals and errors, opens
 * streams through the backend interface, then drives them by hand with deliver(), render() and
 * interrupt(). One mutex guards the state except two atomics. Handlers, observers and the open
 * hook run with that mutex released, because they may call back into the backend. Open streams are
 * known by raw pointers that their destructors remove, so the backend must outlive the streams it
 * hands out.
 */
#include "platform/audio/testing/FakeAudioBackend.h"

#include <algorithm>
#include <fstream>

namespace platform {

// One open capture, owned by the caller. The backend reads its handlers and its description of
// what is captured while the stream is registered in streams_.
class FakeAudioBackend::Stream final : public CaptureStream {
public:
    Stream(FakeAudioBackend& owner, OpenStream what, CaptureHandlers handlers, CaptureFormat format)
        : owner(owner), what(std::move(what)), handlers(std::move(handlers)), format_(format) {}
    ~Stream() override {
        // The mutex is not recursive, so a stream must not be destroyed by code that already holds
        // it.
        std::lock_guard lock(owner.mutex_);
        owner.streams_.erase(this);
    }
    CaptureFormat format() const override { return format_; }

    FakeAudioBackend& owner;
    OpenStream what;
    CaptureHandlers handlers;
    CaptureFormat format_;
};

class FakeAudioBackend::Output final : public PlaybackStream {
public:
    Output(FakeAudioBackend& owner, CaptureFormat format, PlaybackHandlers handlers)
        : owner(owner), format_(format), handlers(std::move(handlers)) {}
    ~Output() override {
        std::lock_guard lock(owner.mutex_);
        owner.outputs_.erase(this);
    }
    CaptureFormat format() const override { return format_; }
    // Reads an atomic, so a feeder can ask for the delay at any time without taking the mutex. The
    // value is shared by all outputs.
    uint64_t pendingFrames() const override { return owner.outputDelay_.load(); }

    FakeAudioBackend& owner;
    CaptureFormat format_;
    PlaybackHandlers handlers;
};

FakeAudioBackend::FakeAudioBackend(AbsoluteClock& clock) : clock_(clock) {}
FakeAudioBackend::~FakeAudioBackend() = default;

void FakeAudioBackend::setDevices(std::vector<AudioNode> devices) {
    {
        std::lock_guard lock(mutex_);
        devices_ = std::move(devices);
    }
    // Observers are told after the lock is released, since a typical reaction is to query the
    // devices again, which takes the same mutex.
    notifyObservers();
}

void FakeAudioBackend::setDefaultInput(std::optional<uint32_t> id) {
    {
        std::lock_guard lock(mutex_);
        defaultInput_ = id;
    }
    notifyObservers();
}

void FakeAudioBackend::setDefaultOutput(std::optional<uint32_t> id) {
    {
        std::lock_guard lock(mutex_);
        defaultOutput_ = id;
    }
    notifyObservers();
}

void FakeAudioBackend::setProcessNodes(std::vector<AudioProcessNode> nodes) {
    {
        std::lock_guard lock(mutex_);
        processes_ = std::move(nodes);
    }
    notifyObservers();
}

// Changes only what the queries answer: observers are not told, and opening a stream still looks
// at the real device list.
void FakeAudioBackend::setUnreadable(bool devices, bool processes) {
    std::lock_guard lock(mutex_);
    devicesUnreadable_ = devices;
    processesUnreadable_ = processes;
}

void FakeAudioBackend::removeDevice(uint32_t id) {
    {
        std::lock_guard lock(mutex_);
        std::erase_if(devices_, [id](const AudioNode& d) { return d.id == id; });
        if (defaultInput_ == id) defaultInput_.reset();
        if (defaultOutput_ == id) defaultOutput_.reset();
    }
    // The device is already gone from the list when the streams hear of it, so a handler that
    // reopens the default input does not find the old one. Its signal stays stored under the id,
    // ready if the device is added again.
    interrupt(id);
    notifyObservers();
}

void FakeAudioBackend::setSignal(uint32_t id, std::vector<float> interleaved, CaptureFormat format) {
    std::lock_guard lock(mutex_);
    // Replaces an earlier signal and starts the new one from its first frame.
    signals_[id] = Signal{std::move(interleaved), format, 0};
}

void FakeAudioBackend::setSignalFile(uint32_t id, const std::filesystem::path& file, CaptureFormat format) {
    // Values are taken in the host's byte order, and leftover bytes short of a float are dropped.
    // A file that cannot be opened gives an empty signal, which plays as silence.
    std::ifstream in(file, std::ios::binary);
    std::vector<float> samples;
    float value;
    while (in.read(reinterpret_cast<char*>(&value), sizeof value)) samples.push_back(value);
    setSignal(id, std::move(samples), format);
}

void FakeAudioBackend::setOpenHook(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    openHook_ = std::move(hook);
}

void FakeAudioBackend::failNextOpen(AudioBackendError error) {
    std::lock_guard lock(mutex_);
    nextError_ = std::move(error);
}

// Cuts the next frames out of a looping signal and moves its position, so the caller must hold the
// mutex. With 3 frames stored and position 2, taking 4 gives frames 2, 0, 1, 2 and leaves the
// position at 0.
std::vector<float> FakeAudioBackend::take(Signal& signal, uint32_t frames) {
    const uint32_t channels = signal.format.channels;
    std::vector<float> out(std::size_t(frames) * channels, 0.0f);
    const std::size_t total = signal.samples.size() / std::max<uint32_t>(channels, 1);
    // An empty signal gives zeros; the return also keeps the modulo below from dividing by zero.
    if (total == 0) return out;
    for (uint32_t f = 0; f < frames; ++f) {
        std::copy_n(signal.samples.begin() + std::ptrdiff_t(signal.position * channels), channels,
                    out.begin() + std::ptrdiff_t(std::size_t(f) * channels));
        signal.position = (signal.position + 1) % total;
    }
    return out;
}

int FakeAudioBackend::deliver(uint32_t frames) {
    // Blocks and handler copies are collected under the lock and delivered after it, so a handler
    // may open or close streams. A stream closed during the round still has its copied handler
    // called.
    std::vector<std::pair<CaptureHandlers, std::pair<std::vector<float>, CaptureFormat>>> work;
    {
        std::lock_guard lock(mutex_);
        for (Stream* stream : streams_) {
            if (!stream->what.isTap) {
                auto it = signals_.find(stream->what.device);
                // A stream whose device has no signal gets no block and is not counted, unlike one
                // with an empty signal, which gets silence.
                if (it == signals_.end()) continue;
                // The position belongs to the signal, not to the stream: two streams on one device
                // get consecutive stretches of it.
                work.push_back({stream->handlers, {take(it->second, frames), it->second.format}});
                continue;
            }
            // A tap sums the (mono mix of the) tapped streams into its stereo format.
            std::vector<float> mix(std::size_t(frames) * 2, 0.0f);
            bool any = false;
            for (uint32_t node : stream->what.tapped) {
                auto it = signals_.find(node);
                if (it == signals_.end()) continue;
                any = true;
                auto part = take(it->second, frames);
                const uint32_t ch = it->second.format.channels;
                for (uint32_t f = 0; f < frames; ++f) {
                    float sum = 0;
                    for (uint32_t c = 0; c < ch; ++c) sum += part[std::size_t(f) * ch + c];
                    // A stereo frame of 0.2 and 0.6 adds 0.4 to both sides; a mono source at 0.3
                    // then brings them to 0.7. The sum is not clipped.
                    mix[2 * f] += sum / float(ch);
                    mix[2 * f + 1] += sum / float(ch);
                }
            }
            // A tap stays without a block only when none of its nodes has a signal; one node with
            // a signal is enough.
            if (any) work.push_back({stream->handlers, {std::move(mix), stream->format_}});
        }
    }
    // Read once, so the blocks of one round carry the same timestamp.
    auto now = clock_.now();
    for (auto& [handlers, block] : work) {
        // The block points into the work list, so its samples are valid only during the callback;
        // a handler that needs them later must copy them.
        CapturedBlock b{block.first.data(), uint32_t(block.first.size() / block.second.channels), block.second, now};
        if (handlers.onBlock) handlers.onBlock(b);
    }
    return int(work.size());
}

int FakeAudioBackend::deliverSamples(const std::vector<float>& interleaved, CaptureFormat format,
                                     uint64_t droppedFramesBefore) {
    std::vector<CaptureHandlers> targets;
    {
        std::lock_guard lock(mutex_);
        // Stored signals are neither used nor moved on here. Output mix streams are not marked as
        // taps, so they get the block too.
        for (Stream* stream : streams_)
            if (!stream->what.isTap) targets.push_back(stream->handlers);
    }
    // The frame count is a division by the channel count, so the format must have at least one
    // channel.
    CapturedBlock b{interleaved.data(), uint32_t(interleaved.size() / format.channels), format, clock_.now(),
                    droppedFramesBefore};
    for (auto& handlers : targets)
        if (handlers.onBlock) handlers.onBlock(b);
    return int(targets.size());
}

void FakeAudioBackend::interrupt(uint32_t id, const std::string& reason) {
    std::vector<CaptureHandlers> targets;
    {
        std::lock_guard lock(mutex_);
        for (Stream* stream : streams_) {
            // For a tap the id is matched against the tapped process nodes, for other streams
            // against the device. An interrupted stream stays registered until its owner destroys
            // it.
            bool hit = stream->what.isTap ? std::count(stream->what.tapped.begin(), stream->what.tapped.end(), id) > 0
                                          : stream->what.device == id;
            if (hit) targets.push_back(stream->handlers);
        }
    }
    for (auto& handlers : targets)
        if (handlers.onInterrupted) handlers.onInterrupted(reason);
}

std::vector<FakeAudioBackend::OpenStream> FakeAudioBackend::openStreams() const {
    std::lock_guard lock(mutex_);
    std::vector<OpenStream> out;
    for (Stream* stream : streams_) out.push_back(stream->what);
    return out;
}

// The requested device is ignored: an output opens even with no devices set. It has its own
// pending error and does not count towards opened().
std::unique_ptr<PlaybackStream> FakeAudioBackend::openOutput(std::optional<uint32_t>, CaptureFormat format,
                                                             PlaybackHandlers handlers) {
    runOpenHook();
    std::lock_guard lock(mutex_);
    if (nextOutputError_) {
        auto error = std::move(*nextOutputError_);
        nextOutputError_.reset();
        throw error;
    }
    auto output = std::make_unique<Output>(*this, format, std::move(handlers));
    outputs_.insert(output.get());
    return output;
}

int FakeAudioBackend::render(uint32_t frames) {
    std::vector<Output*> outputs;
    {
        std::lock_guard lock(mutex_);
        outputs.assign(outputs_.begin(), outputs_.end());
    }
    // The feeder runs without the lock held, as on a server's audio thread.
    for (Output* output : outputs) {
        std::vector<float> period(std::size_t(frames) * output->format_.channels, 0.0f);
        if (output->handlers.onRender) output->handlers.onRender(period.data(), frames);
        std::lock_guard lock(mutex_);
        // Outputs are appended one after the other, not mixed: two mono outputs rendering 480
        // frames add 960 samples.
        played_.insert(played_.end(), period.begin(), period.end());
    }
    return int(outputs.size());
}

std::vector<float> FakeAudioBackend::played() const {
    std::lock_guard lock(mutex_);
    return played_;
}

void FakeAudioBackend::setOutputDelay(uint64_t frames) {
    outputDelay_.store(frames);
}

int FakeAudioBackend::openOutputs() const {
    std::lock_guard lock(mutex_);
    return int(outputs_.size());
}

void FakeAudioBackend::failNextOutput(AudioBackendError error) {
    std::lock_guard lock(mutex_);
    nextOutputError_ = std::move(error);
}

int FakeAudioBackend::opened() const {
    std::lock_guard lock(mutex_);
    // Counts successful capture opens and does not go down when streams close.
    return opened_;
}

std::optional<std::vector<AudioNode>> FakeAudioBackend::devices() {
    std::lock_guard lock(mutex_);
    // No answer is different from an empty list, which means that the server was read and has no
    // devices.
    if (devicesUnreadable_) return std::nullopt;
    return devices_;
}

std::optional<uint32_t> FakeAudioBackend::defaultInput() {
    std::lock_guard lock(mutex_);
    // None here can mean an unreadable server or no default set; devices() tells the two apart.
    if (devicesUnreadable_) return std::nullopt;
    return defaultInput_;
}

std::optional<uint32_t> FakeAudioBackend::defaultOutput() {
    std::lock_guard lock(mutex_);
    if (devicesUnreadable_) return std::nullopt;
    return defaultOutput_;
}

std::optional<std::vector<AudioProcessNode>> FakeAudioBackend::processNodes() {
    std::lock_guard lock(mutex_);
    if (processesUnreadable_) return std::nullopt;
    return processes_;
}

std::unique_ptr<CaptureStream> FakeAudioBackend::openInput(std::optional<uint32_t> device, CaptureHandlers handlers) {
    // The hook runs before the lock and before the checks, so it can still change the devices or
    // set the error that this open meets.
    runOpenHook();
    std::lock_guard lock(mutex_);
    throwPendingErrorLocked();
    auto target = device ? device : defaultInput_;
    auto it =
        std::find_if(devices_.begin(), devices_.end(), [&](const AudioNode& d) { return target && d.id == *target; });
    // A device without input channels is refused like a missing one, even when it was asked for by
    // id.
    if (!target || it == devices_.end() || it->inputChannels == 0)
        throw AudioBackendError(AudioBackendError::Kind::notFound, "No audio input device is available.");
    auto signal = signals_.find(*target);
    // The format is fixed at opening: the signal's if one is set by then, otherwise 48000 Hz with
    // the device's own channel count.
    CaptureFormat format = signal != signals_.end() ? signal->second.format : CaptureFormat{48000, it->inputChannels};
    auto stream = std::make_unique<Stream>(*this, OpenStream{false, *target, {}}, std::move(handlers), format);
    streams_.insert(stream.get());
    ++opened_;
    return stream;
}

std::unique_ptr<CaptureStream> FakeAudioBackend::openOutputMix(CaptureHandlers handlers) {
    runOpenHook();
    std::lock_guard lock(mutex_);
    throwPendingErrorLocked();
    auto it = std::find_if(devices_.begin(), devices_.end(),
                           [&](const AudioNode& d) { return defaultOutput_ && d.id == *defaultOutput_; });
    if (it == devices_.end() || !it->isSink)
        throw AudioBackendError(AudioBackendError::Kind::notFound, "No audio output device is available.");
    auto signal = signals_.find(it->id);
    CaptureFormat format = signal != signals_.end() ? signal->second.format : CaptureFormat{48000, 2};
    // Recorded as a plain stream on the sink's id, so deliver() and interrupt() handle it just
    // like an input on that device.
    auto stream = std::make_unique<Stream>(*this, OpenStream{false, it->id, {}}, std::move(handlers), format);
    streams_.insert(stream.get());
    ++opened_;
    return stream;
}

std::unique_ptr<CaptureStream> FakeAudioBackend::openTap(const std::vector<uint32_t>& processNodes,
                                                         CaptureHandlers handlers) {
    runOpenHook();
    std::lock_guard lock(mutex_);
    throwPendingErrorLocked();
    // The node ids are not checked against the process list; one without a signal adds nothing to
    // the mix. The format matches the stereo mix that deliver() builds.
    auto stream = std::make_unique<Stream>(*this, OpenStream{true, 0, processNodes}, std::move(handlers),
                                           CaptureFormat{48000, 2});
    streams_.insert(stream.get());
    ++opened_;
    return stream;
}

// The error set for the next open, thrown once.
void FakeAudioBackend::throwPendingErrorLocked() {
    // The caller must hold the mutex. The error is cleared before it is thrown, so the next
    // attempt can succeed.
    if (!nextError_) return;
    auto error = std::move(*nextError_);
    nextError_.reset();
    throw error;
}

void FakeAudioBackend::runOpenHook() {
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        // Works on a copy, so the hook can call setters that lock the mutex, or even replace
        // itself.
        hook = openHook_;
    }
    if (hook) hook();
}

int FakeAudioBackend::addChangeObserver(std::function<void()> observer) {
    std::lock_guard lock(mutex_);
    observers_[nextObserver_] = std::move(observer);
    // Tokens count up from 1 and are not reused, so a stale token cannot remove a newer observer.
    return nextObserver_++;
}

void FakeAudioBackend::removeChangeObserver(int token) {
    std::lock_guard lock(mutex_);
    observers_.erase(token);
}

void FakeAudioBackend::notifyObservers() {
    std::vector<std::function<void()>> observers;
    {
        std::lock_guard lock(mutex_);
        // Observers run from copies in token order and may add or remove observers meanwhile; such
        // changes take effect from the next notification.
        for (auto& [_, o] : observers_) observers.push_back(o);
    }
    for (auto& o : observers) o();
}

}  // namespace platform
