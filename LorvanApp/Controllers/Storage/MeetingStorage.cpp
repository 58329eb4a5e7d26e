/*
 * Coordinates the syncing of meetings with a storage bucket: it decides when a pass runs, hands
 * the slow work to spawned jobs and keeps the results that callers read. The observer and the
 * repeating timer set up by start both lead to syncNow, which allows one pass at a time and ends
 * in finishPass. Jobs work on a shared engine and copied values and come back through backHere,
 * which drops their results once the coordinator is gone. This is why states_ and records_ are
 * kept without a lock.
 */
#include "LorvanApp/Controllers/Storage/MeetingStorage.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include "LorvanCore/Services/Log.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "LorvanCore/Sync/MeetingSyncLayout.h"
#include "LorvanCore/Sync/SyncLedger.h"
#include "audio/Files/AudioCompressor.h"
#include "platform/foundation/NumberText.h"
#include "platform/foundation/PlatformWording.h"
#include "platform/foundation/ThreadPool.h"

namespace LorvanApp {

using LorvanCore::MeetingSyncEngine;
using LorvanCore::MeetingSyncLayout::meetingID;

// The coordinator's own worker threads: each job gets the shared stop token; the destructor asks
// them all to stop and joins them. Finished threads are joined when the next job starts.
class MeetingStorage::Jobs {
public:
    // Asking all jobs to stop first lets them wind down together instead of one after the other.
    // Clearing the entries joins the threads while the mutex is held, so a job must not call spawn
    // itself: it would wait for the lock while the join waits for it.
    ~Jobs() {
        stop_.request_stop();
        std::lock_guard lock(mutex_);
        threads_.clear();
    }
    void spawn(std::function<void(std::stop_token)> job) {
        std::lock_guard lock(mutex_);
        // The flag is set as a thread's last act, so the join hidden in this erase has no job left
        // to wait for.
        std::erase_if(threads_, [](const Entry& entry) { return entry.done->load(); });
        auto done = std::make_shared<std::atomic<bool>>(false);
        // The lambda takes no parameter, so the jthread's own stop token stays unused and the
        // shared one serves all jobs. A job has to catch its own failures, as an exception that
        // leaves a thread's function terminates the program.
        threads_.push_back({done, std::jthread([job = std::move(job), token = stop_.get_token(), done] {
                                job(token);
                                done->store(true);
                            })});
    }

private:
    struct Entry {
        // Shared with the running thread, because entries move when the vector grows or is erased
        // from.
        std::shared_ptr<std::atomic<bool>> done;
        std::jthread thread;
    };
    std::stop_source stop_;
    std::mutex mutex_;
    std::vector<Entry> threads_;
};

// Carries what a job found back to the coordinator in one piece. refreshStates fills only the
// states and the records.
struct MeetingStorage::PassResult {
    MeetingSyncEngine::Report pass;
    MeetingSyncEngine::Report pruned;
    States states;
    Records records;
    // What ended the pass other than a meeting's failure (a folder that cannot be read).
    std::optional<std::string> error;
};

MeetingStorage::Folders MeetingStorage::Folders::standard() {
    using LorvanCore::AppSettings;
    return {AppSettings::syncLedgerURL(), AppSettings::transcriptsDirectory(), AppSettings::recordingsDirectory(),
            AppSettings::storageCacheDirectory()};
}

// Missing spawn, makeClient and compress hooks get real ones here, so later code calls them
// unchecked; settings, clock, timers and post have no fallback and must be given. The records come
// from the ledger, so uploaded can answer before the first pass, while the states stay empty until
// a pass or refreshStates fills them.
MeetingStorage::MeetingStorage(Services services)
    : services_(std::move(services)), self_(std::make_shared<MeetingStorage*>(this)) {
    if (!services_.spawn) {
        jobs_ = std::make_unique<Jobs>();
        // The plain pointer is valid until the destructor resets jobs_.
        services_.spawn = [jobs = jobs_.get()](std::function<void(std::stop_token)> job) { jobs->spawn(std::move(job)); };
    }
    if (!services_.makeClient) services_.makeClient = LorvanCore::ObjectStorageClient::fromKeychain;
    if (!services_.compress)
        services_.compress = [](const std::filesystem::path& from, const std::filesystem::path& to,
                                std::stop_token stop) {
            // On the shared pool, so a pass never compresses on the thread that talks to the bucket; the
            // pass's token reaches it, so quitting waits for a block, not for a long meeting's track.
            platform::ThreadPool::shared()
                .submit([&] { LorvanAudio::AudioCompressor::speechAAC(from, to, stop); })
                .get();
        };
    records_ = LorvanCore::SyncLedger::load(services_.folders.ledger, services_.settings->objectStorage().target())
                   .meetings;
}

MeetingStorage::~MeetingStorage() {
    // Goes first, so that callbacks already queued find nothing to lock while the timers are
    // cancelled and the threads joined. With an injected spawn there is no jobs_, and ending those
    // jobs is up to whoever runs them.
    self_.reset();
    pending_.cancel();
    timer_.cancel();
    // Stops and joins the passes still running; what they post afterwards is dropped.
    jobs_.reset();
}

// The returned function holds only a weak pointer and a copy of post, so a worker may call it
// after the coordinator is gone. The pointer is locked when the posted job runs, not when it is
// queued. It follows that the `done` of deleteRemote or testConnection is not called if the
// coordinator is destroyed before their job reports back.
std::function<void(std::function<void(MeetingStorage&)>)> MeetingStorage::backHere() const {
    std::weak_ptr<MeetingStorage*> weak = self_;
    return [weak, post = services_.post](std::function<void(MeetingStorage&)> job) {
        post([weak, job = std::move(job)] {
            if (auto self = weak.lock()) job(**self);
        });
    };
}

void MeetingStorage::log(std::string_view line) const {
    if (services_.fileLog) services_.fileLog(line);
    else LorvanCore::Log::file(line);
}

std::string MeetingStorage::notSetUpMessage() {
    return platform::PlatformWording::apply("The storage bucket is not set up on this Mac.");
}

void MeetingStorage::start() {
    if (started_) return;
    started_ = true;
    trimPlaybackCache(services_.folders.playback(), playbackDays, services_.clock->now());
    if (services_.transcriptsChanged) {
        std::weak_ptr<MeetingStorage*> weak = self_;
        transcriptsObserver_ = services_.transcriptsChanged->connect([weak] {
            if (auto self = weak.lock()) (*self)->scheduleSoon();
        });
    }
    auto back = backHere();
    // Goes through back, so syncNow runs where post delivers it, whatever thread the timer fires
    // on.
    timer_ = services_.timers->scheduleRepeating(interval, [back] { back([](MeetingStorage& self) { self.syncNow(); }); });
    syncNow();
}

// Each call replaces the wait before it, so a burst of transcript changes leads to one pass,
// settleDelay after the last change. If a pass is still running then, syncNow returns at once.
void MeetingStorage::scheduleSoon() {
    pending_.cancel();
    const auto generation = ++pendingGeneration_;
    auto back = backHere();
    // A wait replaced after its timer fired still finds its generation gone.
    pending_ = services_.timers->schedule(settleDelay, [back, generation] {
        back([generation](MeetingStorage& self) {
            if (generation != self.pendingGeneration_) return;
            self.pending_ = {};
            self.syncNow();
        });
    });
}

std::set<std::string> MeetingStorage::busy() const {
    return services_.busyMeetings ? services_.busyMeetings() : std::set<std::string>{};
}

LorvanCore::RecordingRetention MeetingStorage::retention(bool uploadsRecordings, std::int64_t storedDays) {
    using LorvanCore::RecordingRetention;
    // Days below 1 give the default rule, except the one special value for removal after upload.
    // Without uploads the default rule holds whatever the days say.
    if (!uploadsRecordings || (storedDays < 1 && storedDays != RecordingRetention::afterUploadValue)) return {};
    // More days than an int holds keep recordings as long as anyone will notice.
    return RecordingRetention::fromStoredDays(static_cast<int>(std::min<std::int64_t>(storedDays, 1'000'000)));
}

// Does nothing while storage is off, a pass is running or no engine can be made. The settings and
// the busy meetings are read here, before the job starts, so the whole pass works with one set of
// values.
void MeetingStorage::syncNow() {
    const auto& settings = *services_.settings;
    if (!settings.storageEnabled() || syncing_) return;
    auto engine = currentEngine();
    if (!engine) return;
    auto skipping = busy();
    const bool uploads = settings.storageUploadsRecordings();
    const auto rule = retention(uploads, settings.recordingRetentionDays());
    // Only finishPass clears this, so the job has to post a result even after a failure; both of
    // its try blocks serve that end.
    syncing_ = true;
    changed.emit();
    auto back = backHere();
    services_.spawn([engine, skipping, uploads, rule, back, clock = services_.clock](std::stop_token stop) {
        PassResult result;
        try {
            engine->setUploadsRecordings(uploads);
            // One queued call per report; the end of the pass replaces the whole map anyway.
            result.pass = engine->syncAll(
                skipping,
                [back](const std::string& id, const LorvanCore::MeetingSyncState& state) {
                    back([id, state](MeetingStorage& self) {
                        self.states_[id] = state;
                        self.changed.emit();
                    });
                },
                stop);
            // Local recordings are removed only after syncAll has returned. A stop request or an
            // exception from syncAll skips this step.
            if (!stop.stop_requested()) result.pruned = engine->pruneRecordings(rule, clock->now(), skipping, stop);
        } catch (const std::exception& error) {
            // Per-meeting failures are in the report; anything else still ends the pass cleanly.
            result.error = error.what();
        }
        try {
            // Read after a failed pass as well, since some meetings may have been uploaded before
            // it ended.
            result.states = engine->states(skipping);
            result.records = engine->currentLedger().meetings;
        } catch (const std::exception&) {
        }
        back([result = std::move(result)](MeetingStorage& self) mutable { self.finishPass(std::move(result)); });
    });
}

// Takes over the results of a pass and replaces the states reported one by one while it ran. The
// summary is made from states_, since the map in `result` has been moved away. The flag is cleared
// before the signal, so a listener already sees the pass as ended.
void MeetingStorage::finishPass(PassResult result) {
    states_ = std::move(result.states);
    records_ = std::move(result.records);
    lastSync_ = services_.clock->now();
    syncing_ = false;
    summary_ = describe(result.pass, result.pruned, states_);
    changed.emit();
    if (result.error) log("sync: the pass ended early: " + *result.error);
    // A pass that changed nothing writes no line, which keeps the repeating timer from filling the
    // log.
    if (result.pass.uploaded > 0 || result.pruned.removed > 0 || !result.pass.failed.empty())
        log("sync: " + std::to_string(result.pass.uploaded) + " uploaded, " + std::to_string(result.pass.failed.size()) +
            " failed, " + std::to_string(result.pruned.removed) + " recording(s) removed locally");
}

std::string MeetingStorage::describe(const MeetingSyncEngine::Report& pass, const MeetingSyncEngine::Report& pruned,
                                     const States& states) {
    // A single failure takes the place of the whole summary, shown with the text of the first
    // entry.
    if (!pass.failed.empty()) return pass.failed.begin()->second;
    const auto total = states.size();
    const auto synced = static_cast<std::size_t>(std::count_if(states.begin(), states.end(), [](const auto& entry) {
        return entry.second.kind == LorvanCore::MeetingSyncState::Kind::synced;
    }));
    // With 3 of 3 synced the text is "All 3 meetings are in the bucket.", with 2 of 3 it is "2 of
    // 3 meetings are in the bucket."; a single synced meeting has its own sentence.
    std::string text = synced == total && total == 1 ? "Your meeting is in the bucket."
                       : synced == total             ? "All " + std::to_string(total) + " meetings are in the bucket."
                                         : std::to_string(synced) + " of " + std::to_string(total) +
                                               " meetings are in the bucket.";
    if (pruned.removed > 0)
        text += " " + platform::text::fileSizeText(pruned.freedBytes) +
                platform::PlatformWording::apply(" of recordings moved off this Mac.");
    return text;
}

// Returns the kept engine while its key still fits and builds a new one otherwise; null means the
// configuration has a problem or no client could be made. Resetting engine_ gives up only this
// reference, so a job that is still running keeps its engine until it ends.
MeetingStorage::Engine MeetingStorage::currentEngine() {
    const auto& settings = *services_.settings;
    const auto config = settings.objectStorage();
    if (config.problem()) {
        engine_.reset();
        return nullptr;
    }
    // Made on each call, even when the engine is kept, because the key below needs the client's
    // access key ID.
    auto client = services_.makeClient(config);
    if (!client) {
        engine_.reset();
        return nullptr;
    }
    // The secret and the uploads flag are not part of it: the first changes nothing the ledger
    // belongs to, the second is handed to the engine at each pass.
    const std::string key = config.target() + "|" + client->accessKeyID() + "|" + config.region + "|" +
                            (config.pathStyle ? "true" : "false");
    // A change of the region alone gives another key and therefore a new engine.
    if (engine_ && engineKey_ == key) return engine_;
    const auto& folders = services_.folders;
    engine_ = std::make_shared<MeetingSyncEngine>(std::move(*client), folders.ledger, folders.transcripts,
                                                  folders.recordings, folders.work(),
                                                  settings.storageUploadsRecordings(), services_.compress);
    engineKey_ = key;
    return engine_;
}

// Reloads the records for the new target at once, so uploaded no longer answers for the old one,
// and leaves the states to the job that refreshStates starts.
void MeetingStorage::configurationChanged() {
    engine_.reset();
    engineKey_.clear();
    records_ = LorvanCore::SyncLedger::load(services_.folders.ledger, services_.settings->objectStorage().target())
                   .meetings;
    changed.emit();
    refreshStates();
}

// Brings states and records up to date without a pass: nothing is uploaded or pruned, and syncing_
// and the summary stay as they are.
void MeetingStorage::refreshStates() {
    auto engine = currentEngine();
    if (!engine) {
        states_.clear();
        changed.emit();
        return;
    }
    auto back = backHere();
    services_.spawn([engine, skipping = busy(), back](std::stop_token) {
        PassResult result;
        try {
            result.states = engine->states(skipping);
            result.records = engine->currentLedger().meetings;
        } catch (const std::exception&) {
            // Posting nothing keeps the earlier states in place; unlike in a pass, no flag is
            // waiting to be cleared.
            return;
        }
        back([result = std::move(result)](MeetingStorage& self) mutable {
            // An engine dropped meanwhile described a configuration that no longer holds.
            self.states_ = std::move(result.states);
            self.records_ = std::move(result.records);
            self.changed.emit();
        });
    });
}

// Nothing is returned while storage is off, or when no pass or refresh has reported this meeting.
std::optional<LorvanCore::MeetingSyncState> MeetingStorage::state(const LorvanCore::MeetingTranscript& transcript) const {
    if (!services_.settings->storageEnabled()) return std::nullopt;
    const auto found = states_.find(meetingID(transcript));
    if (found == states_.end()) return std::nullopt;
    return found->second;
}

// Answers from records_ without asking the bucket, and does so even while storage is off. A
// meeting without a record gives an empty set.
std::set<std::string> MeetingStorage::uploaded(const LorvanCore::MeetingTranscript& transcript) const {
    std::set<std::string> names;
    const auto found = records_.find(meetingID(transcript));
    if (found == records_.end()) return names;
    for (const auto& [name, object] : found->second.objects) names.insert(name);
    return names;
}

// An empty path means that the meeting has no usable folder; callers have to test for it, as
// deleteRemote does before it removes a folder with all its contents.
std::filesystem::path MeetingStorage::playbackFolder(const LorvanCore::MeetingTranscript& transcript) const {
    const auto id = meetingID(transcript);
    // Only a plain name may become a folder under Playback.
    if (!LorvanCore::MeetingSyncLayout::isPathComponent(id)) return {};
    return services_.folders.playback() / id;
}

// Deletes the meeting in the bucket first and forgets it here only when that worked, so a failure
// leaves the record and state in place. Without an engine `done` is called at once, before this
// returns; otherwise it follows through backHere.
void MeetingStorage::deleteRemote(const LorvanCore::MeetingTranscript& transcript,
                                  std::function<void(std::optional<LorvanCore::ObjectStorageError>)> done) {
    auto engine = currentEngine();
    if (!engine) {
        done(LorvanCore::ObjectStorageError(0, std::nullopt, notSetUpMessage()));
        return;
    }
    const auto id = meetingID(transcript);
    const auto playback = playbackFolder(transcript);
    auto back = backHere();
    services_.spawn([engine, id, playback, back, done = std::move(done)](std::stop_token stop) {
        std::optional<LorvanCore::ObjectStorageError> failure;
        try {
            engine->deleteRemote(id, stop);
        } catch (const LorvanCore::ObjectStorageError& error) {
            failure = error;
        } catch (const std::exception& error) {
            // Wrapped so that `done` has one error type to deal with, whatever was thrown.
            failure = LorvanCore::ObjectStorageError(0, std::nullopt, error.what());
        }
        back([id, playback, failure, done](MeetingStorage& self) {
            if (!failure) {
                self.records_.erase(id);
                self.states_.erase(id);
                // A cache folder that cannot be removed does not turn the finished deletion into a
                // failure.
                std::error_code ignored;
                if (!playback.empty()) std::filesystem::remove_all(playback, ignored);
                self.changed.emit();
            }
            done(failure);
        });
    });
}

// Tries the configuration it is given, not the stored one, and leaves the engine, records and
// states alone. The job gets its own copy of makeClient, so it does not reach into services_ from
// its thread.
void MeetingStorage::testConnection(const LorvanCore::ObjectStorageConfig& config,
                                    std::function<void(LorvanCore::ConnectionTest::Result)> done) {
    auto back = backHere();
    services_.spawn([config, makeClient = services_.makeClient, back, done = std::move(done)](std::stop_token stop) {
        auto result = LorvanCore::ConnectionTest::run(config, makeClient, stop);
        back([result = std::move(result), done](MeetingStorage&) { done(result); });
    });
}

void MeetingStorage::trimPlaybackCache(const std::filesystem::path& playback, int days,
                                       std::chrono::system_clock::time_point now) {
    std::error_code error;
    std::filesystem::directory_iterator entries(playback, error);
    // A folder that is missing or cannot be opened leaves nothing to trim.
    if (error) return;
    // With 7 days and a pass at noon on the 20th, entries written before noon on the 13th go; one
    // written exactly then stays.
    const auto cutOff = now - std::chrono::hours(24) * days;
    std::vector<std::filesystem::path> old;
    for (const auto& entry : entries) {
        std::error_code readError;
        // For a folder this is its own date, not that of the files inside.
        const auto written = std::filesystem::last_write_time(entry.path(), readError);
        // A date that cannot be read counts as the earliest one.
        if (readError || std::chrono::file_clock::to_sys(written) < cutOff)
            old.push_back(entry.path());
    }
    // Removed only after the listing is done, since it is unspecified whether a directory iterator
    // notices entries deleted while it runs.
    for (const auto& path : old) {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
}

}  // namespace LorvanApp
