#include "LorvanCore/Recordings/MeetingRecovery.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "LorvanCore/Database/MeetingDatabase.h"
#include "LorvanCore/Recordings/RecordingSession.h"
#include "LorvanCore/Services/Log.h"

namespace LorvanCore {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds scanWait{10};

// Seconds times 1000, toward zero; 0 for nothing or a number that does not fit.
std::int64_t milliseconds(std::optional<double> seconds) {
    if (!seconds) return 0;
    const double ms = std::trunc(*seconds * 1000.0);
    if (!std::isfinite(ms) || ms >= 9.2233720368547758e18 || ms < -9.2233720368547758e18) return 0;
    return static_cast<std::int64_t>(ms);
}

std::optional<double> measure(const MeetingRecovery::AudioLength& audioLength, const fs::path& track) {
    if (!audioLength) return std::nullopt;
    try {
        return audioLength(track);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// What the folder's session file says about the meeting, with its main track measured.
MeetingRecovery::Interrupted describe(const fs::path& entry, const MeetingRecovery::AudioLength& audioLength) {
    std::optional<RecordingSession> session;
    try {
        session = RecordingSession::load(entry);
    } catch (const std::exception& e) {
        Log::meet().notice("Interrupted meeting " + entry.filename().string() +
                           " is offered with the default title and mode; its session file did not read: " + e.what());
    }
    MeetingRecovery::Interrupted found;
    found.directory = entry;
    found.mode = session ? session->resolvedMode() : MeetingMode::online;
    found.title = session ? session->title : MeetingRecovery::recoveredTitle;
    found.startedAt = session ? session->startedAt : MeetingRecovery::distantPast();
    const auto mainTrack = entry / (found.mode == MeetingMode::inPerson ? "local.wav" : "remote.wav");
    found.availableMs = milliseconds(measure(audioLength, mainTrack));
    return found;
}

// A meeting whose database is damaged is still offered while a saved track is there.
std::optional<MeetingRecovery::Interrupted> damaged(const fs::path& entry, const SQLiteDatabase::DBError& error,
                                                    const MeetingRecovery::AudioLength& audioLength) {
    std::error_code ec;
    if (!error.isDamage() || !(fs::exists(entry / "local.wav", ec) || fs::exists(entry / "remote.wav", ec)))
        return std::nullopt;
    Log::meet().error("The meeting database of " + entry.filename().string() + " is damaged (" + error.message() +
                      "); its saved audio is offered instead");
    auto found = describe(entry, audioLength);
    found.damaged = true;
    return found;
}

std::optional<MeetingRecovery::Interrupted> visit(const fs::path& entry,
                                                  const MeetingRecovery::AudioLength& audioLength) {
    std::error_code ec;
    if (!fs::exists(entry / MeetingDatabase::fileName, ec)) return std::nullopt;
    std::optional<MeetingDatabase> database;
    std::optional<MeetingStatus> status;
    try {
        database.emplace(entry, entry.filename().string());
        // The scan runs at launch, before anything is shown: a meeting another process holds (a
        // backup, the command line) is offered without waiting for it, and marked by the next scan.
        database->db().setBusyTimeout(scanWait);
        status = database->status();
    } catch (const SQLiteDatabase::DBError& error) {
        return damaged(entry, error, audioLength);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (status != MeetingStatus::recording && status != MeetingStatus::processing) return std::nullopt;
    try {
        database->setStatus(MeetingStatus::interrupted, std::nullopt);
    } catch (const std::exception&) {
        // The meeting is still offered; the next scan finds it again.
    }
    auto found = describe(entry, audioLength);
    try {
        found.pendingSegments = static_cast<std::int64_t>(database->unfinishedJobs().size());
    } catch (const std::exception&) {
        found.pendingSegments = 0;
    }
    return found;
}

// A track whose header says nothing was written: it measures zero, or, unreadable, it is no longer
// than a WAV header (a start stopped before the header was complete).
bool holdsNoAudio(const fs::path& track, const MeetingRecovery::AudioLength& audioLength) {
    std::error_code ec;
    if (const auto seconds = measure(audioLength, track)) return *seconds <= 0;
    const auto size = fs::file_size(track, ec);
    return !ec && size <= 44;
}

}  // namespace

bool MeetingRecovery::isEmptyStart(const fs::path& folder, const AudioLength& audioLength) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec) || !fs::exists(folder / RecordingSession::fileName, ec)) return false;
    fs::directory_iterator entries(folder, ec);
    if (ec) return false;
    const std::string database = MeetingDatabase::fileName;
    for (; entries != fs::directory_iterator(); entries.increment(ec)) {
        if (ec) return false;
        const auto name = entries->path().filename().string();
        if (name == RecordingSession::fileName) continue;
        // The database and what SQLite keeps beside it (-wal, -shm, -journal).
        if (name.starts_with(database)) continue;
        if (entries->path().extension() == ".wav" && entries->is_regular_file(ec) &&
            holdsNoAudio(entries->path(), audioLength))
            continue;
        return false;
    }
    return !ec;
}

std::vector<fs::path> MeetingRecovery::emptyStarts(const fs::path& recordingsDirectory,
                                                   const AudioLength& audioLength) {
    std::vector<fs::path> found;
    std::error_code ec;
    fs::directory_iterator entries(recordingsDirectory, ec);
    if (ec) return found;
    for (; entries != fs::directory_iterator(); entries.increment(ec)) {
        if (ec) break;
        if (isEmptyStart(entries->path(), audioLength)) found.push_back(entries->path());
    }
    return found;
}

std::vector<MeetingRecovery::Interrupted> MeetingRecovery::scan(const fs::path& recordingsDirectory,
                                                                const AudioLength& audioLength) {
    std::vector<Interrupted> found;
    std::error_code ec;
    fs::directory_iterator entries(recordingsDirectory, ec);
    if (ec) return found;
    for (; entries != fs::directory_iterator(); entries.increment(ec)) {
        if (ec) break;
        if (auto meeting = visit(entries->path(), audioLength)) found.push_back(std::move(*meeting));
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Interrupted& a, const Interrupted& b) { return a.startedAt > b.startedAt; });
    return found;
}

}  // namespace LorvanCore
