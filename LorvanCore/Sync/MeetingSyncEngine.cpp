/*
 * Copies meetings from the local library to a bucket and keeps a ledger of what was stored. A pass
 * lists the meetings on disk, asks MeetingSyncPlan what is due against the ledger, uploads it and
 * records each object at once. Engines with the same ledger file and target share one ledger and
 * one mutex, which is released during transfers. Because a meeting can be deleted or forgotten in
 * that gap, work remembers the meeting's Drops counts when planned and compares them again under
 * the lock before recording. Pruning, fetching and deleting rely on the same ledger.
 */
#include "LorvanCore/Sync/MeetingSyncEngine.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "LorvanCore/Services/Log.h"
#include "LorvanCore/Transcript/MeetingTranscript.h"
#include "platform/crypto/Digest.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/LocalizedError.h"

namespace LorvanCore {

namespace {

// Uses the overload that reports through an error code, so it can run inside a catch block without
// replacing the exception about to be rethrown. A file that is already gone is no error.
void removeQuietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// A small file's fingerprint: its SHA-256 alone, since only an upload needs the MD5 too.
std::string contentFingerprint(std::string_view bytes) {
    return platform::crypto::hexString(platform::crypto::sha256(bytes));
}

// Gives nothing for a file that cannot be read, so a meeting without Markdown or session data
// simply has fewer items.
std::optional<SyncItem> fileItem(const std::filesystem::path& url, std::string name, std::string contentType) {
    const auto bytes = platform::readFileContents(url);
    if (!bytes) return std::nullopt;
    return SyncItem{std::move(name), url, contentFingerprint(*bytes),
                    SyncItem::File{std::move(contentType)}};
}

// The library deletes a meeting's transcript first; a meeting whose transcript went while a pass ran
// is deleted, not due for an upload.
bool deletedMeanwhile(const SyncMeeting& meeting) {
    std::error_code error;
    // The first item is the transcript, because meetings() adds it before the others. If the
    // existence check itself fails, the meeting counts as still there.
    return !meeting.items.empty() && !std::filesystem::exists(meeting.items.front().url, error) && !error;
}

// A meeting's bucket copy was deleted, or the meeting forgotten, while the meeting was being uploaded:
// that wins, so the upload ends without a failure and leaves nothing recorded.
struct RecordDropped : std::exception {
    const char* what() const noexcept override { return "The meeting's record was dropped."; }
};

// Decides whether a failure would stop the remaining meetings too: status 0, 401 (unauthorised)
// and 403 (forbidden) end the pass. Any other failure, such as a 404 or the -1 thrown for a
// recording that changed, costs only its own meeting.
bool endsPass(const std::exception& error) {
    const auto* storage = dynamic_cast<const ObjectStorageError*>(&error);
    return storage && (storage->status() == 0 || storage->status() == 401 || storage->status() == 403);
}

}  // namespace

// The mutex guards both the ledger and the drop counts, so a check of the counts and the record
// that follows it form one step.
struct MeetingSyncEngine::SharedLedger {
    std::mutex mutex;
    SyncLedger ledger;
    // An upload or a removal planned before a drop sees its meeting's count move and records nothing.
    std::map<std::string, Drops> drops;
};

// The caller must hold the mutex. A meeting without an entry has zero counts, and the lookup adds
// none to the map.
MeetingSyncEngine::Drops MeetingSyncEngine::dropsLocked(const std::string& meetingID) const {
    const auto found = shared_->drops.find(meetingID);
    return found == shared_->drops.end() ? Drops{} : found->second;
}

// Gives engines with the same ledger path and target the same ledger; separate copies would
// overwrite each other's saves. The path is made absolute and normalised first, so "/a/./b.json"
// and "/a/b.json" meet in one entry.
std::shared_ptr<MeetingSyncEngine::SharedLedger> MeetingSyncEngine::sharedLedger(const std::filesystem::path& url,
                                                                                 const std::string& target) {
    static std::mutex registryMutex;
    // Weak pointers let a ledger go with its last engine; a later engine then loads it from disk
    // again.
    static std::map<std::pair<std::string, std::string>, std::weak_ptr<SharedLedger>> registry;
    std::lock_guard lock(registryMutex);
    std::erase_if(registry, [](const auto& entry) { return entry.second.expired(); });
    std::error_code error;
    const auto absolute = std::filesystem::absolute(url, error);
    auto& entry = registry[{(error ? url : absolute).lexically_normal().string(), target}];
    if (auto live = entry.lock()) return live;
    auto made = std::make_shared<SharedLedger>();
    // Loaded while the registry is locked, so a second caller for the same key waits and receives
    // this instance instead of loading its own.
    made->ledger = SyncLedger::load(url, target);
    entry = made;
    return made;
}

// The shared ledger is found from the members client_ and ledgerURL_, since the parameters have
// been moved from by then. The class must therefore declare those two before shared_, and shared_
// before the references mutex_ and ledger_ that point into it.
MeetingSyncEngine::MeetingSyncEngine(ObjectStorageClient client, std::filesystem::path ledgerURL,
                                     std::filesystem::path transcripts, std::filesystem::path recordings,
                                     std::filesystem::path work, bool uploadsRecordings, Compress compress)
    : client_(std::move(client)),
      ledgerURL_(std::move(ledgerURL)),
      transcripts_(std::move(transcripts)),
      recordings_(std::move(recordings)),
      work_(std::move(work)),
      compress_(std::move(compress)),
      shared_(sharedLedger(ledgerURL_, client_.config().target())),
      mutex_(shared_->mutex),
      ledger_(shared_->ledger),
      uploadsRecordings_(uploadsRecordings) {}

bool MeetingSyncEngine::uploadsRecordings() const {
    std::lock_guard lock(mutex_);
    return uploadsRecordings_;
}

void MeetingSyncEngine::setUploadsRecordings(bool uploads) {
    std::lock_guard lock(mutex_);
    uploadsRecordings_ = uploads;
}

// Returns a copy, so the caller can read it without the lock while uploads go on changing the
// ledger.
SyncLedger MeetingSyncEngine::currentLedger() const {
    std::lock_guard lock(mutex_);
    return ledger_;
}

std::optional<MeetingSyncRecord> MeetingSyncEngine::record(const std::string& meetingID) const {
    std::lock_guard lock(mutex_);
    const auto found = ledger_.meetings.find(meetingID);
    if (found == ledger_.meetings.end()) return std::nullopt;
    return found->second;
}

// Builds the list from disk without touching the ledger. A transcript folder that cannot be listed
// gives an empty result, and a transcript that cannot be read or parsed is skipped without
// stopping the rest.
std::vector<SyncMeeting> MeetingSyncEngine::meetings(const std::filesystem::path& transcripts,
                                                     const std::filesystem::path& recordings, bool includeRecordings,
                                                     std::vector<std::string>* refused) {
    std::vector<SyncMeeting> found;
    std::error_code error;
    std::filesystem::directory_iterator listing(transcripts, error);
    if (error) return found;
    for (const auto& entry : listing) {
        const auto& url = entry.path();
        if (url.extension() != ".json") continue;
        const auto bytes = platform::readFileContents(url);
        if (!bytes) continue;
        MeetingTranscript transcript;
        try {
            transcript = nlohmann::json::parse(*bytes).get<MeetingTranscript>();
        } catch (const std::exception&) {
            continue;
        }
        SyncMeeting meeting;
        meeting.id = MeetingSyncLayout::meetingID(transcript);
        // The id becomes a folder in the object key, so an unsuitable one is left out and reported
        // through `refused` when the caller passes a list.
        if (!MeetingSyncLayout::isPathComponent(meeting.id)) {
            if (refused) refused->push_back(meeting.id);
            continue;
        }
        meeting.startedAt = transcript.startedAt;
        // The fingerprint comes from the bytes just parsed, not from a second read, so it belongs
        // to the transcript this entry was built from.
        meeting.items.push_back({"transcript.json", url, contentFingerprint(*bytes),
                                 SyncItem::File{"application/json"}});
        auto markdown = url;
        markdown.replace_extension(".md");
        if (auto item = fileItem(markdown, "transcript.md", "text/markdown; charset=utf-8"))
            meeting.items.push_back(*std::move(item));
        // Recordings are looked up by the transcript's own id. Without this check an empty id
        // would make `folder` the recordings root itself.
        if (transcript.id && !transcript.id->empty()) {
            const auto folder = recordings / *transcript.id;
            if (std::filesystem::exists(folder, error)) {
                meeting.recordingDirectory = folder;
                if (auto item = fileItem(folder / "session.json", "session.json", "application/json"))
                    meeting.items.push_back(*std::move(item));
                if (includeRecordings) {
                    for (const auto track : MeetingSyncLayout::recordings) {
                        const auto wav = folder / (std::string(track) + ".wav");
                        // A track without a fingerprint adds no item. The item keeps the WAV's
                        // path and fingerprint but the bucket's audio name, as compression waits
                        // until upload.
                        if (auto fingerprint = MeetingSyncLayout::recordingFingerprint(wav))
                            meeting.items.push_back({MeetingSyncLayout::audioName(track), wav, *std::move(fingerprint),
                                                     SyncItem::Recording{}});
                    }
                }
            }
        }
        found.push_back(std::move(meeting));
    }
    // Newest first, so a pass that is cut short has handled the latest meetings; equal start times
    // keep their listing order.
    std::stable_sort(found.begin(), found.end(),
                     [](const SyncMeeting& a, const SyncMeeting& b) { return a.startedAt > b.startedAt; });
    return found;
}

std::vector<SyncMeeting> MeetingSyncEngine::meetings() const {
    return meetings(transcripts_, recordings_, uploadsRecordings());
}

std::map<std::string, MeetingSyncState> MeetingSyncEngine::states(const std::set<std::string>& skipping) const {
    // Listed before locking: uploadsRecordings() takes the same non-recursive mutex, and reading
    // the files would hold up other users of the ledger.
    const auto found = meetings();
    std::lock_guard lock(mutex_);
    std::map<std::string, MeetingSyncState> out;
    for (const auto& meeting : found) {
        if (skipping.contains(meeting.id)) {
            out[meeting.id] = MeetingSyncState::pending();
            continue;
        }
        out[meeting.id] = MeetingSyncPlan::state(meeting, findLocked(meeting.id));
    }
    return out;
}

// Uploads what is due for each meeting, newest first. One meeting's failure is stored as its
// lastError and in the report, and the pass goes on unless endsPass says otherwise.
MeetingSyncEngine::Report MeetingSyncEngine::syncAll(const std::set<std::string>& skipping, const Progress& progress,
                                                     std::stop_token stop) {
    Report report;
    std::vector<std::string> refused;
    const auto found = meetings(transcripts_, recordings_, uploadsRecordings(), &refused);
    for (const auto& id : refused)
        Log::file("sync: meeting id \"" + id + "\" cannot name a folder; it is not backed up");
    for (const auto& meeting : found) {
        if (skipping.contains(meeting.id)) continue;
        if (stop.stop_requested()) break;
        // Listing and uploading earlier meetings takes time, so this one may have been deleted
        // since.
        if (deletedMeanwhile(meeting)) continue;
        std::vector<SyncItem> items;
        Drops planned;
        {
            // Plan and counts are taken under one lock. If deleteRemote later raises `deleted`
            // from 0 to 1, the comparison with `planned` fails and this plan records nothing.
            std::lock_guard lock(mutex_);
            items = MeetingSyncPlan::uploads(meeting, findLocked(meeting.id));
            planned = dropsLocked(meeting.id);
        }
        if (items.empty()) continue;
        if (progress) progress(meeting.id, MeetingSyncState::uploading());
        try {
            const int count = upload(items, meeting, planned, stop);
            report.uploaded += count;
            std::lock_guard lock(mutex_);
            // A drop can still come between the last recorded object and this lock; recordLocked
            // would then bring the dropped record back.
            if (dropsLocked(meeting.id) != planned) continue;
            recordLocked(meeting.id).lastError.reset();
            // Called with the mutex held, as is the failure call below, so the callback must not
            // call engine methods that lock, such as record().
            if (progress) progress(meeting.id, MeetingSyncState::synced());
            saveLedger();
        } catch (const RecordDropped&) {
            continue;
        } catch (const platform::CancellationError&) {
            // Stopped, not failed: what went up is in the ledger, the rest goes up next time.
            break;
        } catch (const std::exception& error) {
            // Its files went with it: neither a failure to show nor a record to bring back.
            if (deletedMeanwhile(meeting)) continue;
            const std::string message = error.what();
            {
                std::lock_guard lock(mutex_);
                if (dropsLocked(meeting.id) != planned) continue;
                recordLocked(meeting.id).lastError = message;
                report.failed[meeting.id] = message;
                if (progress) progress(meeting.id, MeetingSyncState::failed(message));
                saveLedger();
            }
            // Checked after the error is recorded, so the meeting that ended the pass shows its
            // message while later ones stay untouched.
            if (endsPass(error)) break;
        }
    }
    return report;
}

// Uploads one meeting and returns the number of objects stored; an unknown id or a dropped record
// gives 0. Unlike syncAll, it lets other errors reach the caller and does not set lastError.
int MeetingSyncEngine::sync(const std::string& meetingID, std::stop_token stop) {
    const auto found = meetings();
    const auto meeting = std::find_if(found.begin(), found.end(), [&](const SyncMeeting& m) { return m.id == meetingID; });
    if (meeting == found.end()) return 0;
    std::vector<SyncItem> items;
    Drops planned;
    {
        std::lock_guard lock(mutex_);
        items = MeetingSyncPlan::uploads(*meeting, findLocked(meetingID));
        planned = dropsLocked(meetingID);
    }
    try {
        // Each uploaded object is in the saved ledger already.
        return upload(items, *meeting, planned, stop);
    } catch (const RecordDropped&) {
        return 0;
    }
}

// Sends the items in order and records each before starting the next, so a stop or failure loses
// at most the transfer under way. Returns normally only when all were recorded, which is why the
// count is the list's size.
int MeetingSyncEngine::upload(const std::vector<SyncItem>& items, const SyncMeeting& meeting, Drops planned,
                              std::stop_token stop) {
    for (const auto& item : items) {
        if (stop.stop_requested()) throw platform::CancellationError();
        {
            std::lock_guard lock(mutex_);
            if (dropsLocked(meeting.id) != planned) throw RecordDropped();
        }
        const std::string key = client_.key(MeetingSyncLayout::folder(meeting.id) + item.name);
        RemoteObject stored;
        if (const auto* file = std::get_if<SyncItem::File>(&item.kind)) {
            stored = client_.put(item.url, key, file->contentType, std::nullopt, stop);
        } else {
            // Only the last part of the item's name is used: "audio/x.m4a" becomes "x.m4a" in the
            // meeting's own work folder, which keeps equal track names of different meetings
            // apart.
            const auto output = work_ / meeting.id / std::filesystem::path(item.name).filename();
            std::filesystem::create_directories(output.parent_path());
            try {
                compress_(item.url, output, stop);
            } catch (...) {
                removeQuietly(output);
                throw;
            }
            // Compares the WAV with the fingerprint taken at planning. If it changed meanwhile,
            // the ledger would pair the old fingerprint with audio made from other content.
            if (MeetingSyncLayout::recordingFingerprint(item.url) != item.source) {
                removeQuietly(output);
                throw ObjectStorageError(-1, std::nullopt, changedRecordingMessage);
            }
            try {
                stored = client_.put(output, key, "audio/mp4", std::nullopt, stop);
            } catch (...) {
                removeQuietly(output);
                throw;
            }
            removeQuietly(output);
        }
        Drops now;
        {
            // The lock was free during the transfer, so the counts are compared again, in the same
            // locked step as the record.
            std::lock_guard lock(mutex_);
            now = dropsLocked(meeting.id);
            if (now == planned) {
                // The source is the local file's fingerprint, while size and etag are the bucket's
                // answer; later checks need both sides.
                recordLocked(meeting.id).objects[item.name] =
                    UploadedObject{item.source, stored.size, stored.etag, std::chrono::system_clock::now()};
                saveLedger();
                continue;
            }
        }
        // Forgetting leaves the bucket alone.
        if (now.deleted == planned.deleted) throw RecordDropped();
        // Stored after the deletion began, so its listing may have missed it: this pass removes it.
        try {
            client_.deleteObject(key, stop);
        } catch (const std::exception& error) {
            Log::file("sync: could not delete " + key + ", uploaded while its meeting's copy was deleted: " +
                      error.what());
        }
        throw RecordDropped();
    }
    return static_cast<int>(items.size());
}

// Deletes local recordings that the retention rule releases, but only after the bucket has
// confirmed its copy. A retention of `always` keeps everything.
MeetingSyncEngine::Report MeetingSyncEngine::pruneRecordings(RecordingRetention retention,
                                                             std::chrono::system_clock::time_point now,
                                                             const std::set<std::string>& skipping,
                                                             std::stop_token stop) {
    Report report;
    if (retention.kind == RecordingRetention::Kind::always) return report;
    // Recordings are listed whatever the upload setting says, so those copied before it was turned
    // off can still be pruned.
    for (const auto& meeting : meetings(transcripts_, recordings_, true)) {
        if (skipping.contains(meeting.id)) continue;
        std::vector<MeetingSyncPlan::Removable> candidates;
        Drops planned;
        {
            std::lock_guard lock(mutex_);
            candidates = MeetingSyncPlan::removable(meeting, findLocked(meeting.id), retention, now);
            planned = dropsLocked(meeting.id);
        }
        for (const auto& candidate : candidates) {
            if (stop.stop_requested()) return report;
            std::optional<RemoteObject> remote;
            try {
                // Asks the bucket itself, without the lock; if the request fails, the local file
                // stays.
                remote = client_.head(client_.key(MeetingSyncLayout::folder(meeting.id) + candidate.object), stop);
            } catch (const std::exception&) {
                continue;
            }
            if (!MeetingSyncPlan::confirms(remote, candidate.upload)) continue;
            // Under the lock: a bucket copy deleted since the confirmation no longer backs the recording,
            // nor one the ledger forgot, so it stays on disk and no record of the meeting is made again.
            std::lock_guard lock(mutex_);
            // The counts belong to the whole meeting, so its remaining candidates are abandoned as
            // well.
            if (dropsLocked(meeting.id) != planned) break;
            std::error_code error;
            const auto size = std::filesystem::file_size(candidate.wav, error);
            // An unreadable size counts as 0 freed bytes but does not prevent the removal.
            const std::int64_t bytes = error ? 0 : static_cast<std::int64_t>(size);
            // `remove` returns false for a file that is already gone, so only files deleted here
            // are counted and recorded.
            if (!std::filesystem::remove(candidate.wav, error) || error) continue;
            report.removed += 1;
            report.freedBytes += bytes;
            auto& removed = recordLocked(meeting.id).removedLocally;
            const std::string name = candidate.wav.filename().string();
            if (std::find(removed.begin(), removed.end(), name) == removed.end()) removed.push_back(name);
            saveLedger();
        }
    }
    return report;
}

namespace {

void requirePathComponent(const std::string& meetingID) {
    if (!MeetingSyncLayout::isPathComponent(meetingID))
        throw ObjectStorageError(0, std::nullopt, "This meeting's id cannot name a folder in the bucket.");
}

}  // namespace

// Downloads the copy the ledger knows. The expected size and etag are taken under the lock, which
// is released before the transfer; a track without an entry fails with 404 and no request.
void MeetingSyncEngine::fetchRecording(const std::string& meetingID, std::string_view track,
                                       const std::filesystem::path& to, std::stop_token stop) {
    requirePathComponent(meetingID);
    const std::string name = MeetingSyncLayout::audioName(track);
    RemoteObject uploaded;
    {
        std::lock_guard lock(mutex_);
        const auto record = ledger_.meetings.find(meetingID);
        const auto object = record == ledger_.meetings.end() ? nullptr : &record->second.objects;
        if (!object || !object->contains(name))
            throw ObjectStorageError(404, std::nullopt, "This recording was never copied to the bucket.");
        uploaded = {object->at(name).size, object->at(name).etag};
    }
    // The player prefers the playback cache to the bucket: only the copy that was uploaded goes there.
    client_.download(client_.key(MeetingSyncLayout::folder(meetingID) + name), to, uploaded, stop);
}

// Raises the drop count first, then gathers keys, deletes the objects and erases the record last.
// If a deletion throws, the record survives and a repeated call still knows its keys.
void MeetingSyncEngine::deleteRemote(const std::string& meetingID, std::stop_token stop) {
    requirePathComponent(meetingID);
    const std::string folderKey = client_.key(MeetingSyncLayout::folder(meetingID));
    std::set<std::string> keys;
    {
        std::lock_guard lock(mutex_);
        // Uploads planned before this point record nothing more of the meeting and remove what they
        // store from now on; what they recorded until now is in the keys below.
        ++shared_->drops[meetingID].deleted;
        if (const auto record = ledger_.meetings.find(meetingID); record != ledger_.meetings.end())
            for (const auto& [name, object] : record->second.objects) keys.insert(folderKey + name);
    }
    try {
        // The set joins ledger and listing, so an object known to both is deleted once and one
        // missing from the ledger is still found.
        for (auto& key : client_.list(folderKey, stop)) keys.insert(std::move(key));
    } catch (const ObjectStorageError&) {
        // The ledger's keys alone, as for any listing failure.
    }
    for (const auto& key : keys) client_.deleteObject(key, stop);
    std::lock_guard lock(mutex_);
    ledger_.meetings.erase(meetingID);
    saveLedger();
}

void MeetingSyncEngine::forget(const std::string& meetingID) {
    std::lock_guard lock(mutex_);
    // Only `forgotten` rises, which tells a running upload to stop recording but leave its object
    // in the bucket.
    ++shared_->drops[meetingID].forgotten;
    ledger_.meetings.erase(meetingID);
    saveLedger();
}

// Callers hold the mutex. A failed save is only logged: the ledger in memory stays ahead of the
// file until a later save succeeds.
void MeetingSyncEngine::saveLedger() {
    try {
        ledger_.save(ledgerURL_);
    } catch (const std::exception& error) {
        Log::file(std::string("sync: could not save the ledger: ") + error.what());
    }
}

}  // namespace LorvanCore
