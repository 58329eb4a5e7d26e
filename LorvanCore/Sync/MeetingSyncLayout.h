#pragma once
#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace LorvanCore {

struct MeetingTranscript;

// One local file that belongs in a meeting's bucket folder.
struct SyncItem {
    struct File {
        std::string contentType;
        bool operator==(const File&) const = default;
    };
    // A WAV track: compressed to AAC before it goes up, and pruned locally by the retention rule.
    struct Recording {
        bool operator==(const Recording&) const = default;
    };
    using Kind = std::variant<File, Recording>;

    std::string name;  // within the meeting's folder: "transcript.md", "audio/local.m4a"
    std::filesystem::path url;
    std::string source;  // what the local file is now (its fingerprint)
    Kind kind;
    bool operator==(const SyncItem&) const = default;

    bool isRecording() const { return std::holds_alternative<Recording>(kind); }
};

// One finished meeting with the files it has on this computer.
struct SyncMeeting {
    std::string id;
    std::chrono::system_clock::time_point startedAt;
    std::vector<SyncItem> items;
    std::optional<std::filesystem::path> recordingDirectory;
};

// How a meeting looks in the bucket: "<prefix>meetings/<id>/" with its transcript, Markdown twin,
// session file and "audio/<track>.m4a" per recorded track.
namespace MeetingSyncLayout {

inline constexpr std::array<std::string_view, 3> recordings{"remote", "local-transcription", "local"};

std::string folder(std::string_view meetingID);
std::string audioName(std::string_view track);
// The transcript's id, or "legacy-<start in UTC, ':' as '-'>" for one without.
std::string meetingID(const MeetingTranscript& transcript);
// "wav:<size>:<modification time in ms since 1970>", none when the file's attributes cannot be read.
std::optional<std::string> recordingFingerprint(const std::filesystem::path& url);
// An id may name a folder only when it is one plain path component: not empty, not "." or "..", and
// without "/" or NUL. Anything else would reach outside the folders it is meant to name.
bool isPathComponent(std::string_view meetingID);

}  // namespace MeetingSyncLayout

}  // namespace LorvanCore
