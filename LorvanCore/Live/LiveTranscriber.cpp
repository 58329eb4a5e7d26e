#include "LorvanCore/Live/LiveTranscriber.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>

#include "LorvanCore/Dictation/EmptyDictation.h"
#include "LorvanCore/Services/Log.h"
#include "platform/foundation/Text.h"

namespace LorvanCore {

namespace {

constexpr double sampleRate = 16000;
constexpr double minimumSeconds = 0.35;
constexpr float minimumPeak = 0.02f;
constexpr float minimumRMS = 0.003f;
constexpr std::size_t boilerplateShown = 60;

std::size_t index(AudioTrack track) {
    return track == AudioTrack::microphone ? 0 : 1;
}

std::int64_t wordMilliseconds(double seconds) {
    return static_cast<std::int64_t>(seconds * 1000);
}

std::string joined(const std::vector<TimedWord>& words) {
    std::string text;
    for (const TimedWord& w : words) {
        if (!text.empty() || &w != &words.front()) text += ' ';
        text += w.text;
    }
    return text;
}

std::string firstCharacters(const std::string& text, std::size_t count) {
    const std::vector<std::string> characters = platform::text::graphemes(text);
    if (characters.size() <= count) return text;
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += characters[i];
    return out;
}

// Database writes while recording a segment are best effort: the segment is worked all the same.
// Strict comparisons: exactly 0.35 s, a peak of 0.02 or an RMS of 0.003 pass. Empty counts as below.
bool belowSpeechThreshold(std::span<const float> samples, const EmptyDictation::Levels& levels) {
    return samples.empty() || static_cast<double>(samples.size()) / sampleRate < minimumSeconds ||
           levels.peak < minimumPeak || levels.rms < minimumRMS;
}

// A row the recording and its job survive without: its failure goes to the log, and the meeting goes on.
template <class F>
void bestEffort(const std::function<void(std::string_view)>& log, const std::string& what, F&& write) {
    try {
        write();
    } catch (const std::exception& e) {
        log(what + " not stored: " + e.what());
    }
}

}  // namespace

LiveTranscriber::LiveTranscriber(std::shared_ptr<MeetingDatabase> database,
                                 std::shared_ptr<SegmentTranscribing> transcriber,
                                 std::shared_ptr<AudioWindowProviding> window, const DetectorFactory& detectorFor,
                                 MeetingConfiguration config, MeetingMode mode,
                                 std::shared_ptr<const MicrophoneTimeline> microphone, PreviewHandler onPreview,
                                 TurnHandler onTurn, LogLine log)
    : database_(std::move(database)),
      transcriber_(std::move(transcriber)),
      window_(std::move(window)),
      config_(std::move(config)),
      mode_(mode),
      microphone_(std::move(microphone)),
      onPreview_(std::move(onPreview)),
      onTurn_(std::move(onTurn)),
      log_(log ? std::move(log) : LogLine([](std::string_view line) { Log::file(line); })),
      checkpoints_(database_->db()) {
    detectors_[index(AudioTrack::microphone)] = detectorFor(AudioTrack::microphone);
    detectors_[index(AudioTrack::systemAudio)] = detectorFor(AudioTrack::systemAudio);
}

LiveTranscriber::~LiveTranscriber() = default;

std::int64_t LiveTranscriber::newestMs() const {
    return newestMs_.load(std::memory_order_relaxed);
}

void LiveTranscriber::ingest(std::span<const float> samples, AudioTrack source) {
    // A block that closes nothing takes no lock but this one: the worker never waits for it.
    std::lock_guard feeding(feeding_);
    if (finishing_) return;
    auto& detector = detectors_[index(source)];
    if (!detector) return;
    const std::vector<AudioSegmentRecord> closed = detector->append(samples, source);
    const std::int64_t position = detector->positionMilliseconds();
    if (position > newestMs_.load(std::memory_order_relaxed)) newestMs_.store(position, std::memory_order_relaxed);
    if (closed.empty()) return schedulePreview(source, position);
    // Ingestion never waits for the database, which the worker may be holding: the worker writes the
    // rows, in closing order, in its next commit.
    std::lock_guard guard(lock_);
    unrecorded_.insert(unrecorded_.end(), closed.begin(), closed.end());
    startDrainingLocked();
}

// Under `feeding_`. Previews only fill the gaps: closed segments always go first, and the one task
// slot keeps a preview from running beside the drain.
void LiveTranscriber::schedulePreview(AudioTrack source, std::int64_t position) {
    if (!onPreview_) return;
    const std::optional<std::int64_t> open = detectors_[index(source)]->openSegmentStartMs();
    if (!open || position - *open < previewMinimumMs) return;
    std::int64_t& last = lastPreviewMs_[index(source)];
    if (position - last < previewIntervalMs) return;
    std::lock_guard guard(lock_);
    if (working_ || !queue_.empty()) return;
    // Remembered at the start, not on success: a preview that yields nothing still holds the next back.
    last = position;
    working_ = true;
    worker_.async([this, source, from = *open, position] { runPreview(source, from, position); });
}

// What is due at once goes in one commit, which costs about what one row does: the rows of newly
// closed segments, the end of the segment just worked (its words and turn, each undone alone should it
// fail, and its job's outcome) and the start of the next. So a crash leaves a segment either wholly
// stored or still to do, and never on disk without its job. Returns why the start could not be marked,
// if it could not; the rows are best effort; a failed word or turn write becomes the outcome's error
// and the recognised segment is kept, to be written by a later commit with its rows and job first
// (they may be what the store refused). Kept segments go first, older first; those written are put
// in `storedKept`. Should the transaction itself fail, the writes go one by one (each is idempotent).
std::exception_ptr LiveTranscriber::commit(std::span<const AudioSegmentRecord> closed,
                                           const AudioSegmentRecord* finished, Outcome* outcome,
                                           const std::string* starting, std::vector<Kept>* storedKept) {
    std::exception_ptr startFailure;
    const std::optional<std::string> error = outcome ? outcome->error : std::nullopt;
    std::vector<Kept> still, stored;
    const auto writes = [&] {
        startFailure = nullptr;
        for (const AudioSegmentRecord& segment : closed) {
            bestEffort(log_, "segment " + segment.id, [&] { database_->insert(segment); });
            bestEffort(log_, "transcription job of " + segment.id,
                       [&] { database_->enqueue(JobKind::transcription, segment.id, segment.id); });
        }
        if (finished) {
            // A copy: a run the failed transaction undid starts again from the same list.
            still = unstored_;
            stored = writeKept(still);
            outcome->error = error;
            outcome->kept = false;
            if (outcome->recognised && !outcome->error) {
                try {
                    database_->replaceWords(finished->id, outcome->recognised->records);
                    database_->upsert({outcome->recognised->turn});
                } catch (const std::exception& failure) {
                    outcome->error = failure.what();
                    outcome->kept = true;
                }
            }
            bestEffort(log_, "job status of " + finished->id, [&] {
                database_->update(finished->id, outcome->error ? JobStatus::retry : JobStatus::completed,
                                  outcome->error);
            });
        }
        if (!starting) return;
        try {
            database_->update(*starting, JobStatus::running, std::nullopt);
        } catch (const std::exception&) {
            startFailure = std::current_exception();
        }
    };
    try {
        database_->db().transaction(writes);
    } catch (const std::exception&) {
        writes();
    }
    if (finished) {
        unstored_ = std::move(still);
        if (outcome->kept) unstored_.push_back({*finished, *outcome->recognised});
        if (storedKept) *storedKept = std::move(stored);
    }
    return startFailure;
}

std::vector<LiveTranscriber::Kept> LiveTranscriber::writeKept(std::vector<Kept>& still) {
    std::vector<Kept> written, left;
    for (Kept& kept : still) {
        const AudioSegmentRecord& s = kept.segment;
        try {
            database_->insert(s);
            database_->enqueue(JobKind::transcription, s.id, s.id);
            database_->replaceWords(s.id, kept.recognised.records);
            database_->upsert({kept.recognised.turn});
            database_->update(s.id, JobStatus::completed, std::nullopt);
            written.push_back(std::move(kept));
        } catch (const std::exception&) {
            left.push_back(std::move(kept));
        }
    }
    still = std::move(left);
    return written;
}

// The last chance for segments kept while the store refused them; at the finish, once idle.
void LiveTranscriber::storeKept() {
    if (unstored_.empty()) return;
    std::vector<Kept> still, stored;
    const auto writes = [&] {
        still = unstored_;
        stored = writeKept(still);
    };
    try {
        database_->db().transaction(writes);
    } catch (const std::exception&) {
        writes();
    }
    unstored_ = std::move(still);
    for (const Kept& kept : stored) announceTurn(kept.segment, kept.recognised);
    if (!unstored_.empty())
        log_(std::to_string(unstored_.size()) + " recognised segments could not be stored, the first " +
             unstored_.front().segment.id);
}

void LiveTranscriber::startDrainingLocked() {
    if (working_ || (queue_.empty() && unrecorded_.empty())) return;
    working_ = true;
    worker_.async([this] { drain(); });
}

// The task slot is free again; segments that closed meanwhile are worked next.
void LiveTranscriber::endTaskLocked() {
    working_ = false;
    startDrainingLocked();
    if (!working_) idle_.notify_all();
}

// Each commit ends the segment just worked (its outcome is on disk before it is announced), writes
// the rows of the segments that closed meanwhile and marks the next running before its recognition:
// one commit a segment while others wait, two for a segment that finds the worker idle.
void LiveTranscriber::drain() {
    std::optional<AudioSegmentRecord> segment;
    Outcome outcome;
    for (;;) {
        std::vector<AudioSegmentRecord> closed;
        std::optional<AudioSegmentRecord> next;
        {
            std::lock_guard guard(lock_);
            closed.swap(unrecorded_);
            queue_.insert(queue_.end(), closed.begin(), closed.end());
            if (!queue_.empty()) {
                next = std::move(queue_.front());
                queue_.pop_front();
            } else if (!segment) {
                working_ = false;
                idle_.notify_all();
                return;
            }
        }
        std::vector<Kept> storedKept;
        const std::exception_ptr notStarted =
            commit(closed, segment ? &*segment : nullptr, segment ? &outcome : nullptr, next ? &next->id : nullptr,
                   &storedKept);
        if (segment) announce(*segment, outcome, storedKept);
        segment = std::move(next);
        if (segment) outcome = work(*segment, notStarted);
    }
}

LiveTranscriber::Outcome LiveTranscriber::work(const AudioSegmentRecord& segment,
                                               const std::exception_ptr& notStarted) {
    Outcome outcome;
    try {
        if (notStarted) std::rethrow_exception(notStarted);  // the job could not be marked running
        outcome.recognised = process(segment);
    } catch (const std::exception& error) {
        outcome.error = error.what();
    }
    return outcome;
}

// After the segment's commit: the turns of kept segments it stored, a failure's log line, the new
// turn, and last the settle notice, which goes out whether the segment was stored, kept, discarded or
// failed.
void LiveTranscriber::announce(const AudioSegmentRecord& segment, const Outcome& outcome,
                               const std::vector<Kept>& stored) {
    for (const Kept& kept : stored) announceTurn(kept.segment, kept.recognised);
    if (outcome.kept) {
        log_("segment " + segment.id + " recognised but not stored, kept to store later: " + *outcome.error);
    } else if (outcome.error) {
        log_("transcription of " + segment.id + " failed: " + *outcome.error);
        std::lock_guard guard(lock_);
        failed_.push_back(segment);
    } else if (outcome.recognised) {
        announceTurn(segment, *outcome.recognised);
    }
    if (onPreview_) onPreview_(LivePreviewSettled{segment.source, segment.endMs});
}

void LiveTranscriber::announceTurn(const AudioSegmentRecord& segment, const Outcome::Recognised& recognised) {
    if (!onTurn_) return;
    // Read after recognition: blocks kept arriving while the recogniser worked.
    const double behind = static_cast<double>(std::max<std::int64_t>(0, newestMs() - segment.endMs)) / 1000;
    onTurn_(Emission{recognised.turn, recognised.words, behind});
}

void LiveTranscriber::runPreview(AudioTrack source, std::int64_t fromMs, std::int64_t toMs) {
    std::optional<LivePreview> preview;
    // Every failure ends the preview silently: no event, no log line, no job touched.
    try {
        const bool fromMicrophone = source == AudioTrack::microphone;
        if (!(fromMicrophone && microphone_ && microphone_->isDictation(fromMs, toMs))) {
            const std::vector<float> samples = window_->samples(fromMs, toMs, source);
            const EmptyDictation::Levels levels = EmptyDictation::levels(samples);
            double r = 0;
            if (!belowSpeechThreshold(samples, levels) &&
                echo(samples, levels.rms, fromMs, toMs, source, false, r) == Echo::none) {
                const std::vector<TimedWord> words = transcriber_->preview(samples, source, fromMs);
                std::string text = joined(words);
                if (!words.empty() && !EmptyDictation::isMeaningless(text))
                    preview = LivePreview{source, fromMs, std::move(text)};
            }
        }
    } catch (const std::exception& e) {
        // The next block's preview replaces this one.
        Log::meet().debug(std::string("Live preview failed: ") + e.what());
    }
    if (preview) {
        // Stale once the speaker has left the segment it previews.
        std::optional<std::int64_t> open;
        {
            std::lock_guard feeding(feeding_);
            if (const auto& detector = detectors_[index(source)]) open = detector->openSegmentStartMs();
        }
        if (open == fromMs) onPreview_(*preview);
    }
    std::lock_guard guard(lock_);
    endTaskLocked();
}

void LiveTranscriber::discard(const AudioSegmentRecord& segment, std::string_view reason) {
    log_("segment " + segment.id + std::string(reason));
}

// Only a microphone stretch of an online meeting can hold the call's echo, and only when the output
// may have reached the microphone. An unreadable call counts as free of echo.
LiveTranscriber::Echo LiveTranscriber::echo(std::span<const float> microphone, float microphoneRMS, std::int64_t fromMs,
                                            std::int64_t toMs, AudioTrack source, bool learn, double& correlation) {
    if (source != AudioTrack::microphone || mode_ != MeetingMode::online) return Echo::none;
    if (microphone_ && !microphone_->mayEcho(fromMs, toMs)) return Echo::none;
    std::vector<float> call;
    try {
        call = window_->samples(fromMs, toMs, AudioTrack::systemAudio);
    } catch (const std::exception&) {
        return Echo::none;
    }
    if (echoGate_.isLeftover(microphoneRMS, EmptyDictation::levels(call).rms, learn)) return Echo::level;
    const auto r = EchoLeftoverGate::correlation(microphone, call);
    if (!r || *r < EchoLeftoverGate::followingCorrelation) return Echo::none;
    correlation = *r;
    return Echo::contour;
}

// The tests before recognition and the recognition itself; what it yields is written by the drain.
// A discard logs its line and yields nothing.
std::optional<LiveTranscriber::Outcome::Recognised> LiveTranscriber::process(const AudioSegmentRecord& s) {
    const bool fromMicrophone = s.source == AudioTrack::microphone;
    if (fromMicrophone && microphone_ && microphone_->isDictation(s.startMs, s.endMs)) {
        discard(s, " discarded: dictated, not said in the meeting");
        return std::nullopt;
    }

    const std::vector<float> samples = window_->samples(s.startMs, s.endMs, s.source);
    if (samples.empty()) return std::nullopt;
    const EmptyDictation::Levels levels = EmptyDictation::levels(samples);
    if (belowSpeechThreshold(samples, levels)) {
        discard(s, " discarded: below the speech threshold");
        return std::nullopt;
    }

    double r = 0;
    switch (echo(samples, levels.rms, s.startMs, s.endMs, s.source, true, r)) {
        case Echo::none:
            break;
        case Echo::contour: {
            char line[160];
            std::snprintf(line, sizeof line, "microphone %lld-%lld ms follows the call (r=%.2f): echo",
                          static_cast<long long>(s.startMs), static_cast<long long>(s.endMs), r);
            log_(line);
            [[fallthrough]];
        }
        case Echo::level:
            discard(s, " discarded: left-over echo of the call");
            return std::nullopt;
    }

    Outcome::Recognised out;
    out.words = transcriber_->transcribe(samples, s.source, s.startMs);
    if (out.words.empty()) return std::nullopt;
    std::string text = joined(out.words);
    if (EmptyDictation::isMeaningless(text)) {
        discard(s, " discarded as subtitle boilerplate: " + firstCharacters(text, boilerplateShown));
        return std::nullopt;
    }

    out.records.reserve(out.words.size());
    for (std::size_t i = 0; i < out.words.size(); ++i)
        out.records.push_back(WordRecord{s.id, static_cast<std::int64_t>(i), out.words[i].text,
                                         wordMilliseconds(out.words[i].start), wordMilliseconds(out.words[i].end)});
    const bool local = fromMicrophone && mode_ == MeetingMode::online;
    out.turn = TurnRecord{s.id,
                          s.source,
                          std::string(local ? localUserSpeakerID : pendingSpeakerID),
                          wordMilliseconds(out.words.front().start),
                          wordMilliseconds(out.words.back().end),
                          std::move(text),
                          local ? TurnState::final : TurnState::provisional,
                          local ? AttributionSource::localMicrophone : AttributionSource::unknown,
                          std::nullopt};
    return out;
}

void LiveTranscriber::waitUntilIdle() {
    std::unique_lock guard(lock_);
    idle_.wait(guard, [&] { return !working_; });
}

void LiveTranscriber::finish() {
    {
        std::lock_guard feeding(feeding_);
        const bool first = !std::exchange(finishing_, true);
        if (first) {
            for (AudioTrack track : {AudioTrack::microphone, AudioTrack::systemAudio}) {
                auto& detector = detectors_[index(track)];
                if (!detector) continue;
                if (auto segment = detector->flush(track)) {
                    std::lock_guard guard(lock_);
                    unrecorded_.push_back(std::move(*segment));
                    startDrainingLocked();
                }
            }
        }
    }
    waitUntilIdle();
    retryFailed();
    storeKept();
}

// A segment whose recognition failed would otherwise stay in `retry` while the meeting is marked
// complete: it gets one more attempt here, once per transcriber.
void LiveTranscriber::retryFailed() {
    std::size_t retried = 0;
    {
        std::lock_guard guard(lock_);
        if (retried_ || failed_.empty()) return;
        retried_ = true;
        retried = failed_.size();
        queue_.insert(queue_.end(), failed_.begin(), failed_.end());
        failed_.clear();
        startDrainingLocked();
    }
    waitUntilIdle();
    std::size_t stillFailed = 0;
    {
        std::lock_guard guard(lock_);
        stillFailed = failed_.size();
    }
    log_("transcription retried " + std::to_string(retried) + " failed segments: " + std::to_string(stillFailed) +
         " still failed");
}

void LiveTranscriber::resumeUnfinishedWork() {
    std::set<std::string> ids;
    for (const UnfinishedJob& job : database_->unfinishedJobs())
        if (job.payload) ids.insert(*job.payload);
    if (ids.empty()) return;
    const std::vector<AudioSegmentRecord> segments = database_->segments(std::nullopt);
    std::lock_guard guard(lock_);
    for (const AudioSegmentRecord& segment : segments)
        if (ids.count(segment.id)) queue_.push_back(segment);
    startDrainingLocked();
}

}  // namespace LorvanCore
