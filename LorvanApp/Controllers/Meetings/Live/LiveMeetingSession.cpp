/*
 * Runs one live meeting: audio blocks arriving from recorder threads are queued, drained on the
 * main thread into the transcriber, and turned into turns in the meeting's database. The
 * transcriber and diarizer report changes through slots that post a refresh, which reads the
 * database again and publishes turns, state and speakers. Timers start text-model passes for
 * tidying and the overview; their slow part runs on a spawned thread over copied inputs, and their
 * tail is posted back. Session members are mostly main-thread state, with locks around the audio
 * queue and the vocabulary. Finishing chains bounded waits, so a slow text model cannot hold up
 * the end for ever.
 */
#include "LorvanApp/Controllers/Meetings/Live/LiveMeetingSession.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <stop_token>

#include "LorvanApp/Controllers/Meetings/Live/CallbackSlot.h"
#include "LorvanApp/Controllers/Meetings/Live/PlacedDetector.h"
#include "LorvanApp/Controllers/Meetings/Live/TrackWindow.h"
#include "LorvanApp/Controllers/Meetings/Live/VocabularyAware.h"
#include "LorvanCore/Live/CrossTalkFilter.h"
#include "LorvanCore/Live/LiveDiarizer.h"
#include "LorvanCore/Live/LiveTranscriber.h"
#include "LorvanCore/Live/SlidingDiarization.h"
#include "LorvanCore/Prompts/MeetingStateExtractor.h"
#include "LorvanCore/Prompts/TranscriptCleaner.h"
#include "LorvanCore/Reading/MeetingTimelineReader.h"
#include "LorvanCore/Recordings/RecordingSession.h"
#include "LorvanCore/Services/Log.h"
#include "audio/Voice/VoiceActivityDetector.h"
#include "platform/foundation/IgnoringFailure.h"
#include "platform/foundation/Memory.h"

namespace LorvanApp {

using namespace LorvanCore;

// A piece of main-thread work whose waiting part runs on a thread of its own. `done` and `waiters` are
// touched on the main thread only; the stop source reaches the text model's calls.
class SessionTask {
public:
    std::stop_source stop;
    bool done = false;
    std::vector<std::function<void()>> waiters;

    // Marks the end before calling anyone, so a waiter that settles on this same task goes
    // straight on instead of queueing behind itself. The list is moved out first because a waiter
    // may touch the task while the loop runs.
    void complete() {
        done = true;
        auto pending = std::move(waiters);
        for (auto& waiter : pending) waiter();
    }
};

namespace {

constexpr std::int64_t samplesPerMs = 16;

// One filter shared by the published turns, the echo test and the overview, so all three agree on
// what counts as cross-talk. Initialising a function-local static is thread-safe, which matters
// because worker threads and the main thread both come here.
const CrossTalkFilter& crossTalk() {
    static const CrossTalkFilter filter{0.45, 4.0, 2};
    return filter;
}

template <class F>
auto orEmpty(F&& read) -> decltype(read()) {
    // A failed read gives the same result as an empty one: an empty list or map. Callers therefore
    // do nothing or show nothing for this round, and read the database afresh the next time.
    try {
        return read();
    } catch (...) {
        return {};
    }
}

// The session's own notes about a meeting (clean text, state, labels) are redone on the next pass.
using platform::ignoringFailure;

std::chrono::nanoseconds seconds(double s) {
    // Rounded, not cut off, so a fraction without an exact binary form does not lose a nanosecond:
    // 0.25 s becomes 250,000,000 ns.
    return std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(s * 1e9)));
}

std::string wholeSeconds(double s) {
    // For log lines only; the fraction is cut off, so 20.9 gives "20".
    return std::to_string(static_cast<std::int64_t>(s));
}

// Stores the tidied wording of `turns`, twelve at a time, one request after another; a batch whose
// request fails stays untidied.
void cleanTurns(MeetingDatabase& database, MeetingTextModel& model, const std::vector<TurnRecord>& turns,
                const std::map<std::string, std::string>& names, TranscriptionLanguage language,
                const Vocabulary& vocabulary, std::stop_token stop) {
    const TranscriptCleaner cleaner(model);
    const auto speakerName = [&names](const std::string& id) {
        auto it = names.find(id);
        return it == names.end() ? id : it->second;
    };
    // With twelve to a batch, 30 turns go out as 12, 12 and 6. The stop is looked at before each
    // batch, and the token also goes along with the request, so a cancelled pass can end inside a
    // call as well as between two.
    for (std::size_t first = 0; first < turns.size(); first += LiveMeetingSession::cleanBatchSize) {
        if (stop.stop_requested()) return;
        const auto last = std::min(turns.size(), first + LiveMeetingSession::cleanBatchSize);
        const std::vector<TurnRecord> batch(turns.begin() + first, turns.begin() + last);
        std::map<std::string, std::string> cleaned;
        try {
            cleaned = cleaner.clean(batch, speakerName, language, vocabulary, stop);
        } catch (...) {
            // A cancelled request may land here too; the check at the top of the loop then ends
            // the pass.
            continue;
        }
        // Each text is stored by itself, so one refused write does not cost the others of its
        // batch.
        for (const auto& [id, text] : cleaned)
            ignoringFailure([&, &id = id, &text = text] { database.setCleanText(text, id); });
    }
}

std::vector<TurnRecord> withoutEcho(const std::vector<TurnRecord>& turns, const std::set<std::string>& echo) {
    std::vector<TurnRecord> kept;
    for (const auto& turn : turns)
        if (!echo.contains(turn.id)) kept.push_back(turn);
    return kept;
}

}  // namespace

std::set<std::string> LiveMeetingSession::echoIDs(const std::vector<TurnRecord>& turns, MeetingMode mode,
                                                  const MicrophoneTimeline* microphone) {
    // Echo is the remote side heard again through the microphone, which is filtered in online mode
    // only. Other modes have no echo ids, and every turn counts.
    if (mode != MeetingMode::online) return {};
    std::set<std::string> ids;
    for (const auto& turn : turns) ids.insert(turn.id);
    // Starts from every id and strikes out those the filter keeps: of turns a, b and c, with a and
    // c kept, the result is {b}.
    for (const auto& kept : crossTalk().filter(turns, microphone)) ids.erase(kept.id);
    return ids;
}

std::shared_ptr<LiveMeetingSession> LiveMeetingSession::create(const LiveMeetingSetup& setup,
                                                               LiveSessionServices services) {
    // Starting is a second step because it needs weak_from_this(), which yields an empty pointer
    // until a shared_ptr owns the object. Called from the constructor, every handler and timer
    // would hold a dead reference and do nothing.
    auto session = std::make_shared<LiveMeetingSession>(Private{}, setup, std::move(services));
    session->start();
    return session;
}

LiveMeetingSessionFactory LiveMeetingSession::factory(LiveSessionServices services) {
    // The services are held by value and copied into each session, so one factory can build
    // several meetings and outlive the caller's own copy.
    return [services](const LiveMeetingSetup& setup) -> std::shared_ptr<LiveMeetingPipeline> {
        return create(setup, services);
    };
}

LiveMeetingSession::LiveMeetingSession(Private, const LiveMeetingSetup& setup, LiveSessionServices services)
    : services_(std::move(services)),
      config_(setup.config),
      mode_(setup.mode),
      microphone_(setup.microphone),
      textModel_(setup.textModel),
      localUserName_(setup.localUserName),
      language_(setup.language),
      storedVocabulary_(setup.vocabulary),
      spellingAware_(std::dynamic_pointer_cast<VocabularyAware>(setup.transcriber)),
      startedAt_(setup.startedAt) {
    // Checked before the database is opened, so a session lacking a service leaves nothing behind
    // in the meeting's folder. The log is the one service with a default.
    if (!services_.post || !services_.spawn || !services_.timers || !services_.clock || !services_.windowDiarizer ||
        !services_.prepareDiarizer)
        throw std::invalid_argument(
            "a live meeting session needs its main queue, worker threads, timers, clock and diarizer");
    if (!services_.logFile) services_.logFile = [](std::string_view line) { Log::file(line); };

    database_ = std::make_shared<MeetingDatabase>(setup.directory, setup.meetingID, *services_.clock);
    // Errors from here and from opening the database are not caught: they leave through create()
    // and the factory, and no session exists.
    database_->createMeeting(setup.title, setup.startedAt, setup.localUserName);

    localRing_ = std::make_shared<LorvanAudio::AudioRingBuffer>(config_.ringBufferSeconds, 16000);
    remoteRing_ = std::make_shared<LorvanAudio::AudioRingBuffer>(config_.ringBufferSeconds, 16000);

    std::filesystem::path microphoneFile;
    if (setup.localTranscriptionURL) {
        microphoneFile = *setup.localTranscriptionURL;
    } else {
        // Without a given file, the transcription copy on disk is preferred and local.wav is the
        // fallback. The error_code form does not throw; a folder that cannot be examined counts as
        // not having the copy.
        std::error_code error;
        microphoneFile = setup.directory / "local-transcription.wav";
        if (!std::filesystem::exists(microphoneFile, error)) microphoneFile = setup.directory / "local.wav";
    }
    const LorvanAudio::AudioWindowSource local(localRing_, microphoneFile, 16000);
    const LorvanAudio::AudioWindowSource remote(remoteRing_, setup.directory / "remote.wav", 16000);
    // A meeting picked up again has its tracks' starts in its session file once the recording stopped;
    // a running one hears them from its recorders as each track begins.
    try {
        // When no session file can be loaded, the placement starts out without offsets and is
        // filled by placeTrack().
        const auto recorded = RecordingSession::load(setup.directory);
        placement_ = std::make_shared<TrackPlacement>(recorded.localOffset, recorded.remoteOffset);
    } catch (const std::exception&) {
        placement_ = std::make_shared<TrackPlacement>();
    }

    // The slots are made before their users; the session installs the handlers once it is shared.
    auto signal = std::make_shared<ChangeSignal>();
    auto previewBox = std::make_shared<PreviewBox>();
    signal_ = signal;
    previewBox_ = previewBox;

    // Copies for the detector factory, which the transcriber may call long after this constructor
    // has returned; it must not reach into the session.
    const auto config = config_;
    const std::shared_ptr<const TrackPlacement> placement = placement_;
    // The callbacks hold the slots and the log function, never the session. The transcriber can
    // thus fire from its own threads while the session is being destroyed, and no ownership cycle
    // arises between the two.
    transcriber_ = std::make_shared<LiveTranscriber>(
        database_, setup.transcriber, std::make_shared<TrackWindow>(local, remote, placement),
        [config, placement](AudioTrack track) {
            return std::make_unique<PlacedDetector>(
                std::make_unique<LorvanAudio::VoiceActivityDetector>(config, 16000, 3.0f, 0.0008f, 600), placement,
                track);
        },
        config_, mode_, microphone_, [previewBox](const LivePreviewEvent& event) { previewBox->fire(event); },
        [signal](const LiveTranscriber::Emission&) { signal->fire(); },
        [log = services_.logFile](std::string_view line) { log(line); });

    // Shares the transcriber's change signal and reads the same two tracks through the same
    // placement, so speaker times and turn times lie on one timeline.
    diarizer_ = std::make_shared<LiveDiarizer>(
        database_, SlidingDiarization(config_, services_.windowDiarizer()),
        std::make_shared<TrackWindow>(local, remote, placement), mode_,
        [signal](const LiveDiarizer::Revision&) { signal->fire(); },
        [log = services_.logFile](std::string_view line) { log(line); });
}

LiveMeetingSession::ReturnsFreedMemory::~ReturnsFreedMemory() {
    // The work hangs on destruction alone: memory freed before an object of this type dies can be
    // handed back, memory freed later is not covered. Moving such an object changes what it
    // returns.
    platform::releaseFreedMemory();
}

LiveMeetingSession::~LiveMeetingSession() {
    // The ticks would find the session gone; cancelled, they stop costing the timer service.
    cleanTimer_.cancel();
    stateTimer_.cancel();
}

void LiveMeetingSession::start() {
    // The slots are held by the transcriber and diarizer as well as the session, so a strong
    // pointer in a handler would keep the session alive through its own members. The weak one is
    // locked only on the main thread, inside the posted job.
    std::weak_ptr<LiveMeetingSession> weak = weak_from_this();
    auto post = services_.post;
    signal_->install([weak, post] {
        post([weak] {
            if (auto self = weak.lock()) self->refresh();
        });
    });
    // The event is captured by value: the reference is good for the duration of the call only,
    // while the job runs later.
    previewBox_->install([weak, post](const LivePreviewEvent& event) {
        post([weak, event] {
            if (auto self = weak.lock()) self->apply(event);
        });
    });
    // Never awaited: the models load (or download) while the meeting runs.
    services_.prepareDiarizer();
    refresh();
    startStateTimer();
}

void LiveMeetingSession::post(std::function<void(LiveMeetingSession&)> job) {
    // The locked pointer keeps the session alive for the whole job; a job that comes after its end
    // is dropped silently.
    services_.post([weak = weak_from_this(), job = std::move(job)] {
        if (auto self = weak.lock()) job(*self);
    });
}

// --- Ingestion ---

void LiveMeetingSession::ingest(std::span<const float> samples, AudioTrack source) {
    bool schedule = false;
    {
        std::lock_guard lock(incomingLock_);
        // Blocks arriving after the finish has closed the queue are ignored, since nothing would
        // drain them.
        if (incomingFinished_) return;
        // The samples are copied because the span belongs to the recorder, which may reuse its
        // buffer as soon as this returns.
        incoming_.emplace_back(std::vector<float>(samples.begin(), samples.end()), source);
        // Only the block that finds the flag down posts a drain. If five blocks arrive before the
        // main thread gets to run, one job is posted and it takes all five.
        schedule = !std::exchange(incomingScheduled_, true);
    }
    if (schedule) post([](LiveMeetingSession& self) { self.drainIncoming(); });
}

void LiveMeetingSession::placeTrack(AudioTrack source, double startOffsetSeconds) {
    placement_->place(source, startOffsetSeconds);
}

AudioTrack LiveMeetingSession::mainTrack() const {
    // The track whose sample count serves as the meeting's clock: the remote side online, the
    // microphone otherwise.
    return mode_ == MeetingMode::online ? AudioTrack::systemAudio : AudioTrack::microphone;
}

// The main track's samples count from where that track begins on the meeting's timeline.
std::int64_t LiveMeetingSession::newestMs() const {
    // At 16 samples per millisecond, 48,000 samples are 3,000 ms; on a track that began 250 ms
    // into the meeting the newest moment is 3,250 ms.
    return newestSamples_ / samplesPerMs + placement_->startMs(mainTrack());
}

void LiveMeetingSession::drainIncoming() {
    const AudioTrack main = mainTrack();
    for (;;) {
        std::pair<std::vector<float>, AudioTrack> block;
        {
            // The lock covers taking one block, not transcribing it, so a recorder thread waits
            // for no more than a move.
            std::lock_guard lock(incomingLock_);
            if (incoming_.empty()) {
                // Lowered under the same lock that found the queue empty. Done outside it, a block
                // could slip in between, see the flag still up, post nothing and lie there until
                // another one came.
                incomingScheduled_ = false;
                return;
            }
            block = std::move(incoming_.front());
            incoming_.pop_front();
        }
        // Both tracks go to the transcriber in the order they arrived, but only the main one
        // advances the clock; counting both would run it about twice as fast.
        if (block.second == main) newestSamples_ += static_cast<std::int64_t>(block.first.size());
        transcriber_->ingest(block.first, block.second);
    }
}

// --- Published state ---

void LiveMeetingSession::refresh() {
    // Everything published is read again from the database rather than patched, so refreshes may
    // be repeated, or several changes covered by one, without harm.
    const auto all = orEmpty([&] { return database_->turns(); });
    std::int64_t newestEnd = 0;
    for (const auto& turn : all) newestEnd = std::max(newestEnd, turn.endMs);
    // Measured against all stored turns, echo included, since those were transcribed too. With the
    // clock at 12,500 ms and the newest end at 9,000 ms the lag is 3.5 s; without turns it is 0,
    // and a turn ending past the clock is clamped to 0.
    const std::int64_t behindMs = all.empty() ? 0 : newestMs() - newestEnd;
    secondsBehind_ = static_cast<double>(std::max<std::int64_t>(0, behindMs)) / 1000.0;

    turns_ = mode_ == MeetingMode::online ? crossTalk().filter(all, microphone_.get()) : all;
    state_ = orEmpty([&] { return database_->state(); });
    speakers_ = MeetingTimelineReader::renameableSpeakers(all);
    // Called last, so the owner finds all the fields of this refresh in place.
    if (onChange_) onChange_();
}

void LiveMeetingSession::apply(const LivePreviewEvent& event) {
    // Finishing has cleared the previews; an event posted earlier but run later must not bring one
    // back.
    if (finishing_) return;
    if (const auto* preview = std::get_if<LivePreview>(&event)) {
        previews_[preview->source] = *preview;
    } else {
        const auto& settled = std::get<LivePreviewSettled>(event);
        auto it = previews_.find(settled.source);
        // A preview goes once the settled stretch reaches past its start. One starting at 4,000 ms
        // stays when settled through 4,000 and goes at 4,001; a newer preview, starting after the
        // settled part, is left alone.
        if (it != previews_.end() && it->second.startMs < settled.throughMs) previews_.erase(it);
    }
    refresh();
}

// --- Tidying and the live overview ---

Vocabulary LiveMeetingSession::currentVocabulary() const {
    std::lock_guard lock(vocabularyLock_);
    return storedVocabulary_;
}

void LiveMeetingSession::startStateTimer() {
    // Both timers serve the text model alone, so without one neither runs.
    if (!textModel_) return;
    std::weak_ptr<LiveMeetingSession> weak = weak_from_this();
    auto post = services_.post;
    cleanTimer_ = services_.timers->scheduleRepeating(seconds(cleanIntervalSeconds), [weak, post] {
        // The tick itself may come on the timer service's thread; the check of the session's state
        // waits for the main thread.
        post([weak] {
            if (auto self = weak.lock()) self->cleanNewTurns();
        });
    });
    stateTimer_ = services_.timers->scheduleRepeating(seconds(config_.incrementalSummarySeconds), [weak, post] {
        post([weak] {
            if (auto self = weak.lock()) self->updateUnderstanding(false);
        });
    });
}

void LiveMeetingSession::cleanNewTurns() {
    // At most one pass at a time: a tick that finds one running is skipped, and its turns are
    // picked up by a later tick.
    if (cleanTask_ || finishing_ || !textModel_) return;

    auto task = std::make_shared<SessionTask>();
    cleanTask_ = task;
    struct Pass {
        std::shared_ptr<MeetingDatabase> database;
        std::shared_ptr<MeetingTextModel> model;
        std::shared_ptr<MicrophoneTimeline> microphone;
        MeetingMode mode;
        TranscriptionLanguage language;
        Vocabulary vocabulary;
        std::map<std::string, int> attempts;  // a copy; the pass returns the new counts
    };
    // All the worker needs is gathered here on the main thread, so it never reads session members.
    // A vocabulary changed during the pass applies from the next one.
    auto pass = std::make_shared<Pass>(
        Pass{database_, textModel_, microphone_, mode_, language_, currentVocabulary(), cleanAttempts_});
    auto stop = task->stop.get_token();

    runTask(
        task,
        [pass, stop] {
            auto& db = *pass->database;
            const auto all = orEmpty([&] { return db.turns(); });
            const auto echo = echoIDs(all, pass->mode, pass->microphone.get());
            std::vector<TurnRecord> kept;
            for (const auto& turn : orEmpty([&] { return db.turnsNeedingCleanup(); })) {
                auto it = pass->attempts.find(turn.id);
                const int tried = it == pass->attempts.end() ? 0 : it->second;
                // A turn is offered while it has failed fewer than two times. Echo is left out, as
                // it is not shown and would only cost requests.
                if (tried <= 1 && !echo.contains(turn.id)) kept.push_back(turn);
            }
            if (kept.empty()) return;
            const auto labels = orEmpty([&] { return db.labels(); });
            cleanTurns(db, *pass->model, kept, labels, pass->language, pass->vocabulary, stop);

            std::set<std::string> untidied;
            // Asks the database which turns are still untidied instead of tracking results, so
            // failed requests, missing answers and refused writes all count as a failed attempt.
            for (const auto& turn : orEmpty([&] { return db.turnsNeedingCleanup(); })) untidied.insert(turn.id);
            for (const auto& turn : kept) {
                // After the first failure the count is 1 and the turn is offered again; after the
                // second it is 2 and the raw text is stored, which keeps one stubborn turn from
                // being sent on every tick.
                if (!untidied.contains(turn.id)) continue;
                // Offered twice without an answer: the raw wording stands as the tidied one.
                if (++pass->attempts[turn.id] >= 2) ignoringFailure([&] { db.setCleanText(turn.rawText, turn.id); });
            }
        },
        [task, pass](LiveMeetingSession& self) {
            // After a deadline the finish has already let go of this task, so a late tail clears
            // the member only if it still points to its own task.
            if (self.cleanTask_ == task) self.cleanTask_.reset();
            self.cleanAttempts_ = std::move(pass->attempts);
            self.refresh();
        });
}

void LiveMeetingSession::updateUnderstanding(bool finishing) {
    // Once finishing has begun, timer ticks are turned away and only the finish's own call, with
    // `finishing` true, gets through.
    if (finishing_ && !finishing) return;
    if (stateTask_ || !textModel_) return;

    const auto labels = orEmpty([&] { return database_->labels(); });
    struct Update {
        std::shared_ptr<MeetingDatabase> database;
        std::shared_ptr<MeetingTextModel> model;
        std::shared_ptr<MicrophoneTimeline> microphone;
        std::map<std::string, std::string> labels;
        Vocabulary vocabulary;
        TranscriptionLanguage language;
        MeetingMode mode;
        std::int64_t since;
        std::chrono::system_clock::time_point startedAt;
        std::function<std::string(const std::string&)> speakerName;
        std::int64_t newestEnd;  // of the turns given to the extractor
    };
    // `since` and `newestEnd` both start at the mark of the last update, so a pass that finds
    // nothing fresh leaves the mark where it was.
    auto update = std::make_shared<Update>(Update{database_, textModel_, microphone_, labels, currentVocabulary(),
                                                  language_, mode_, lastStateTurnEndMs_, startedAt_,
                                                  speakerNames(labels), lastStateTurnEndMs_});
    auto task = std::make_shared<SessionTask>();
    stateTask_ = task;
    auto stop = task->stop.get_token();
    auto log = services_.logFile;

    runTask(
        task,
        [update, stop, finishing, log] {
            auto& db = *update->database;
            // The last pass first tidies whatever the timed passes left over, whatever its count
            // of attempts, so the overview below is followed by no more tidying.
            if (finishing) {
                const auto all = orEmpty([&] { return db.turns(); });
                const auto echo = echoIDs(all, update->mode, update->microphone.get());
                const auto needing = withoutEcho(orEmpty([&] { return db.turnsNeedingCleanup(); }), echo);
                cleanTurns(db, *update->model, needing, update->labels, update->language, update->vocabulary, stop);
            }
            auto all = orEmpty([&] { return db.turns(); });
            if (update->mode == MeetingMode::online) all = crossTalk().filter(all, update->microphone.get());
            // Fresh means ending after the mark, with some text: with the mark at 60,000 ms, a
            // turn ending at 60,000 was covered before and one ending at 60,001 is new.
            std::vector<TurnRecord> fresh;
            for (auto& turn : all)
                if (turn.endMs > update->since && !turn.rawText.empty()) fresh.push_back(std::move(turn));
            if (fresh.empty()) return;
            for (const auto& turn : fresh) update->newestEnd = std::max(update->newestEnd, turn.endMs);

            // The extractor gets the stored items along with the fresh turns only, so a request
            // does not grow with the whole transcript.
            const auto previous = orEmpty([&] { return db.state(); });
            try {
                const auto items =
                    MeetingStateExtractor(*update->model)
                        .update(previous, fresh, update->speakerName, update->language, update->startedAt, stop);
                ignoringFailure([&] { db.replaceState(items); });
            } catch (const std::exception& error) {
                // A cancelled update was logged by the wait that gave up on it.
                if (!stop.stop_requested()) log(std::string("meeting overview not updated: ") + error.what());
            }
        },
        [task, update](LiveMeetingSession& self) {
            if (self.stateTask_ == task) self.stateTask_.reset();
            self.lastStateTurnEndMs_ = std::max(update->since, update->newestEnd);
            self.refresh();
        });
}

std::function<std::string(const std::string&)> LiveMeetingSession::speakerNames(
    const std::map<std::string, std::string>& labels) const {
    // Captures copies of all it uses, because the extractor calls it on the worker thread, where
    // the session may not be touched.
    return [labels, user = localUserName_, language = language_, mode = mode_](const std::string& id) {
        return MeetingTimelineReader::displayName(id, labels, user, language, mode);
    };
}

void LiveMeetingSession::setVocabulary(const Vocabulary& vocabulary) {
    {
        std::lock_guard lock(vocabularyLock_);
        storedVocabulary_ = vocabulary;
    }
    // Outside the lock, so the transcriber's own work on the words cannot hold up readers of the
    // stored copy. The pointer is null when the transcriber takes no vocabulary.
    if (spellingAware_) spellingAware_->setVocabulary(vocabulary);
}

void LiveMeetingSession::rename(const std::string& speaker, const std::string& name) {
    ignoringFailure([&] { database_->setLabel(name, speaker); });
    refresh();
}

// --- Tasks and bounded waits ---

void LiveMeetingSession::runTask(const std::shared_ptr<SessionTask>& task, std::function<void()> work,
                                 std::function<void(LiveMeetingSession&)> tail) {
    // `work` runs on the spawned thread and `tail` on the main thread. If the session is gone by
    // then, neither the tail nor the waiters are called.
    auto post = services_.post;
    services_.spawn(
        [task, work = std::move(work), tail = std::move(tail), post, weak = weak_from_this()]() mutable {
            work();
            // What the work holds (the meeting's database among it) goes before its end is told: the
            // thread may be held up between the post and its own end.
            work = nullptr;
            post([task, tail = std::move(tail), weak] {
                auto self = weak.lock();
                if (!self) return;
                // The tail goes first, so that waiters see its results: the task member cleared
                // and the state refreshed.
                tail(*self);
                task->complete();
            });
        });
}

void LiveMeetingSession::settle(const std::shared_ptr<SessionTask>& task, double limit, std::string what,
                                std::function<void()> next) {
    // With nothing to wait for, `next` runs at once, before this call returns; a meeting without a
    // text model passes through the waits this way.
    if (!task || task->done) {
        next();
        return;
    }
    // Whichever of the task's end and the deadline comes first goes on; the other finds it settled.
    struct Race {
        bool settled = false;
        platform::TimerHandle timer;
        std::function<void()> next;
    };
    // Shared by the waiter and the timer's job, and touched by both on the main thread only, so a
    // plain flag is enough to let exactly one of them go on.
    auto race = std::make_shared<Race>();
    race->next = std::move(next);
    task->waiters.push_back([race] {
        // Cancelling the timer is not enough by itself: its job may already be posted when the
        // task ends, and would call `next` a second time without the flag.
        if (std::exchange(race->settled, true)) return;
        race->timer.cancel();
        race->next();
    });
    auto post = services_.post;
    auto log = services_.logFile;
    race->timer = services_.timers->schedule(seconds(limit), [race, task, post, log, limit, what,
                                                              weak = weak_from_this()] {
        post([race, task, log, limit, what, weak] {
            auto self = weak.lock();
            if (!self || std::exchange(race->settled, true)) return;
            // A stop is a request: the thread may run on for a while, and its tail still comes
            // back later if the session lives.
            task->stop.request_stop();
            log("meeting: " + what + " took longer than " + wholeSeconds(limit) + " s; saving without waiting for it");
            race->next();
        });
    });
}

// --- Finishing ---

// A meeting left "recording" is offered as interrupted at the next launch, so a refused write (a full
// disk) is tried again and, failing that, told to the owner instead of passing for done.
void LiveMeetingSession::markComplete() {
    constexpr int attempts = 3;
    for (int attempt = 1;; ++attempt) {
        // Three tries follow one another without a pause. Only after the third is the error kept
        // for completionError(); a success clears one kept from before.
        try {
            database_->setStatus(MeetingStatus::complete, services_.clock->now());
            completionError_.reset();
            return;
        } catch (const std::exception& error) {
            if (attempt < attempts) continue;
            completionError_ = error.what();
            services_.logFile(std::string("meeting: the complete status could not be stored: ") + error.what());
            return;
        }
    }
}

void LiveMeetingSession::finish(std::function<void()> done) {
    // Set before the first wait, so that while the waits go on no new tidying pass, timed overview
    // or preview can start.
    finishing_ = true;
    previews_.clear();
    cleanTimer_.cancel();
    cleanTimer_ = {};
    settle(cleanTask_, tidyingWaitSeconds, "tidying the transcript", [this, done = std::move(done)]() mutable {
        // Runs on the main thread while the session is alive: only the session's own posts call it.
        cleanTask_.reset();
        stateTimer_.cancel();
        stateTimer_ = {};
        {
            // The queue is closed before the last drain: a block is either in it by now and
            // transcribed, or comes too late and is ignored. A drain posted earlier finds the
            // queue empty.
            std::lock_guard lock(incomingLock_);
            incomingFinished_ = true;
        }
        drainIncoming();

        // Read after the drain, which may still have moved the clock; taken earlier, the end of
        // the meeting would be left without speakers.
        const std::int64_t availableMs = newestMs();
        auto transcriber = transcriber_;
        auto diarizer = diarizer_;
        // Transcribing the rest and attributing speakers can take long, so the main thread is left
        // free meanwhile. The transcriber finishes first, so the diarizer goes over the complete
        // set of turns.
        runOffMain(
            [transcriber, diarizer, availableMs] {
                transcriber->finish();
                diarizer->diarizeWhole(availableMs);
            },
            [done = std::move(done)](LiveMeetingSession& self) mutable {
                self.settle(self.stateTask_, overviewWaitSeconds, "the meeting overview",
                            [&self, done = std::move(done)]() mutable {
                                // After a deadline the member still points to the abandoned task,
                                // and updateUnderstanding() would return at once on seeing it.
                                self.stateTask_.reset();
                                self.updateUnderstanding(true);
                                self.settle(self.stateTask_, lastPassWaitSeconds, "the last tidying pass",
                                            [&self, done = std::move(done)] {
                                                self.stateTask_.reset();
                                                // The status is stored and the state refreshed
                                                // before `done`, so the owner can read the final
                                                // turns and completionError() from inside its
                                                // callback.
                                                self.markComplete();
                                                self.refresh();
                                                if (done) done();
                                            });
                            });
            });
    });
}

void LiveMeetingSession::resumeAfterCrash(std::int64_t availableMs, std::function<void()> done) {
    // Nothing was ingested in this run, so the clock is set as if the audio had been: 90,000 ms
    // becomes 1,440,000 samples.
    newestSamples_ = availableMs * samplesPerMs;
    auto transcriber = transcriber_;
    auto diarizer = diarizer_;
    runOffMain(
        [transcriber, diarizer, availableMs = newestMs()] {
            // A failure here is logged and does not end the job: what was transcribed still gets
            // its speakers, and the meeting is still marked complete.
            try {
                transcriber->resumeUnfinishedWork();
            } catch (const std::exception& e) {
                Log::meet().error(std::string("Resuming the interrupted meeting's transcription failed: ") + e.what());
            }
            transcriber->finish();
            diarizer->diarizeWhole(availableMs);
        },
        [done = std::move(done)](LiveMeetingSession& self) {
            self.markComplete();
            self.refresh();
            if (done) done();
        });
}

void LiveMeetingSession::runOffMain(std::function<void()> work, std::function<void(LiveMeetingSession&)> then) {
    // Unlike runTask() there is no task to wait on, no time limit and no stop: this work has to
    // run to its end, and `then` follows on the main thread if the session still exists.
    auto post = services_.post;
    services_.spawn([work = std::move(work), then = std::move(then), post, weak = weak_from_this()]() mutable {
        work();
        // The finish holds the transcriber and the diarizer, and through them the meeting's database: let
        // go of them before the finish is told, so the database is closed when the finish says it is done.
        work = nullptr;
        post([then = std::move(then), weak] {
            if (auto self = weak.lock()) then(*self);
        });
    });
}

}  // namespace LorvanApp
