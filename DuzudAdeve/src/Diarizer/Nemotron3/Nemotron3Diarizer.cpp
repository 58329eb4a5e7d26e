/*
 * Runs the diarization model over audio, either as a live stream or as one complete recording, and
 * turns the frame probabilities into speaker segments. Both routes pass each window through the
 * same step: inference reads the streaming state, then the updater advances that state and yields
 * the chunk's probabilities. Windows must therefore be stepped in time order. Streaming goes
 * appendAudio, processBufferedAudio, finishStream, then reset() before new audio;
 * processComplete() resets that same state itself, so it ends a stream in progress. No locking is
 * done here, so callers must serialise their calls.
 */
#include "DuzudAdeve/Diarizer/Nemotron3/Nemotron3Diarizer.h"

#include <algorithm>
#include <chrono>

#include "DuzudAdeve/src/Diarizer/Nemotron3/Nemotron3Internals.h"

namespace DuzudAdeve {

namespace {
using Clock = std::chrono::steady_clock;
// A steady clock keeps these durations right when the system time is changed.
double n3Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}
constexpr int n3Sub = Nemotron3Config::subsamplingFactor;
}  // namespace

struct Nemotron3Diarizer::Impl {
    // The parameters have been moved from by the time updater, state and frontend are built, so
    // this-> is needed to reach the members instead of the emptied parameters.
    Impl(Nemotron3Config config, Nemotron3Models models)
        : config(std::move(config)),
          models(std::move(models)),
          updater(this->config, this->models.silenceEmbedding()),
          state(this->config),
          frontend(this->config) {}

    // lc rounded to the nearest encoder frame, rc up.
    static int leftContext(int leftOffsetMel) { return (leftOffsetMel + n3Sub / 2) / n3Sub; }
    // Were the factor 8, an offset of 9 mel frames would give 2 encoder frames here but 1 in
    // leftContext().
    static int rightContext(int rightOffsetMel) { return (rightOffsetMel + n3Sub - 1) / n3Sub; }

    // One model step. profile may be null, in which case no timings are recorded.
    Nemotron3ChunkResult step(std::span<const float> features, int length, int leftOffset, int rightOffset,
                              PipelineProfile* profile) {
        auto clock = Clock::now();
        const auto output = config.splitGraph ? Nemotron3Internals::runSplit(models, features, length, state)
                                              : Nemotron3Internals::run(models, features, length, state);
        if (profile) {
            // Times the whole run call from outside; the three figures below come with the output
            // of that same call, so they are not extra time to add on top.
            profile->inferenceSeconds += n3Since(clock);
            profile->inputPrepSeconds += output.inputPrepSeconds;
            profile->predictSeconds += output.predictSeconds;
            profile->readbackSeconds += output.readbackSeconds;
            clock = Clock::now();
        }
        // Must follow inference: it changes the state that the run above has just read.
        auto result = updater.update(state, output.chunkEmbeddings, output.chunkLength, output.predictions,
                                     output.highResPredictions, leftContext(leftOffset), rightContext(rightOffset));
        if (profile) profile->stateUpdateSeconds += n3Since(clock);
        return result;
    }

    // Drains every window the frontend can give. With final set, results are also cut so that the
    // stream's total does not exceed the mel frames computed.
    std::vector<Nemotron3ChunkResult> runChunks(bool final) {
        std::vector<Nemotron3ChunkResult> results;
        while (auto window = frontend.nextChunk(final)) {
            auto result = step(window->features, window->length, window->leftOffset, window->rightOffset, nullptr);
            if (final) {
                // With 1005 mel frames computed and 960 already streamed, a last result of 72
                // frames is cut to 45. Once nothing remains, a result is still returned, with 0
                // frames.
                const int remaining = std::max(0, frontend.melFramesComputed() - streamedFrameCount);
                if (result.frameCount > remaining) {
                    result.frameCount = remaining;
                    // Rows are frames and columns speakers, so shortening the vector drops the
                    // latest frames and keeps the earlier ones intact.
                    result.probabilities.resize(static_cast<std::size_t>(remaining) * result.numSpeakers);
                }
            }
            // Counted after the cut, since the next window's remaining frames are worked out from
            // this total.
            streamedFrameCount += result.frameCount;
            results.push_back(std::move(result));
        }
        return results;
    }

    // Config, models, updater and lastProfile are kept, so a new stream needs no reloading.
    void reset() {
        state = Nemotron3StreamingState(config);
        frontend.reset();
        streamFinished = false;
        refusedAfterFinish = false;
        streamedFrameCount = 0;
    }

    // Members are initialised in declaration order, so config and models must stay above updater,
    // state and frontend, which are built from them.
    Nemotron3Config config;
    Nemotron3Models models;
    Nemotron3StateUpdater updater;
    Nemotron3StreamingState state;
    AppLogger logger{"Nemotron3Diarizer"};
    Nemotron3StreamingFrontend frontend;
    bool streamFinished = false;
    bool refusedAfterFinish = false;
    int streamedFrameCount = 0;
    // Written only by processComplete(); streaming calls pass a null profile and leave it alone.
    PipelineProfile lastProfile;
};

Nemotron3Diarizer::Nemotron3Diarizer(Nemotron3Config config, Nemotron3Models models)
    : impl_(std::make_unique<Impl>(std::move(config), std::move(models))) {}

// Defined here because unique_ptr needs the complete Impl type to destroy it.
Nemotron3Diarizer::~Nemotron3Diarizer() = default;

const Nemotron3Config& Nemotron3Diarizer::config() const {
    return impl_->config;
}
int Nemotron3Diarizer::streamedFrameCount() const {
    return impl_->streamedFrameCount;
}
const Nemotron3Diarizer::PipelineProfile& Nemotron3Diarizer::lastProfile() const {
    return impl_->lastProfile;
}

// Only hands samples to the frontend; model steps run in processBufferedAudio() or finishStream().
void Nemotron3Diarizer::appendAudio(std::span<const float> samples) {
    if (impl_->streamFinished) {
        // A finished stream takes nothing more until reset(); said once, not per block.
        if (!impl_->refusedAfterFinish)
            impl_->logger.warning("appendAudio after finishStream() ignored; call reset() to start a new stream");
        impl_->refusedAfterFinish = true;
        return;
    }
    impl_->frontend.append(samples);
}

std::vector<Nemotron3ChunkResult> Nemotron3Diarizer::processBufferedAudio() {
    return impl_->runChunks(false);
}

// The flag is set before the chunks run, so later calls return an empty list until reset().
std::vector<Nemotron3ChunkResult> Nemotron3Diarizer::finishStream() {
    if (impl_->streamFinished) return {};
    impl_->streamFinished = true;
    return impl_->runChunks(true);
}

void Nemotron3Diarizer::reset() {
    impl_->reset();
}

// Advances the same state as the streaming calls but does not add to streamedFrameCount().
Nemotron3ChunkResult Nemotron3Diarizer::step(std::span<const float> chunkFeatures, int chunkMelLength,
                                             int leftOffsetMel, int rightOffsetMel) {
    return impl_->step(chunkFeatures, chunkMelLength, leftOffsetMel, rightOffsetMel, nullptr);
}

Nemotron3Diarizer::Probabilities Nemotron3Diarizer::processComplete(std::span<const float> audio,
                                                                    const std::optional<std::vector<bool>>& speechMask) {
    auto& d = *impl_;
    const auto start = Clock::now();
    d.reset();
    PipelineProfile profile;
    auto clock = Clock::now();
    auto mel = nemotron3MelSpectrogram(AudioMelSpectrogram::defaultPreemph);
    auto features = mel.computeFlatTransposed(audio, 0, AudioMelSpectrogram::PaddingMode::center);
    profile.melSeconds = n3Since(clock);
    const int frames = features.melLength, numFrames = features.numFrames;
    const auto& c = d.config;
    constexpr int S = Nemotron3Config::numSpeakers;
    Nemotron3FeatureLoader loader(c, std::move(features.mel), frames, numFrames);

    std::vector<float> output;
    int pos = 0;
    for (;;) {
        clock = Clock::now();
        auto window = loader.next();
        profile.chunkSliceSeconds += n3Since(clock);
        if (!window) break;
        // The part of the mel frames this window answers for, without its context; the last one is
        // cut at the end of the audio.
        const int coreEnd = std::min(frames, pos + c.chunkLen * n3Sub);
        bool speech = true;
        if (speechMask) {
            // The mask has one entry per mel frame, and one true entry is enough to run the chunk.
            // Frames past the end of a short mask count as silence; without a mask every chunk
            // runs.
            const int maskEnd = std::min(static_cast<int>(speechMask->size()), coreEnd);
            speech = false;
            for (int i = pos; i < maskEnd && !speech; ++i) speech = (*speechMask)[static_cast<std::size_t>(i)];
        }
        if (!speech) {
            // A skipped chunk adds zero rows in place of a result, so later chunks keep their
            // place in time. The model state is not advanced. For example, with 13 encoder frames
            // per window, lc 0 and rc 4, a full window adds min(9, 13) = 9 encoder frames, each
            // widened by upsampleFactor.
            const int lc = Impl::leftContext(window->leftOffset), rc = Impl::rightContext(window->rightOffset);
            const int added = std::min(c.chunkEncFrames() - lc - rc,
                                       std::max(0, (window->length + n3Sub - 1) / n3Sub - lc));
            clock = Clock::now();
            output.resize(output.size() + static_cast<std::size_t>(std::max(0, added)) *
                                              Nemotron3Config::upsampleFactor * S, 0.0f);
            profile.outputAppendSeconds += n3Since(clock);
            ++profile.skippedChunks;
        } else {
            const auto result = d.step(window->features, window->length, window->leftOffset, window->rightOffset,
                                       &profile);
            clock = Clock::now();
            output.insert(output.end(), result.probabilities.begin(), result.probabilities.end());
            profile.outputAppendSeconds += n3Since(clock);
            ++profile.chunkCount;
        }
        pos = coreEnd;
    }
    // Encoder frames are rounded up, so the rows can run past the real audio; the excess is
    // dropped here.
    const int frameCount = frames == 0 ? 0 : std::min(static_cast<int>(output.size() / S), numFrames);
    output.resize(static_cast<std::size_t>(frameCount) * S);
    profile.totalSeconds = n3Since(start);
    d.lastProfile = profile;
    return {std::move(output), frameCount};
}

// Each speaker is scanned separately, so segments of different speakers may overlap. Activity must
// be strictly above the threshold.
std::vector<Nemotron3Segment> Nemotron3Diarizer::segments(std::span<const float> probabilities, int frameCount,
                                                          int numSpeakers, float threshold, float frameSeconds,
                                                          float minDurationSeconds) {
    std::vector<Nemotron3Segment> found;
    for (int s = 0; s < numSpeakers; ++s) {
        int begin = -1;
        // Runs one past the last frame, where active is false, to close a segment still open at
        // the end. With 0.01 s frames, activity in frames 3 to 9 closes at t = 10 and gives 0.03
        // to 0.10 s.
        for (int t = 0; t <= frameCount; ++t) {
            const bool active =
                t < frameCount && probabilities[static_cast<std::size_t>(t) * numSpeakers + s] > threshold;
            if (active && begin < 0) begin = t;
            if (!active && begin >= 0) {
                if (frameSeconds * static_cast<float>(t - begin) >= minDurationSeconds)
                    found.push_back({s, frameSeconds * static_cast<float>(begin), frameSeconds * static_cast<float>(t)});
                begin = -1;
            }
        }
    }
    // Segments were found speaker by speaker; the stable sort keeps equal start times in speaker
    // order.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.startSeconds < b.startSeconds; });
    return found;
}

// The reference stays usable across reset(), which assigns into the same state object, but not
// beyond the diarizer's life.
const Nemotron3StreamingState& Nemotron3Internals::state(const Nemotron3Diarizer& diarizer) {
    return diarizer.impl_->state;
}
const Nemotron3StreamingFrontend& Nemotron3Internals::frontend(const Nemotron3Diarizer& diarizer) {
    return diarizer.impl_->frontend;
}

}  // namespace DuzudAdeve
