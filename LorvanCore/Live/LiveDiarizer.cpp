/*
 * Runs diarization passes over a meeting's audio and stores who spoke. A pass claims running_; for
 * each window, run reads the transcript and samples, calls the engine, queues the speaker spans,
 * lets attribute queue changed turns, and has publish write the queues. lock_ covers the state the
 * accessors read and is not held around the engine, the database or the handler. The queues have
 * no lock and rely on running_ admitting one pass at a time. resume belongs before the first pass,
 * since it overwrites the window position and the settled spans.
 */
#include "LorvanCore/Live/LiveDiarizer.h"

#include <algorithm>
#include <set>
#include <utility>

#include "LorvanCore/Services/Log.h"
#include "platform/foundation/IgnoringFailure.h"
#include "platform/foundation/Memory.h"

namespace LorvanCore {

LiveDiarizer::LiveDiarizer(std::shared_ptr<MeetingDatabase> database, SlidingDiarization sliding,
                           std::shared_ptr<AudioWindowProviding> window, MeetingMode mode, RevisionHandler onRevision,
                           LogLine log)
    : database_(std::move(database)),
      sliding_(std::move(sliding)),
      window_(std::move(window)),
      mode_(mode),
      onRevision_(std::move(onRevision)),
      log_(log ? std::move(log) : LogLine([](std::string_view line) { Log::file(line); })) {}

std::vector<std::string> LiveDiarizer::speakers() const {
    std::lock_guard lock(lock_);
    return reconciler_.knownSpeakers();
}

std::int64_t LiveDiarizer::nextWindowStartMs() const {
    std::lock_guard lock(lock_);
    return nextWindowStartMs_;
}

std::int64_t LiveDiarizer::windowCounter() const {
    std::lock_guard lock(lock_);
    return windowCounter_;
}

std::int64_t LiveDiarizer::retryAtMs() const {
    std::lock_guard lock(lock_);
    return retryAtMs_;
}

// exchange returns the previous value, so only the caller that turned the flag on gets true and
// must later clear it.
bool LiveDiarizer::begin() {
    std::lock_guard lock(lock_);
    return !std::exchange(running_, true);
}

void LiveDiarizer::end() {
    std::lock_guard lock(lock_);
    running_ = false;
}

void LiveDiarizer::resume() {
    const auto records = database_->speakerSegments();
    if (records.empty()) return;
    std::set<std::string> ids;
    std::vector<SpeakerReconciler::Span> spans;
    std::int64_t largestWindow = 0;
    for (const auto& record : records) {
        ids.insert(record.speakerID);
        spans.push_back({record.speakerID, record.startMs, record.endMs});
        largestWindow = std::max(largestWindow, record.windowID);
    }
    std::lock_guard lock(lock_);
    reconciler_.adopt(std::vector<std::string>(ids.begin(), ids.end()));
    established_ = std::move(spans);
    // One past the largest stored id, so a new window cannot take the id of a stored one. With a
    // largest id of 4 and a stride of 10000 ms the next window starts at 50000.
    windowCounter_ = largestWindow + 1;
    nextWindowStartMs_ = (largestWindow + 1) * sliding_.strideMs();
}

LiveDiarizer::Outcome LiveDiarizer::run(SlidingDiarization::Window window) {
    const AudioTrack track = diarizedTrack(mode_);
    std::vector<AudioSegmentRecord> segments;
    try {
        segments = database_->segments(track);
    } catch (...) {
        // Reported as finished, so advance moves past this window instead of retrying it.
        return Outcome::finished;
    }
    std::vector<SpeakerReconciler::Span> speech;
    for (const auto& segment : segments)
        if (segment.endMs > window.lowerMs && segment.startMs < window.upperMs)
            speech.push_back({"", segment.startMs, segment.endMs});
    // Without transcribed speech the audio is not read and no window id is used up.
    if (speech.empty()) return Outcome::finished;

    // The whole meeting's samples are read once and handed on as they are: four hours are 0.9 GB.
    std::vector<float> samples;
    try {
        samples = window_->samples(window.lowerMs, window.upperMs, track);
    } catch (...) {
        return Outcome::audioUnavailable;
    }
    if (samples.empty()) return Outcome::audioUnavailable;

    std::int64_t id;
    SpeakerReconciler reconciler{minimumAgreementMs};
    std::vector<SpeakerReconciler::Span> established;
    {
        std::lock_guard lock(lock_);
        id = windowCounter_++;
        reconciler = reconciler_;
        established = established_;
    }
    // The engine runs outside the lock; only one pass runs at a time, so the copy comes back whole.
    auto result = sliding_.diarize(window, samples, speech, established, reconciler, 16000);
    samples = {};
    {
        std::lock_guard lock(lock_);
        reconciler_ = reconciler;
    }
    if (result.empty()) return Outcome::finished;

    std::vector<SpeakerSegmentRecord> rows;
    rows.reserve(result.size());
    for (const auto& span : result) rows.push_back({span.label, span.startMs, span.endMs, id, 1.0});
    unstoredSpans_[id] = std::move(rows);
    {
        std::lock_guard lock(lock_);
        // Spans wholly inside the window give way to the new result; one that crosses its edge
        // stays. For 10000 to 20000, a span at 12000 to 15000 goes and one at 8000 to 11000 is
        // kept. Erasing must come before inserting, or new spans would be erased as well.
        std::erase_if(established_, [&](const SpeakerReconciler::Span& span) {
            return span.startMs >= window.lowerMs && span.endMs <= window.upperMs;
        });
        established_.insert(established_.end(), result.begin(), result.end());
        std::stable_sort(established_.begin(), established_.end(),
                         [](const auto& a, const auto& b) { return a.startMs < b.startMs; });
    }
    attribute(window, result);
    publish();
    return Outcome::finished;
}

void LiveDiarizer::attribute(SlidingDiarization::Window window, const std::vector<SpeakerReconciler::Span>& spans) {
    std::vector<TurnRecord> turns;
    try {
        turns = database_->turns();
    } catch (const std::exception& e) {
        log_("speakers of " + std::to_string(window.lowerMs) + "-" + std::to_string(window.upperMs) +
             "ms not attributed: " + e.what());
        return;
    }
    const AudioTrack track = diarizedTrack(mode_);
    std::vector<TurnRecord> candidates;
    for (auto& turn : turns)
        if (turn.source == track && turn.endMs > window.lowerMs && turn.startMs < window.upperMs)
            candidates.push_back(std::move(turn));
    if (candidates.empty()) return;

    const auto attributed = SlidingDiarization::attribute(candidates, spans, minimumOverlap, mode_);
    std::vector<TurnRecord> written;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const auto& before = candidates[i];
        const auto& after = attributed[i];
        std::vector<WordRecord> words;
        // Without its words the turn keeps one speaker; the next window splits it.
        platform::ignoringFailure([&] { words = database_->words(after.startMs - 1000, after.endMs + 1000); });
        // The read, a second wider on both sides, can also bring words of neighbouring turns; only
        // this turn's own may take part in its split.
        std::erase_if(words, [&](const WordRecord& word) { return word.segmentID != after.id; });
        auto parts = SlidingDiarization::split(after, std::move(words), spans, minimumPartMs, minimumPartWords);
        if (parts.size() > 1) {
            unstoredClears_.push_back(after.id);
            std::move(parts.begin(), parts.end(), std::back_inserter(written));
        } else if (parts.front() != before) {
            // `before` is the turn as read, so a turn the spans leave unchanged is not written
            // again.
            written.push_back(std::move(parts.front()));
        }
    }
    // A turn still queued from a failed write is replaced, so the queue holds one version per id,
    // the latest.
    for (auto& turn : written) {
        auto same = std::find_if(unstoredTurns_.begin(), unstoredTurns_.end(),
                                 [&](const TurnRecord& queued) { return queued.id == turn.id; });
        if (same != unstoredTurns_.end()) *same = std::move(turn);
        else unstoredTurns_.push_back(std::move(turn));
    }
}

// Must be called without lock_ held, since speakers() takes it and the mutex is not recursive.
// Each span entry and each clear leaves its queue only after its own write succeeds; the turns
// stay until everything has, so after a failed clear they are written again.
void LiveDiarizer::publish() {
    try {
        for (auto it = unstoredSpans_.begin(); it != unstoredSpans_.end(); it = unstoredSpans_.erase(it))
            database_->replaceSpeakerSegments(it->first, it->second);
        if (!unstoredTurns_.empty()) database_->upsert(unstoredTurns_);
        // The first part keeps the turn's id: the tidied text of the whole turn must not stay on it.
        while (!unstoredClears_.empty()) {
            database_->clearCleanText(unstoredClears_.back());
            unstoredClears_.pop_back();
        }
    } catch (const std::exception& e) {
        log_(std::string("speakers not stored, written again with the next window: ") + e.what());
        return;
    }
    if (unstoredTurns_.empty()) return;
    auto turns = std::exchange(unstoredTurns_, {});
    if (onRevision_) onRevision_(Revision{std::move(turns), speakers()});
}

void LiveDiarizer::diarizeWhole(std::int64_t availableMs) {
    // The range test comes first, so an empty meeting does not claim the flag.
    if (availableMs < 1 || !begin()) return;
    if (run({0, availableMs}) == Outcome::audioUnavailable)
        log_("diarization of the whole meeting skipped: audio unavailable");
    // The whole call track was held for the pass; what it freed stays resident otherwise.
    platform::releaseFreedMemory();
    // Position and flag change under one lock, so the next pass cannot start from the old
    // position. The position moves even when the audio was unavailable.
    std::lock_guard lock(lock_);
    nextWindowStartMs_ = availableMs;
    running_ = false;
}

void LiveDiarizer::advance(std::int64_t availableMs, bool finishing) {
    {
        // Test and claim share one lock, so two threads cannot both start a pass.
        std::lock_guard lock(lock_);
        if (running_) return;
        if (!finishing && availableMs < retryAtMs_) return;
        running_ = true;
    }
    const auto windows = sliding_.windows(nextWindowStartMs(), availableMs, finishing);
    for (const auto& window : windows) {
        if (run(window) == Outcome::audioUnavailable) {
            if (!finishing) {
                std::lock_guard lock(lock_);
                // The position is left alone, so the same window comes up again once 5000 ms more
                // audio is available: a failure at 60000 waits for 65000. A finishing call ignores
                // the wait.
                retryAtMs_ = availableMs + retryAfterMs;
                running_ = false;
                return;
            }
            log_("diarization skipped " + std::to_string(window.lowerMs) + "-" + std::to_string(window.upperMs) +
                 "ms: audio unavailable");
        }
        std::lock_guard lock(lock_);
        // A last partial window can be shorter than the stride: from 60000 with a stride of 10000
        // and 64000 available, the next start is 64000, not 70000.
        nextWindowStartMs_ = std::min(availableMs, window.lowerMs + sliding_.strideMs());
    }
    end();
}

}  // namespace LorvanCore
