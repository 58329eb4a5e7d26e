#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include "DuzudAdeve/Diarizer/Timeline/DiarizerTimeline.h"

namespace DuzudAdeve {

// The interface of the package's streaming diarizers: push audio, process it into the diarizer's
// timeline, process whole recordings, enrol known speakers and finish a stream, whichever model sits
// behind it. Order of calls: load a model (implementation-specific), then addAudio/process any number
// of times and finalizeSession(); or one processComplete per recording; reset() between independent
// streams; cleanup() at the end. enrollSpeaker comes before a stream or between streams.
class Diarizer {
public:
    // Samples processed, samples to process, chunks processed.
    using ProgressCallback = std::function<void(int processed, int total, int chunks)>;

    virtual ~Diarizer() = default;

    // A model is loaded and the diarizer can process.
    virtual bool isAvailable() const = 0;
    // Model output frames finalized so far.
    virtual int numFramesProcessed() const = 0;
    // The model's sample rate, output frames per second and speaker slots; none before loading.
    virtual std::optional<int> targetSampleRate() const = 0;
    virtual std::optional<double> modelFrameHz() const = 0;
    virtual std::optional<int> numSpeakers() const = 0;
    // Where every result goes; shared, so a caller may keep reading it while the diarizer works.
    virtual std::shared_ptr<DiarizerTimeline> timeline() const = 0;

    // `sourceSampleRate` none: the samples are already at targetSampleRate(); otherwise they are
    // resampled first.
    virtual void addAudio(std::span<const float> samples, std::optional<double> sourceSampleRate = std::nullopt) = 0;
    // Processes what is queued; none when no new frames came of it. A stop request is observed between
    // chunks.
    virtual std::optional<DiarizerTimelineUpdate> process(std::stop_token stop = {}) = 0;
    virtual std::optional<DiarizerTimelineUpdate> process(std::span<const float> samples,
                                                          std::optional<double> sourceSampleRate,
                                                          std::stop_token stop = {}) = 0;
    // A whole recording into the timeline, which is returned. `keepingEnrolledSpeakers` none lets the
    // implementation decide; `finalizeOnCompletion` finishes the stream at the end.
    virtual std::shared_ptr<DiarizerTimeline> processComplete(std::span<const float> samples,
                                                              std::optional<double> sourceSampleRate,
                                                              std::optional<bool> keepingEnrolledSpeakers,
                                                              bool finalizeOnCompletion,
                                                              const ProgressCallback& progressCallback = {},
                                                              std::stop_token stop = {}) = 0;
    virtual std::shared_ptr<DiarizerTimeline> processComplete(const std::filesystem::path& audioFile,
                                                              std::optional<bool> keepingEnrolledSpeakers,
                                                              bool finalizeOnCompletion,
                                                              const ProgressCallback& progressCallback = {},
                                                              std::stop_token stop = {}) = 0;
    // Forgets the stream and the timeline's content.
    virtual void reset() = 0;
    // Releases the model.
    virtual void cleanup() = 0;
    // Names the voice of `audio` in the slot the model puts it in; none when the enrolment is refused.
    // `overwritingAssignedSpeakerName` lets it take a slot that already carries a name.
    virtual std::shared_ptr<DiarizerSpeaker> enrollSpeaker(std::span<const float> audio,
                                                           std::optional<double> sourceSampleRate,
                                                           std::optional<std::string> named,
                                                           bool overwritingAssignedSpeakerName) = 0;
    // Finishes the stream: what was tentative becomes final. None when there is nothing to finish
    // (a second call returns none).
    virtual std::optional<DiarizerTimelineUpdate> finalizeSession() = 0;
};

}  // namespace DuzudAdeve
