/*
 * Runs the edits of one stored meeting as steps that alternate between threads. A public method
 * checks its flag and takes what it needs on the main thread, `spawn` runs the text-model call
 * with copies alone, and `back` queues the result to the main thread, where the meeting's fields
 * and the store are touched again. Summarising makes that trip twice, first for speaker names and
 * then for notes written from the transcript as it stands after them. Renaming and speaker
 * correction go to the store directly.
 */
#include "LorvanApp/Controllers/Meetings/Recorded/RecordedMeeting.h"

#include "LorvanCore/Dictation/SpokenLanguage.h"
#include "LorvanCore/Prompts/MeetingSummaryEligibility.h"
#include "LorvanCore/Prompts/MeetingTitleRules.h"
#include "LorvanCore/Transcript/TranscriptExporter.h"
#include "platform/foundation/LocalizedError.h"
#include "platform/foundation/Text.h"

namespace LorvanApp {

using LorvanCore::MeetingProgress;
using LorvanCore::MeetingTranscript;
using LorvanCore::StoredTranscript;
using LorvanCore::TranscriptExporter;

namespace {

// Rethrows to recover the exception's type; anything not derived from `std::exception` ends as the
// fixed sentence, so a failed call still has a message to show.
std::string describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "An unknown error occurred.";
    }
}

}  // namespace

RecordedMeeting::RecordedMeeting(StoredTranscript stored, Services services)
    : s_(std::move(services)), stored_(std::move(stored)), self_(std::make_shared<RecordedMeeting*>(this)) {}

// Queued jobs hold the cell weakly and look through it for the meeting, so clearing it here turns
// those that have not run yet into no-ops. Their `done` callbacks are then not called.
RecordedMeeting::~RecordedMeeting() {
    *self_ = nullptr;
}

// An empty stored summary counts as none.
std::optional<std::string> RecordedMeeting::summary() const {
    const auto& s = stored_.transcript.summary;
    if (!s || s->empty()) return std::nullopt;
    return s;
}

// Gates title suggestions as well as notes: the endpoint backend must be chosen and its settings
// must report no problem.
bool RecordedMeeting::canSummarise() const {
    return s_.settings->summaryBackend() == LorvanCore::SummaryBackend::endpoint &&
           !s_.settings->textEndpoint().problem();
}

long RecordedMeeting::transcribedWords() const {
    return LorvanCore::MeetingSummaryEligibility::words(stored_.transcript);
}

// The returned function copies `post` and a weak reference instead of `this`, so a worker may call
// it after the meeting is destroyed. Whether the meeting still exists is checked when the job
// runs, not when it is queued.
RecordedMeeting::Back RecordedMeeting::back() const {
    return [post = s_.post, self = std::weak_ptr<RecordedMeeting*>(self_)](std::function<void(RecordedMeeting&)> job) {
        post([self, job = std::move(job)] {
            auto alive = self.lock();
            if (alive && *alive) job(**alive);
        });
    };
}

void RecordedMeeting::took(const StoredTranscript& stored) {
    refresh(stored);
    if (s_.transcriptsChanged) s_.transcriptsChanged();
}

void RecordedMeeting::refresh(const StoredTranscript& stored) {
    if (stored.id != stored_.id) return;
    stored_ = stored;
    changed.emit();
}

// `summarising_` stays set across both trips to the worker, so a second call meanwhile just runs
// its own `done`. `finishSummary` clears the flag at every end of the run.
void RecordedMeeting::summarise(std::function<void()> done) {
    if (summarising_ || !canSummarise()) {
        if (done) done();
        return;
    }
    summarising_ = true;
    error_.reset();
    progress_ = MeetingProgress(MeetingProgress::Step::speakers, MeetingProgress::rewriting());
    changed.emit();
    // Kept as the reference for two later questions: whether naming changed anything, and whether
    // the store still holds the segments that were named.
    MeetingTranscript before = stored_.transcript;
    auto name = s_.nameSpeakers;
    // Starts as a copy, so without a naming service the segments compare equal below and the store
    // is not written. The worker and the queued job share this one object.
    auto named = std::make_shared<MeetingTranscript>(before);
    s_.spawn([back = back(), name, named, before, done = std::move(done)] {
        // Called without a `try`, unlike the notes writer, so this relies on the naming service
        // never throwing.
        if (name) *named = name(before);
        back([named, before, done](RecordedMeeting& m) {
            if (named->segments != before.segments) {
                try {
                    auto stored = m.s_.store->update(m.stored_, [&](MeetingTranscript& t) {
                        // If the segments were edited while the names were being found, the edit
                        // leaves the record alone: the new names belong to the old segments. The
                        // record handed back is still adopted through `took`.
                        if (t.segments != before.segments) return;
                        t.segments = named->segments;
                        t.participants = named->participants;
                    });
                    m.took(stored);
                } catch (const std::exception&) {
                    // The names are a bonus: the notes are written all the same.
                }
            }
            m.writeNotes(done);
        });
    });
}

void RecordedMeeting::writeNotes(std::function<void()> done) {
    // Read only now, after the naming step, so the notes see any names just stored. The same text
    // later serves as the check that the transcript has not changed.
    const auto body = TranscriptExporter::plainText(stored_.transcript);
    if (body.empty()) {
        error_ = "This meeting has no transcript to summarise.";
        finishSummary(std::move(done));
        return;
    }
    progress_ = MeetingProgress(MeetingProgress::Step::notes, MeetingProgress::rewriting());
    changed.emit();
    const auto setting = s_.settings->language();
    const auto language = LorvanCore::SpokenLanguage::ofMeeting(stored_.transcript, setting, setting);
    const auto heldOn = stored_.transcript.startedAt;
    auto write = s_.writeNotes;
    s_.spawn([back = back(), write, body, language, heldOn, done = std::move(done)]() mutable {
        std::optional<std::string> notes;
        std::optional<std::string> failure;
        try {
            // Thrown inside the `try` so that a missing writer ends as a message in `error_`, by
            // the same path as a failed request.
            if (!write) throw std::runtime_error("No text model is set up for notes.");
            notes = write(body, language, heldOn, notesSeconds, {});
        } catch (...) {
            failure = describe(std::current_exception());
        }
        // Either `failure` or `notes` is set, so `*notes` below is reached only when the writer
        // returned.
        back([notes, failure, body, done = std::move(done)](RecordedMeeting& m) mutable {
            if (failure) {
                m.error_ = failure;
            } else {
                try {
                    auto stored = m.s_.store->update(m.stored_, [&](MeetingTranscript& t) {
                        // The transcript changed while the notes were written: they describe another text.
                        if (TranscriptExporter::plainText(t) != body) throw platform::CancellationError();
                        t.summary = *notes;
                    });
                    m.took(stored);
                } catch (const std::exception& e) {
                    m.error_ = e.what();
                }
            }
            m.finishSummary(std::move(done));
        });
    });
}

// The flag is cleared before `changed` and `done` run, so either may start a new run. `done` comes
// last, once the final state has been announced.
void RecordedMeeting::finishSummary(std::function<void()> done) {
    summarising_ = false;
    progress_.reset();
    changed.emit();
    if (done) done();
}

// `done` is called on every path that reaches the main thread and must be callable, while the one
// given to `summarise` may be empty. `suggesting_` is separate from `summarising_`, so both kinds
// of work can run at once; they share `error_`.
void RecordedMeeting::suggestTitle(std::function<void(std::optional<std::string>)> done) {
    if (suggesting_ || !canSummarise()) {
        done(std::nullopt);
        return;
    }
    suggesting_ = true;
    error_.reset();
    const auto body = TranscriptExporter::plainText(stored_.transcript);
    if (body.empty()) {
        error_ = "This meeting has no transcript to name.";
        suggesting_ = false;
        changed.emit();
        done(std::nullopt);
        return;
    }
    changed.emit();
    const auto setting = s_.settings->language();
    const auto language = LorvanCore::SpokenLanguage::ofMeeting(stored_.transcript, setting, setting);
    const auto vocabulary = s_.settings->vocabulary();
    const auto endpoint = s_.settings->notesEndpoint();
    // Looked up before the work is spawned, so the worker needs neither the settings nor the
    // credential service. With no saved credential the token stays empty and the request is made
    // all the same.
    std::string token;
    if (s_.credential)
        if (auto saved = s_.credential(endpoint.credentialAccount())) token = *saved;
    // A model on this computer reads a shortened excerpt; a remote one the whole text.
    const std::optional<std::size_t> limit =
        endpoint.sendsDataOffMachine() ? std::nullopt : std::optional<std::size_t>(LorvanCore::MeetingTitleRules::localLimit);
    const auto prompt = LorvanCore::MeetingTitleRules::instructions(language, vocabulary) + "\n\n" +
                        LorvanCore::MeetingTitleRules::material(stored_.transcript.summary, body, language, limit);
    auto complete = s_.complete;
    s_.spawn([back = back(), complete, endpoint, token, prompt, vocabulary, done = std::move(done)]() mutable {
        std::optional<std::string> reply;
        std::optional<std::string> failure;
        try {
            if (!complete) throw std::runtime_error("No text model is set up.");
            reply = complete(endpoint, token, prompt, titleSeconds, {});
        } catch (...) {
            failure = describe(std::current_exception());
        }
        back([reply, failure, vocabulary, done = std::move(done)](RecordedMeeting& m) {
            m.suggesting_ = false;
            std::optional<std::string> title;
            if (failure) {
                m.error_ = failure;
            } else if (auto cleaned = LorvanCore::MeetingTitleRules::clean(*reply)) {
                title = vocabulary.apply(*cleaned);
            } else {
                m.error_ = "The model did not return a usable title.";
            }
            m.changed.emit();
            done(title);
        });
    });
}

void RecordedMeeting::rename(const std::string& title) {
    try {
        // When the store returns no record, nothing is adopted or announced.
        if (auto stored = s_.store->rename(stored_, title)) {
            stored_ = *stored;
            changed.emit();
            if (s_.transcriptsChanged) s_.transcriptsChanged();
        }
    } catch (const std::exception& e) {
        error_ = std::string("The meeting could not be renamed: ") + e.what();
        changed.emit();
    }
}

// `segmentIndices` are positions in the segment list the screen showed, so they hold only while
// the store has that same list. Had a segment been inserted ahead, index 4 would name a different
// one. A name that is blank after trimming is ignored.
void RecordedMeeting::correctSpeaker(const std::string& from, const std::string& to,
                                     const std::optional<std::vector<int>>& segmentIndices) {
    const std::string name = platform::text::trimmed(to);
    if (name.empty()) return;
    const auto expected = stored_.transcript.segments;
    try {
        auto stored = s_.store->update(stored_, [&](MeetingTranscript& t) {
            // The screen showed other segments than the store holds now: a correction of those is no longer meant.
            if (t.segments != expected) throw platform::CancellationError();
            t.correctSpeaker(from, name, segmentIndices);
        });
        // Adopted only after the store has accepted the update; if it throws, the meeting keeps
        // its previous record.
        stored_ = stored;
        error_.reset();
        changed.emit();
        if (s_.transcriptsChanged) s_.transcriptsChanged();
    } catch (const std::exception& e) {
        error_ = std::string("Speaker correction could not be saved: ") + e.what();
        changed.emit();
    }
}

// Works on the caller's transcript and leaves `stored_` alone. Without a naming service the
// transcript goes back as it came, still by way of the worker and the queue, so the callback takes
// the same path in both cases.
void RecordedMeeting::nameSpeakers(MeetingTranscript transcript, std::function<void(MeetingTranscript)> done) {
    auto name = s_.nameSpeakers;
    s_.spawn([back = back(), name, transcript = std::move(transcript), done = std::move(done)]() mutable {
        auto named = std::make_shared<MeetingTranscript>(name ? name(transcript) : std::move(transcript));
        // The shared pointer lets the transcript be moved out here although the lambda's own
        // captures are const.
        back([named, done](RecordedMeeting&) { done(std::move(*named)); });
    });
}

}  // namespace LorvanApp
