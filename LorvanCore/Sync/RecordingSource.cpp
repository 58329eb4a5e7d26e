/*
 * Picks the source of a track by trying the recording's own file, then the cached copy, then the
 * names known to be uploaded, so the bucket is named only when no file is found on disk.
 */
#include "LorvanCore/Sync/RecordingSource.h"

#include "LorvanCore/Sync/MeetingSyncLayout.h"

namespace LorvanCore {

RecordingSource RecordingSource::resolve(std::string_view track,
                                         const std::optional<std::filesystem::path>& recordingDirectory,
                                         const std::filesystem::path& cacheDirectory,
                                         const std::set<std::string>& uploaded) {
    std::error_code error;
    if (recordingDirectory) {
        const auto wav = *recordingDirectory / (std::string(track) + ".wav");
        // With the error_code overload a failed lookup does not throw; it counts as no file and
        // the search goes on.
        if (std::filesystem::exists(wav, error)) return {Kind::local, wav, {}};
    }
    const auto cached = cacheDirectory / (std::string(track) + ".m4a");
    if (std::filesystem::exists(cached, error)) return {Kind::cached, cached, {}};
    if (uploaded.contains(MeetingSyncLayout::audioName(track))) return {Kind::remote, cached, std::string(track)};
    return {};
}

std::optional<std::filesystem::path> RecordingSource::playableURL() const {
    // A remote source has a url too, but that is only where the fetched file will go.
    if (kind == Kind::local || kind == Kind::cached) return url;
    return std::nullopt;
}

}  // namespace LorvanCore
