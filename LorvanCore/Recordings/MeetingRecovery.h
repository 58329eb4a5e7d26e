#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "LorvanCore/Meetings/MeetingMode.h"

namespace LorvanCore {

// The launch scan for meetings a crash or a quit interrupted while they were recording or being
// finished.
struct MeetingRecovery {
    MeetingRecovery() = delete;

    using Date = std::chrono::system_clock::time_point;

    // One interrupted meeting; its identity is the folder's name, the meeting's id.
    struct Interrupted {
        std::filesystem::path directory;
        std::string title;
        // The session's start, or `distantPast` without a session.
        Date startedAt;
        // Audio in the main track: `remote.wav` for a call, `local.wav` in person.
        std::int64_t availableMs = 0;
        // Jobs still pending, running or waiting for a retry.
        std::int64_t pendingSegments = 0;
        MeetingMode mode = MeetingMode::online;
        // Its database is damaged: only the saved tracks are left to make a transcript from.
        bool damaged = false;

        std::string id() const { return directory.filename().string(); }
        bool operator==(const Interrupted&) const = default;
    };

    // Seconds of audio in a track file, or nothing when it cannot be measured.
    using AudioLength = std::function<std::optional<double>(const std::filesystem::path&)>;

    static constexpr const char* recoveredTitle = "Recovered meeting";
    // Where a damaged database is moved once its meeting's tracks made a transcript, so that the
    // next scan does not offer it again; nothing is deleted.
    static constexpr const char* damagedFileName = "meeting.damaged.db";
    // 0001-01-01 00:00:00 UTC; the clock cannot hold it, so the earliest time it can stands in,
    // which sorts the same way.
    static Date distantPast() { return Date::min(); }

    // Marks every meeting of the folder still `recording` or `processing` as interrupted (keeping
    // a stored end time) and describes it; newest start first, ties in listing order. A meeting
    // whose database is damaged but whose folder holds a saved track is described as `damaged` (and
    // logged), so its audio is still offered. Never fails: a folder that cannot be listed gives none,
    // any other meeting whose database cannot be opened, migrated or read is passed over.
    static std::vector<Interrupted> scan(const std::filesystem::path& recordingsDirectory,
                                         const AudioLength& audioLength);

    // The folders a start left behind without recording anything: they hold only the session file, the
    // meeting database (with its journal files) and tracks of no audio at all. A folder with any other
    // file, or a track that measures above zero (or, unreadable, is longer than a WAV header), is not
    // among them. A folder that cannot be listed gives none.
    static std::vector<std::filesystem::path> emptyStarts(const std::filesystem::path& recordingsDirectory,
                                                          const AudioLength& audioLength);
    // Whether one folder is such a start.
    static bool isEmptyStart(const std::filesystem::path& folder, const AudioLength& audioLength);
};

}  // namespace LorvanCore
