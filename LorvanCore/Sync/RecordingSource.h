#pragma once
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace LorvanCore {

// Where one track of a meeting can be played from: its own WAV, a copy fetched earlier, the bucket
// (to be fetched into `cache`), or nowhere.
struct RecordingSource {
    enum class Kind { local, cached, remote, missing };
    Kind kind = Kind::missing;
    std::filesystem::path url;  // the file for local and cached, the cache file for remote
    std::string track;          // remote only

    static RecordingSource resolve(std::string_view track, const std::optional<std::filesystem::path>& recordingDirectory,
                                   const std::filesystem::path& cacheDirectory, const std::set<std::string>& uploaded);
    std::optional<std::filesystem::path> playableURL() const;
    bool isAvailable() const { return kind != Kind::missing; }
    bool operator==(const RecordingSource&) const = default;
};

}  // namespace LorvanCore
