#pragma once
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "LorvanCore/Meetings/MeetingMode.h"

namespace LorvanCore {

// What a recording folder's `session.json` says: the title, the start, where each track begins on
// the meeting's timeline and whether it was a call. One compact JSON object; the start is a number
// of seconds since 2001-01-01 00:00 UTC, as the files this system has always written.
struct RecordingSession {
    using Date = std::chrono::system_clock::time_point;

    static constexpr const char* fileName = "session.json";

    std::string title;
    Date startedAt;
    // Seconds from the meeting's start to the first sample of `remote.wav` / `local.wav`.
    double remoteOffset = 0;
    double localOffset = 0;
    // Absent in files written before the mode was recorded.
    std::optional<MeetingMode> mode;

    MeetingMode resolvedMode() const { return mode.value_or(MeetingMode::online); }

    // Reads `<folder>/session.json`. Throws the platform's error when the file cannot be read and
    // std::invalid_argument (or nlohmann's parse error) when it does not decode.
    static RecordingSession load(const std::filesystem::path& folder);
    // Replaces `<folder>/session.json` atomically; the folder must exist (it is not created). Throws
    // std::invalid_argument for a number JSON cannot hold and the platform's error when the write
    // fails; the previous file then stays as it was.
    void save(const std::filesystem::path& folder) const;

    bool operator==(const RecordingSession&) const = default;
};

// Seconds since 2001-01-01 00:00:00 UTC, the reference date of the session file.
double secondsSinceReferenceDate(RecordingSession::Date date);
// Throws std::invalid_argument for a value no time point can hold (not finite, or out of range).
RecordingSession::Date dateFromReferenceSeconds(double seconds);

void to_json(nlohmann::json& j, const RecordingSession& session);
void from_json(const nlohmann::json& j, RecordingSession& session);

}  // namespace LorvanCore
