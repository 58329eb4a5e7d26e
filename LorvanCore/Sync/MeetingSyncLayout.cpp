/*
 * Builds the names a meeting has in the bucket and the fingerprint that shows whether a WAV has
 * changed. folder and audioName join their argument in unchecked, so an id has to pass
 * isPathComponent before it is used in a path.
 */
#include "LorvanCore/Sync/MeetingSyncLayout.h"

#include <sys/stat.h>

#include "LorvanCore/Dictation/DictationRecord.h"
#include "LorvanCore/Transcript/MeetingTranscript.h"

namespace LorvanCore::MeetingSyncLayout {

std::string folder(std::string_view meetingID) {
    return "meetings/" + std::string(meetingID) + "/";
}

std::string audioName(std::string_view track) {
    return "audio/" + std::string(track) + ".m4a";
}

std::string meetingID(const MeetingTranscript& transcript) {
    // An empty id counts as none. The fallback is built from the start time alone, cut to whole
    // seconds.
    if (transcript.id && !transcript.id->empty()) return *transcript.id;
    std::string stamp = formatInternetDate(std::chrono::floor<std::chrono::seconds>(transcript.startedAt));
    for (char& c : stamp)
        if (c == ':') c = '-';
    return "legacy-" + stamp;
}

std::optional<std::string> recordingFingerprint(const std::filesystem::path& url) {
    struct stat info {};
    if (::stat(url.c_str(), &info) != 0) return std::nullopt;
    // Seconds times 1000 truncated toward zero: before 1970 the fraction rounds up toward zero.
    const long long seconds = info.st_mtim.tv_sec;
    const long long nanoseconds = info.st_mtim.tv_nsec;
    // 2048 bytes modified 1.5 s after 1970 give "wav:2048:1500". Half a millisecond before 1970 is
    // stored as -1 s plus 999500000 ns, a total of -500000, which truncates to 0.
    const long long total = seconds * 1000000000LL + nanoseconds;
    const long long milliseconds = total / 1000000LL;  // C++ division truncates toward zero
    return "wav:" + std::to_string(static_cast<long long>(info.st_size)) + ":" + std::to_string(milliseconds);
}

bool isPathComponent(std::string_view meetingID) {
    return !meetingID.empty() && meetingID != "." && meetingID != ".." &&
           meetingID.find('/') == std::string_view::npos && meetingID.find('\0') == std::string_view::npos;
}

}  // namespace LorvanCore::MeetingSyncLayout
