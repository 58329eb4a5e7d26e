/*
 * Runs the LS-EEND model over streamed or whole recordings and collects the speaker activity in a
 * timeline. Audio is queued in the session, which emits fixed-size chunks; runChunks feeds them to
 * the model, and the predicted rows go to the timeline. Impl holds the state shared by the
 * streaming, whole-recording and enrollment calls, and a model has to be attached before audio can
 * run. At the end of a stream, silence is queued to push out the last frames, and only then is the
 * timeline finalized.
 */
#include "DuzudAdeve/Diarizer/LSEEND/LSEENDDiarizer.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <vector>

#include "DuzudAdeve/Audio/AudioConverter.h"
#include "DuzudAdeve/Audio/AudioIntake.h"
#include "DuzudAdeve/Diarizer/LSEEND/LSEENDError.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/src/Diarizer/LSEEND/LSEENDInternals.h"
#include "platform/audio/AudioFileInput.h"
#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

namespace {

const AppLogger& lseendDiarizerLog() {
    static const AppLogger instance("LSEENDDiarizer");
    return instance;
}

// The speaker count of 1 and the 0.1 s frame hold only until a model is attached: attach
// overwrites both from the model's metadata. Equal onset and offset thresholds with zero padding
// and minimum lengths mean no smoothing is asked for.
DiarizerTimelineConfig lseendTimelineDefaults() {
    auto config = DiarizerTimelineConfig::defaults(1, 0.1f);
    config.onsetThreshold = 0.5f;
    config.offsetThreshold = 0.5f;
    config.onsetPadFrames = config.offsetPadFrames = config.minFramesOn = config.minFramesOff = 0;
    config.maxStoredFrames.reset();
    config.activityType = DiarizerActivityType::sigmoids;
    config.storeSegments = true;
    return config;
}

}  // namespace

// The timeline exists from construction on and survives cleanup, while model and session are empty
// until attach and again after cleanup.
struct LSEENDDiarizer::Impl {
    explicit Impl(std::optional<DiarizerTimelineConfig> config)
        : timelineConfig(config.value_or(lseendTimelineDefaults())),
          timeline(std::make_shared<DiarizerTimeline>(timelineConfig)) {}

    void attach(std::shared_ptr<LSEENDModel> newModel) {
        const auto& m = newModel->metadata();
        // Built before any member changes, so if this throws, the previous model and session are
        // still in place.
        auto newSession = std::make_unique<LSEENDFeatureProvider>(m);
        model = std::move(newModel);
        session = std::move(newSession);
        timelineConfig.numSpeakers = static_cast<int>(m.maxSpeakers);
        timelineConfig.frameDurationSeconds = m.frameDurationSeconds;
        // A new object, not a reset: a timeline handed out earlier stays with its holder and
        // receives nothing from the new model.
        timeline = std::make_shared<DiarizerTimeline>(timelineConfig);
        framesFedToModel = 0;
        finalized = false;
    }

    // The common guard of the calls that need a model; it throws notInitialized before they touch
    // the stream.
    LSEENDFeatureProvider& requireSession() const {
        if (!model || !session) throw LSEENDError(LSEENDError::Kind::notInitialized);
        return *session;
    }

    // Every chunk the session has, through the model, onto `predictions`. With recording, the stream's
    // first convDelay output frames are dropped as warm-up. `done` counts the chunks of the caller's run.
    void runChunks(bool recordFrames, std::vector<float>& predictions, std::int64_t& done, std::int64_t total,
                   const ProgressCallback& progress, const std::stop_token& stop) {
        auto& features = requireSession();
        const auto& m = model->metadata();
        // Input samples covered by one chunk, used to express the progress reports in samples at
        // the model's rate.
        const std::int64_t samplesPerChunk = m.hopLength * m.subsampling * m.chunkSize;
        while (true) {
            // Checked between chunks, so a prediction that has begun runs to its end before the
            // cancellation is thrown.
            if (stop.stop_requested()) throw platform::CancellationError();
            auto* input = features.emitNextChunk();
            if (!input) break;
            if (recordFrames) {
                // The warm-up may span several chunks. With a chunkSize of 10 and a convDelay of
                // 15, the first chunk drops 10 frames, the second 5, and from the third on the
                // difference is negative and clamps to 0.
                input->warmupFrames =
                    static_cast<int>(std::max<std::int64_t>(0, std::min(m.chunkSize, m.convDelay - framesFedToModel)));
                framesFedToModel += m.chunkSize;
            }
            const auto rows = LSEENDInternals::predict(*model, *input);
            predictions.insert(predictions.end(), rows.begin(), rows.end());
            ++done;
            if (progress)
                progress(static_cast<int>(done * samplesPerChunk), static_cast<int>(total * samplesPerChunk),
                         static_cast<int>(done));
        }
    }

    // All of it is final at once.
    std::optional<DiarizerTimelineUpdate> chunkLoop(bool recordFrames, const ProgressCallback& progress,
                                                    const std::stop_token& stop) {
        auto& features = requireSession();
        // Taken before the loop, because running the chunks empties the queue that this count
        // describes.
        const std::int64_t total = features.readyChunks();
        std::vector<float> predictions;
        std::int64_t done = 0;
        runChunks(recordFrames, predictions, done, total, progress, stop);
        // Empty when no chunk was ready or when all the output so far was warm-up, so early calls
        // on a stream can give no update.
        if (predictions.empty()) return std::nullopt;
        return timeline->addPredictions(predictions, {});
    }

    void resetStream() {
        // There is no session before a model is attached, yet reset() and cleanup() may be called
        // then. The timeline is left to the caller.
        if (session) session->reset();
        framesFedToModel = 0;
        finalized = false;
    }

    using BlockSink = std::function<void(std::span<const float>)>;

    void beginComplete(std::optional<bool> keeping) {
        requireSession();
        // Must be read before the timeline is reset. Unless told otherwise, a timeline without
        // segments keeps its speakers, which is its state right after an enrollment, and one that
        // has segments loses them.
        const bool keep = keeping.value_or(!timeline->hasSegments());
        resetStream();
        timeline->reset(keep);
    }

    void endComplete(bool finalizeOnCompletion) {
        // Without finalizing, the stream stays open: more audio can follow, and finalizeSession
        // can still close it.
        if (!finalizeOnCompletion) return;
        timeline->finalize();
        finalized = true;
    }

    // A whole recording goes the streaming way in blocks, each block's chunks run before the next is
    // taken in: the memory stays that of one block whatever the length, and the segments are the
    // stream's. The predictions are added in one step at the end, as one streaming call adds them.
    // `feed` hands the blocks (at `rate`, none: the model's) to its argument; `converted` is the
    // recording's length at the model's rate, for the progress reports.
    std::shared_ptr<DiarizerTimeline> processWhole(std::int64_t converted, std::optional<double> rate,
                                                   bool finalizeOnCompletion, const ProgressCallback& progress,
                                                   const std::stop_token& stop,
                                                   const std::function<void(const BlockSink&)>& feed) {
        // The session is used without a check here because beginComplete, which both callers run
        // first, has already required it.
        const std::int64_t total = session->chunksFor(converted, finalizeOnCompletion);
        std::vector<float> predictions;
        std::int64_t done = 0;
        feed([&](std::span<const float> block) {
            session->enqueueAudio(block, rate, true);
            runChunks(true, predictions, done, total, progress, stop);
        });
        // The last real frames wait for audio to their right. Silence stands in for it, and the
        // run below then predicts them. When not finalizing, that tail stays queued in the
        // session.
        if (finalizeOnCompletion) session->drainRightContextWithSilence(true);
        runChunks(true, predictions, done, total, progress, stop);
        if (!predictions.empty()) timeline->addPredictions(predictions, {});
        endComplete(finalizeOnCompletion);
        return timeline;
    }

    std::shared_ptr<LSEENDModel> model;
    std::unique_ptr<LSEENDFeatureProvider> session;
    DiarizerTimelineConfig timelineConfig;
    std::shared_ptr<DiarizerTimeline> timeline;
    // Output frames of the stream handed to the model so far; runChunks derives the remaining
    // warm-up from it. Chunks of an enrollment sample aren't counted.
    std::int64_t framesFedToModel = 0;
    // Set by finalizeSession and by a finalizing processComplete, cleared by attach and
    // resetStream. It makes a second finalizeSession do nothing.
    bool finalized = false;
};

// Null while no model is attached; the diarizer keeps ownership.
LSEENDFeatureProvider* LSEENDInternals::session(LSEENDDiarizer& diarizer) {
    return diarizer.impl_->session.get();
}

std::int64_t LSEENDInternals::framesFedToModel(const LSEENDDiarizer& diarizer) {
    return diarizer.impl_->framesFedToModel;
}

LSEENDDiarizer::LSEENDDiarizer(std::optional<DiarizerTimelineConfig> timelineConfig)
    : impl_(std::make_unique<Impl>(std::move(timelineConfig))) {}

// Delegates first, so impl_ exists by the time the model is attached.
LSEENDDiarizer::LSEENDDiarizer(std::shared_ptr<LSEENDModel> model, std::optional<DiarizerTimelineConfig> timelineConfig)
    : LSEENDDiarizer(std::move(timelineConfig)) {
    impl_->attach(std::move(model));
}

LSEENDDiarizer::LSEENDDiarizer(ModelNames::LSEEND::Variant variant, ModelNames::LSEEND::StepSize stepSize,
                               std::optional<DiarizerTimelineConfig> timelineConfig)
    : LSEENDDiarizer(LSEENDModel::loadFromHuggingFace(variant, stepSize), std::move(timelineConfig)) {}

LSEENDDiarizer::~LSEENDDiarizer() = default;

void LSEENDDiarizer::initialize(std::shared_ptr<LSEENDModel> model) {
    impl_->attach(std::move(model));
}

bool LSEENDDiarizer::isAvailable() const {
    return impl_->model && impl_->session;
}

int LSEENDDiarizer::numFramesProcessed() const {
    return static_cast<int>(impl_->timeline->numFinalizedFrames());
}

std::optional<int> LSEENDDiarizer::targetSampleRate() const {
    if (!isAvailable()) return std::nullopt;
    return static_cast<int>(impl_->model->metadata().sampleRate);
}

// The inverse of the frame length: frames of 0.1 s give 10 per second.
std::optional<double> LSEENDDiarizer::modelFrameHz() const {
    if (!isAvailable()) return std::nullopt;
    return 1.0 / static_cast<double>(impl_->model->metadata().frameDurationSeconds);
}

std::optional<int> LSEENDDiarizer::numSpeakers() const {
    if (!isAvailable()) return std::nullopt;
    return static_cast<int>(impl_->model->metadata().maxSpeakers);
}

std::shared_ptr<DiarizerTimeline> LSEENDDiarizer::timeline() const {
    return impl_->timeline;
}

void LSEENDDiarizer::addAudio(std::span<const float> samples, std::optional<double> sourceSampleRate) {
    // An empty block returns before the model is required, so it is accepted even when none is
    // attached.
    if (samples.empty()) return;
    // The rate is checked before the samples are queued, so a refused rate adds nothing to the
    // stream.
    if (sourceSampleRate) AudioIntake::checkRate(*sourceSampleRate);
    impl_->requireSession().enqueueAudio(samples, sourceSampleRate, true);
}

std::optional<DiarizerTimelineUpdate> LSEENDDiarizer::process(std::stop_token stop) {
    return impl_->chunkLoop(true, {}, stop);
}

// Queues the samples, then runs each chunk that is complete. Samples too few for a chunk wait in
// the session for the next call.
std::optional<DiarizerTimelineUpdate> LSEENDDiarizer::process(std::span<const float> samples,
                                                              std::optional<double> sourceSampleRate,
                                                              std::stop_token stop) {
    addAudio(samples, sourceSampleRate);
    return process(std::move(stop));
}

std::shared_ptr<DiarizerTimeline> LSEENDDiarizer::processComplete(std::span<const float> samples,
                                                                  std::optional<double> sourceSampleRate,
                                                                  std::optional<bool> keepingEnrolledSpeakers,
                                                                  bool finalizeOnCompletion,
                                                                  const ProgressCallback& progressCallback,
                                                                  std::stop_token stop) {
    // Checked before beginComplete, so a refused rate leaves the running stream and its timeline
    // untouched.
    if (sourceSampleRate && !samples.empty()) AudioIntake::checkRate(*sourceSampleRate);
    auto& d = *impl_;
    d.beginComplete(keepingEnrolledSpeakers);
    const auto target = static_cast<double>(d.model->metadata().sampleRate);
    const auto given = static_cast<std::int64_t>(samples.size());
    // One second at the rate of the given samples. At 48000 Hz, 120000 samples go in as blocks of
    // 48000, 48000 and 24000.
    const std::size_t block = static_cast<std::size_t>(sourceSampleRate.value_or(target));  // a second
    return d.processWhole(sourceSampleRate ? AudioIntake::outputLength(given, *sourceSampleRate, target) : given,
                          sourceSampleRate, finalizeOnCompletion, progressCallback, stop,
                          [&](const Impl::BlockSink& sink) {
                              for (std::size_t at = 0; at < samples.size(); at += block)
                                  sink(samples.subspan(at, std::min(block, samples.size() - at)));
                          });
}

std::shared_ptr<DiarizerTimeline> LSEENDDiarizer::processComplete(const std::filesystem::path& audioFile,
                                                                  std::optional<bool> keepingEnrolledSpeakers,
                                                                  bool finalizeOnCompletion,
                                                                  const ProgressCallback& progressCallback,
                                                                  std::stop_token stop) {
    // Read block by block as the model runs, so the file's length costs no memory.
    auto& d = *impl_;
    d.beginComplete(keepingEnrolledSpeakers);
    const auto file = platform::AudioFileInput::open(audioFile);
    const auto target = static_cast<double>(d.model->metadata().sampleRate);
    const AudioConverter converter(target, false);
    // No rate is passed on, because the converter is set to the model's rate and its blocks need
    // no further resampling.
    return d.processWhole(AudioIntake::outputLength(file->believableLength(), file->sampleRate(), target), std::nullopt,
                          finalizeOnCompletion, progressCallback, stop,
                          [&](const Impl::BlockSink& sink) { converter.streamAudioFile(*file, sink); });
}

// Starts over with the same model. Unlike the reset after an enrollment, this one doesn't keep the
// timeline's speakers.
void LSEENDDiarizer::reset() {
    impl_->resetStream();
    impl_->timeline->reset(false);
}

// Lets go of the model and session but leaves the timeline, so results can still be read. Queuing
// samples afterwards throws notInitialized until a model is attached again.
void LSEENDDiarizer::cleanup() {
    impl_->resetStream();
    impl_->model.reset();
    impl_->session.reset();
}

std::optional<DiarizerTimelineUpdate> LSEENDDiarizer::finalizeSession() {
    if (impl_->finalized) return std::nullopt;
    auto& session = impl_->requireSession();
    // The order matters: silence first, so that the last frames become chunks, then the model,
    // then the timeline's finalize, which has to see those frames.
    session.drainRightContextWithSilence(true);
    auto update = impl_->chunkLoop(true, {}, {});
    impl_->timeline->finalize();
    impl_->finalized = true;
    // The update of the last chunks, taken before the timeline was finalized. It is empty if they
    // gave no predictions, though the session is finalized all the same.
    return update;
}

// Runs a sample of one voice through the model to see which output slot answers to it, then ties a
// speaker to that slot. Pending audio is run first, the sample's segments are scored per slot, and
// the winner is entered in the timeline. A null result means that no slot could be taken, and the
// stream was rolled back.
std::shared_ptr<DiarizerSpeaker> LSEENDDiarizer::enrollSpeaker(std::span<const float> audio,
                                                               std::optional<double> sourceSampleRate,
                                                               std::optional<std::string> named,
                                                               bool overwritingAssignedSpeakerName) {
    auto& d = *impl_;
    auto& session = d.requireSession();
    // Refused before anything of the stream is touched.
    if (sourceSampleRate && !audio.empty()) AudioIntake::checkRate(*sourceSampleRate);
    auto sessionSnapshot = session.takeSnapshot();
    const auto timelineSnapshot = d.timeline->takeSnapshot();
    const auto framesBefore = d.framesFedToModel;
    // A refusal returns to the queues as they were before the drain below; what the stream's resampler
    // held back then (its filter's delay, some 40 ms of a 48 kHz stream) is not among them.
    const auto restore = [&] {
        // The snapshot is moved out, so this can run once only; each path that calls it returns
        // straight after.
        session.rollback(std::move(sessionSnapshot), false);
        d.timeline->rollback(timelineSnapshot, false);
        d.framesFedToModel = framesBefore;
    };
    if (d.timeline->hasSegments())
        lseendDiarizerLog().warning("Enrolling speaker mid session. The timeline will be reset if successful.");

    // What is pending belongs to the stream before the sample.
    session.drainRightContextWithSilence(true);
    d.chunkLoop(true, {}, {});

    // For a sample without a name, each slot that has a speaker is occupied. For a named one, only
    // slots whose speaker has a name are, so the name may go to a slot still unnamed.
    std::set<int> occupied;
    for (const auto& [slot, speaker] : d.timeline->speakers())
        if (!named || speaker->name()) occupied.insert(slot);

    session.enqueueAudio(audio, sourceSampleRate, false);
    session.drainRightContextWithSilence(true);
    // Recording is off, so no warm-up is set for the sample and framesFedToModel stays as it was.
    const auto update = d.chunkLoop(false, {}, {});
    // No finalized segment means no slot was active enough to stand for the voice.
    if (!update || update->finalizedSegments.empty()) {
        restore();
        return nullptr;
    }
    // A slot's score is its activity weighted by length: 50 frames at 0.8 and 20 at 0.5 give 40 +
    // 10 = 50, so a short burst doesn't outweigh steady speech.
    std::map<int, double> scores;
    for (const auto* segments : {&update->finalizedSegments, &update->tentativeSegments})
        for (const auto& segment : *segments)
            scores[segment.speakerIndex] +=
                static_cast<double>(segment.activity) * static_cast<double>(segment.endFrame - segment.startFrame);
    // Slots in ascending order: the best slot outside the occupied ones, else the best inside; the
    // first of equal scores stays.
    std::optional<std::pair<int, double>> choice;
    for (const auto& [slot, score] : scores) {
        if (!choice) {
            choice = {slot, score};
            continue;
        }
        const bool inside = occupied.count(slot) > 0, choiceInside = occupied.count(choice->first) > 0;
        // Being free counts before the score. With slot 0 occupied and scores of 50 for slot 0 and
        // 10 for slot 1, slot 1 wins; with both occupied, slot 0 does.
        if ((!inside && choiceInside) || (inside == choiceInside && score > choice->second)) choice = {slot, score};
    }
    // There is a choice by now, as at least one finalized segment was scored. An occupied winner
    // here means no free slot scored, and taking it would rename a speaker without permission.
    if (named && !overwritingAssignedSpeakerName && occupied.count(choice->first) > 0) {
        restore();
        return nullptr;
    }
    auto speaker = d.timeline->upsertSpeaker(named, choice->first);
    if (!speaker) {
        restore();
        return nullptr;
    }
    // Clears what the pending audio and the sample left but keeps the speakers, so it has to come
    // after upsertSpeaker for the new one to stay.
    d.timeline->reset(true);
    // The next audio counts as the start of a stream, and its first convDelay frames are dropped
    // again.
    d.framesFedToModel = 0;
    return speaker;
}

}  // namespace DuzudAdeve
