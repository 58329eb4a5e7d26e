#include "audio/Echo/LiveEchoCanceller.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "audio/Echo/EchoCanceller.h"
#include "audio/Echo/FarEndLevel.h"
#include "audio/Echo/ResidualEchoSuppressor.h"
#include "platform/foundation/SerialQueue.h"

namespace LorvanAudio {

namespace {

constexpr int64_t rate = EchoCanceller::sampleRate;
constexpr int64_t quickNeed = LiveEchoCanceller::quickProbeSeconds * rate;                // 128,000
constexpr int64_t fullNeed = LiveEchoCanceller::fullProbeSeconds * rate;                  // 192,000
constexpr int64_t assumedDelay = int64_t(LiveEchoCanceller::maximumDelaySeconds * rate);  // 24,000
constexpr int64_t recheckWindow = 192000;                                                 // 12 s
constexpr int64_t recentLimit = 208000;                                                   // 13 s
constexpr int64_t recheckInterval = 160000;                                               // 10 s
constexpr int64_t recheckActivity = 48000;                                                // 3 s of active far end
constexpr int64_t correctionThreshold = 48;                                               // 3 ms
// A recheck counts only when the local talker was heard in under a quarter of its far-end activity,
// and a new delay is taken only when the next counted recheck finds it again.
constexpr int64_t doubleTalkShareLimit = 4;
constexpr int64_t trimStep = 16001;  // trim only in steps above 1 s
constexpr std::size_t probeCapTrigger = 3856001;
constexpr std::size_t probeCapKeep = 3840000;  // 240 s
constexpr int64_t outputLatency = ResidualEchoSuppressor::frame;
// A reference that runs far ahead of the microphone (the microphone delivers nothing) is kept to the
// trimming window plus 240 s, so neither stream can grow without bound while the other is silent.
constexpr int64_t referenceLead = int64_t(probeCapKeep);
constexpr std::size_t pretrainChunk = 16000;

// The far-end samples of speech, judged against the far end's speaking level as the filter judges it: a
// quiet call is lined up as soon as a loud one.
int64_t countActive(std::span<const float> samples, FarEndLevel& level, const EchoSettings& settings) {
    int64_t count = 0;
    for (float x : samples) count += level.speechSample(x, settings.farEndActivity, settings.farEndFloor);
    return count;
}

// The alignment queue runs at utility quality of service: on Linux, a lower scheduling priority for
// its thread, so delay measurements never compete with the capture threads.
void runAtUtilityPriority() {
    thread_local bool lowered = false;
    if (lowered) return;
    lowered = true;
    setpriority(PRIO_PROCESS, id_t(gettid()), 10);  // best effort: a refusal leaves the normal priority
}

void append(std::vector<float>& to, std::span<const float> samples) {
    to.insert(to.end(), samples.begin(), samples.end());
}

// The microphone as it passes through: a sample that is not a number becomes silence, so nothing after
// the canceller ever meets one.
void appendPassing(std::vector<float>& to, std::span<const float> samples) {
    for (float x : samples) to.push_back(std::isfinite(x) ? x : 0.0f);
}

void dropFront(std::vector<float>& from, std::size_t count) {
    from.erase(from.begin(), from.begin() + std::min(count, from.size()));
}

}  // namespace

struct LiveEchoCanceller::State {
    std::mutex lock;
    EchoSettings settings;
    // The far end's speaking level over the reference as it arrives, and over it lined up with the
    // microphone for the rechecks.
    FarEndLevel referenceLevel, alignedLevel;
    std::unique_ptr<EchoCanceller> canceller;
    std::unique_ptr<ResidualEchoSuppressor> suppressor;
    std::vector<float> outputQueue;
    bool finished = false;
    std::vector<float> probeReference, probeMicrophone;
    std::vector<float> reference;
    int64_t referenceBase = 0;
    int64_t microphoneSeen = 0;
    std::optional<int64_t> delay;
    bool abandoned = false;
    int attemptsMade = 0;
    int64_t farEndSamples = 0;
    bool aligning = false;
    bool quickTried = false;
    int64_t probeMicrophoneStart = 0, probeReferenceStart = 0;
    int64_t generation = 0;
    std::vector<float> carry;
    std::vector<float> recentMicrophone;
    int64_t sinceCheck = 0;
    int64_t farEndSinceCheck = 0;
    int64_t doubleTalkAtCheck = 0;          // the filter's double-talk count at the last decision
    std::optional<int64_t> candidateDelay;  // a recheck's new delay, waiting for the next one
    std::vector<float> outputMicrophone;    // the microphone samples that outputQueue's belong to
    int realignments = 0;
    double measuredERLE = 0;

    platform::SerialQueue* queue = nullptr;
    std::atomic<bool> released{false};

    void trim();
    void capProbe();
    void align(const std::shared_ptr<State>& self);
    void remember(std::span<const float> block, std::span<const float> aligned, const std::shared_ptr<State>& self);
    std::vector<float> releaseQueue();
    void clearProbes() {
        probeReference = {};
        probeMicrophone = {};
    }
};

LiveEchoCanceller::LiveEchoCanceller(const EchoSettings& settings)
    : state_(std::make_shared<State>()), queue_(std::make_unique<platform::SerialQueue>("com.lorvan.echo.align")) {
    settings.validate();
    state_->settings = settings;
    state_->queue = queue_.get();
}

LiveEchoCanceller::~LiveEchoCanceller() {
    // Queued work holds the state weakly; a running pre-training notices the flag and stops early.
    state_->released = true;
    state_.reset();
    queue_.reset();
}

void LiveEchoCanceller::State::trim() {
    const int64_t keepFrom = microphoneSeen - delay.value_or(assumedDelay) - settings.taps() - recentLimit;
    const int64_t excess = keepFrom - referenceBase;
    if (excess >= trimStep && excess < int64_t(reference.size())) {
        dropFront(reference, std::size_t(excess));
        referenceBase += excess;
    }
    const int64_t limit = microphoneSeen - keepFrom + referenceLead;
    const int64_t over = int64_t(reference.size()) - limit;
    if (over >= trimStep) {
        dropFront(reference, std::size_t(over));
        referenceBase += over;
    }
}

void LiveEchoCanceller::State::capProbe() {
    // Both probes are cut by the same count so their pairing holds; when one stream delivers nothing
    // the other is still bounded, and each start follows what was really dropped.
    const std::size_t longest = std::max(probeReference.size(), probeMicrophone.size());
    if (longest < probeCapTrigger) return;
    const std::size_t cut = longest - probeCapKeep;
    const std::size_t referenceCut = std::min(cut, probeReference.size());
    const std::size_t microphoneCut = std::min(cut, probeMicrophone.size());
    dropFront(probeReference, referenceCut);
    dropFront(probeMicrophone, microphoneCut);
    probeReferenceStart += int64_t(referenceCut);
    probeMicrophoneStart += int64_t(microphoneCut);
}

void LiveEchoCanceller::State::align(const std::shared_ptr<State>& self) {
    if (delay || abandoned || aligning) return;
    const int64_t need = quickTried ? fullNeed : quickNeed;
    if (farEndSamples < need || int64_t(probeMicrophone.size()) < need || int64_t(probeReference.size()) < need) return;
    aligning = true;
    const bool quick = !quickTried;
    quickTried = true;
    farEndSamples = 0;
    const int64_t startedGeneration = generation;
    const int64_t offset = probeMicrophoneStart - probeReferenceStart;

    int64_t first = 0;
    for (std::size_t i = 0; i < probeReference.size(); ++i)
        if (probeReference[i] * probeReference[i] > settings.farEndFloor) {
            first = int64_t(i);
            break;
        }
    const int64_t start = std::max<int64_t>(0, std::min(int64_t(probeMicrophone.size()) - need, first - rate));
    std::vector<float> micWindow(probeMicrophone.begin() + start, probeMicrophone.end());
    const std::size_t refEnd = std::min(probeReference.size(), std::size_t(start) + micWindow.size());
    std::vector<float> refWindow(probeReference.begin() + start, probeReference.begin() + refEnd);

    queue->async([weak = std::weak_ptr<State>(self), micWindow = std::move(micWindow), refWindow = std::move(refWindow),
                  quick, startedGeneration, offset] {
        runAtUtilityPriority();
        auto state = weak.lock();
        if (!state || state->released) return;
        const auto lag = EchoCanceller::estimateDelay(micWindow, refWindow, maximumDelaySeconds, state->settings);
        if (!lag) {
            std::lock_guard guard(state->lock);
            if (state->generation != startedGeneration) return;
            state->aligning = false;
            if (!quick && ++state->attemptsMade >= 3) {
                state->abandoned = true;
                state->clearProbes();
            }
            return;
        }
        const int64_t d = std::max<int64_t>(0, *lag - state->settings.marginSamples);
        auto filter = std::make_unique<EchoCanceller>(state->settings);
        std::vector<float> shifted(micWindow.size(), 0.0f);
        for (std::size_t i = std::size_t(std::min<int64_t>(d, int64_t(shifted.size()))); i < shifted.size(); ++i)
            if (i - d < refWindow.size()) shifted[i] = refWindow[i - d];
        // Pre-training can span minutes of audio: done in chunks so a released canceller stops it early.
        for (std::size_t done = 0; done < micWindow.size(); done += pretrainChunk) {
            if (state->released) return;
            const std::size_t count = std::min(pretrainChunk, micWindow.size() - done);
            filter->process(std::span(micWindow).subspan(done, count), std::span(shifted).subspan(done, count));
        }
        filter->resetMeasurement();

        std::lock_guard guard(state->lock);
        if (state->generation != startedGeneration) return;
        state->canceller = std::move(filter);
        if (state->finished) return;
        state->suppressor = std::make_unique<ResidualEchoSuppressor>(state->settings);
        state->outputQueue.assign(outputLatency, 0.0f);
        state->outputMicrophone.assign(outputLatency, 0.0f);
        state->doubleTalkAtCheck = state->canceller->doubleTalkSamples();
        state->candidateDelay.reset();
        state->delay = offset + d;
        state->aligning = false;
        state->clearProbes();
    });
}

void LiveEchoCanceller::State::remember(std::span<const float> block, std::span<const float> aligned,
                                        const std::shared_ptr<State>& self) {
    append(recentMicrophone, block);
    if (int64_t(recentMicrophone.size()) > recentLimit)
        dropFront(recentMicrophone, recentMicrophone.size() - recheckWindow);
    sinceCheck += int64_t(block.size());
    farEndSinceCheck += countActive(aligned, alignedLevel, settings);

    if (!settings.rechecks || aligning || !delay || sinceCheck < recheckInterval ||
        int64_t(recentMicrophone.size()) < recheckWindow)
        return;
    const int64_t doubleTalk = canceller->doubleTalkSamples() - doubleTalkAtCheck;
    const bool farEndDominant =
        farEndSinceCheck >= recheckActivity && doubleTalk * doubleTalkShareLimit < farEndSinceCheck;
    sinceCheck = 0;
    farEndSinceCheck = 0;
    doubleTalkAtCheck = canceller->doubleTalkSamples();
    if (!farEndDominant) return;
    const int64_t from = microphoneSeen - recheckWindow;
    if (from < referenceBase || microphoneSeen > referenceBase + int64_t(reference.size())) return;
    std::vector<float> micWindow(recentMicrophone.end() - recheckWindow, recentMicrophone.end());
    std::vector<float> refWindow(reference.begin() + (from - referenceBase),
                                 reference.begin() + (microphoneSeen - referenceBase));
    aligning = true;
    queue->async([weak = std::weak_ptr<State>(self), micWindow = std::move(micWindow), refWindow = std::move(refWindow),
                  startedGeneration = generation] {
        runAtUtilityPriority();
        auto state = weak.lock();
        if (!state || state->released) return;
        const auto lag = EchoCanceller::estimateDelay(micWindow, refWindow, maximumDelaySeconds, state->settings);
        std::lock_guard guard(state->lock);
        if (state->generation != startedGeneration) return;
        state->aligning = false;
        if (!lag || state->finished || !state->delay) {
            state->candidateDelay.reset();
            return;
        }
        const int64_t corrected = std::max<int64_t>(0, *lag - state->settings.marginSamples);
        const auto candidate = std::exchange(state->candidateDelay, std::nullopt);
        if (std::abs(corrected - *state->delay) < correctionThreshold) return;
        // One window can mislead (a local talker who sounds like the call); the next must agree.
        if (!candidate || std::abs(corrected - *candidate) >= correctionThreshold) {
            state->candidateDelay = corrected;
            return;
        }
        state->canceller->shiftResponse(int(*state->delay - corrected));
        state->delay = corrected;
        ++state->realignments;
    });
}

// Flushes the suppressor and takes the last cleaned samples out of the queue.
std::vector<float> LiveEchoCanceller::State::releaseQueue() {
    std::vector<float> released;
    if (suppressor && settings.suppressResidual) {
        const std::vector<float> zeros(ResidualEchoSuppressor::frame, 0.0f);
        append(outputQueue, suppressor->process(zeros, zeros));
        const std::size_t count = std::min<std::size_t>(outputLatency, outputQueue.size());
        released.assign(outputQueue.begin(), outputQueue.begin() + count);
        EchoCanceller::keepNoLouderThanMicrophone(outputMicrophone, released, released.size());
    }
    outputMicrophone.clear();
    // Without suppression the filter output is not delayed: the queue holds only the start padding,
    // which would otherwise be spliced into the middle of the stream on a restart.
    outputQueue.clear();
    return released;
}

void LiveEchoCanceller::pushReference(std::span<const float> samples) {
    std::lock_guard guard(state_->lock);
    State& s = *state_;
    if (!s.delay && !s.abandoned) {
        append(s.probeReference, samples);
        s.farEndSamples += countActive(samples, s.referenceLevel, s.settings);
        s.capProbe();
    }
    append(s.reference, samples);
    s.trim();
}

std::vector<float> LiveEchoCanceller::process(std::span<const float> samples) {
    std::lock_guard guard(state_->lock);
    State& s = *state_;
    if (s.finished) return {};
    const int64_t n = int64_t(samples.size());
    if (!s.delay) {
        std::vector<float> result = std::move(s.carry);
        s.carry.clear();
        appendPassing(result, samples);
        if (s.abandoned) {
            s.microphoneSeen += n;
            s.trim();
        } else {
            append(s.probeMicrophone, samples);
            s.microphoneSeen += n;
            s.capProbe();
            s.align(state_);
        }
        return result;
    }

    std::vector<float> aligned(samples.size(), 0.0f);
    const int64_t first = s.microphoneSeen - *s.delay - s.referenceBase;
    for (int64_t i = 0; i < n; ++i) {
        const int64_t index = first + i;
        if (index >= 0 && index < int64_t(s.reference.size())) aligned[i] = s.reference[index];
    }
    s.microphoneSeen += n;
    if (!s.canceller || !s.suppressor) {
        std::vector<float> passed;
        appendPassing(passed, samples);
        return passed;
    }

    s.remember(samples, aligned, state_);
    std::vector<float> cleaned = s.canceller->process(samples, aligned);
    s.measuredERLE = s.canceller->erleDB();
    std::vector<float> result = std::move(s.carry);
    s.carry.clear();
    // The block returned is never louder than the microphone samples it stands for.
    const std::size_t from = result.size();
    if (s.settings.suppressResidual) {
        append(s.outputQueue, s.suppressor->process(cleaned, s.canceller->lastEstimate()));
        append(s.outputMicrophone, samples);
        const std::size_t count = std::min(samples.size(), s.outputQueue.size());
        result.insert(result.end(), s.outputQueue.begin(), s.outputQueue.begin() + count);
        EchoCanceller::keepNoLouderThanMicrophone(std::span(s.outputMicrophone).first(count),
                                                  std::span(result).subspan(from), count);
        dropFront(s.outputQueue, count);
        dropFront(s.outputMicrophone, count);
    } else {
        EchoCanceller::keepNoLouderThanMicrophone(samples, cleaned, cleaned.size());
        append(result, cleaned);
    }
    s.trim();
    return result;
}

std::vector<float> LiveEchoCanceller::finish() {
    std::lock_guard guard(state_->lock);
    State& s = *state_;
    if (s.finished) return {};
    s.finished = true;
    std::vector<float> result = std::move(s.carry);
    s.carry.clear();
    append(result, s.releaseQueue());
    return result;
}

void LiveEchoCanceller::restart() {
    std::lock_guard guard(state_->lock);
    State& s = *state_;
    if (s.finished) return;
    ++s.generation;
    append(s.carry, s.releaseQueue());
    s.canceller.reset();
    s.suppressor.reset();
    s.delay.reset();
    s.abandoned = false;
    s.attemptsMade = 0;
    s.farEndSamples = 0;
    s.aligning = false;
    s.quickTried = false;
    s.clearProbes();
    s.probeMicrophoneStart = s.microphoneSeen;
    s.probeReferenceStart = s.referenceBase + int64_t(s.reference.size());
    s.recentMicrophone = {};
    s.measuredERLE = 0;
    s.sinceCheck = 0;
    s.farEndSinceCheck = 0;
    s.doubleTalkAtCheck = 0;
    s.candidateDelay.reset();
}

bool LiveEchoCanceller::searching() const {
    std::lock_guard guard(state_->lock);
    return state_->aligning;
}

int LiveEchoCanceller::corrections() const {
    std::lock_guard guard(state_->lock);
    return state_->realignments;
}

double LiveEchoCanceller::erleDB() const {
    std::lock_guard guard(state_->lock);
    return state_->measuredERLE;
}

bool LiveEchoCanceller::gaveUp() const {
    std::lock_guard guard(state_->lock);
    return state_->abandoned;
}

std::optional<int64_t> LiveEchoCanceller::measuredDelaySamples() const {
    std::lock_guard guard(state_->lock);
    if (!state_->delay) return std::nullopt;
    return *state_->delay + state_->settings.marginSamples;
}

int64_t LiveEchoCanceller::doubleTalkSamples() const {
    std::lock_guard guard(state_->lock);
    return state_->canceller ? state_->canceller->doubleTalkSamples() : 0;
}

void LiveEchoCanceller::waitUntilIdle() {
    queue_->sync([] {});
}

LiveEchoCanceller::BufferSizes LiveEchoCanceller::bufferSizes() const {
    std::lock_guard guard(state_->lock);
    const State& s = *state_;
    return {s.probeReference.size(),   s.probeMicrophone.size(), s.reference.size(),
            s.recentMicrophone.size(), s.outputQueue.size(),     s.carry.size()};
}

}  // namespace LorvanAudio
