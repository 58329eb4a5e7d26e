#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <filesystem>
#include <utility>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "LorvanCore/Settings/TranscriptionLanguage.h"
#include "LorvanCore/Meetings/AudioSegmentRecord.h"
#include "LorvanCore/Meetings/MeetingMode.h"
#include "LorvanCore/Meetings/TurnRecord.h"
#include "LorvanCore/Transcript/MeetingTranscript.h"
#include "platform/foundation/LocalizedError.h"

namespace LorvanCore {
class AppSettings;
class MeetingDatabase;
}

namespace LorvanApp {

// Failures of the command line's audio reader that are not the file's own.
class AudioLoadError : public platform::LocalizedError {
public:
    enum class Kind { cannotOpen = 0, converter = 1, outputBuffer = 2 };
    AudioLoadError(Kind kind, const std::string& description) : LocalizedError(description), kind_(kind) {}
    Kind kind() const { return kind_; }
    int code() const { return static_cast<int>(kind_); }

private:
    Kind kind_;
};

// Helpers the command-line jobs share; each job lives in Jobs/.
namespace CLI {

// Every sample of any audio file we can read, as 16 kHz mono float. The file is read, mixed and
// converted block by block: only the 16 kHz result is held, however long the file.
std::vector<float> loadWAV(const std::string& path);

// A stored meeting's transcript record (the JSON the transcripts folder holds). Throws a
// LocalizedError naming the file when it cannot be read or is no transcript.
LorvanCore::MeetingTranscript readTranscript(const std::string& path);

// Every transcript record of `folder`, newest first, with its id; unreadable files are left out and
// nothing in the folder is written.
std::vector<std::pair<std::string, LorvanCore::MeetingTranscript>> storedMeetings(const std::filesystem::path& folder);

// The meeting database a recording folder already holds, opened under the folder's name as its
// meeting id. Throws a LocalizedError when the folder has none: opening would make folder and file.
std::shared_ptr<LorvanCore::MeetingDatabase> existingMeetingDatabase(const std::filesystem::path& folder,
                                                                     const std::string& meetingID);

// The folder's recorded mode: online when its session file does not load or names none.
LorvanCore::MeetingMode recordedMode(const std::filesystem::path& folder);

// An operand as a whole number of 32 bits or as a finite real number, when all of it converts.
std::optional<std::int32_t> wholeNumber(std::string_view text);
std::optional<double> realNumber(std::string_view text);

// The length operand of a recording, watch or stream job at `index`: `fallback` when it is absent or does
// not convert; none when it converts to a length that truncates to less than one second, is infinite or is
// not a number, which the job refuses as a usage error before it records anything.
std::optional<double> recordingLength(const std::vector<std::string>& arguments, std::size_t index, double fallback);

// The live-file replay's pace: `samples` fed in chunks of 1600 (0.1 s), chunk n when `waitUntil` has
// reached `start` + n × 100 ms (the first at once), `report` called before every chunk but the first. The
// deadlines count from the start, so time spent reporting and feeding never pushes the rest later.
void replay(std::span<const float> samples, std::chrono::steady_clock::time_point start,
            const std::function<void(std::chrono::steady_clock::time_point)>& waitUntil,
            const std::function<void()>& report, const std::function<void(std::span<const float>)>& feed);

// The replay's line for a turn when it is first seen, `seconds` after the start: its span and its raw
// text whole.
std::string writtenTurnLine(double seconds, const LorvanCore::TurnRecord& turn);

// The replay's line for a turn in its final list: start, raw speaker id, state and the first 90
// characters of its tidied text, or of its raw text when it has none.
std::string settledTurnLine(const LorvanCore::TurnRecord& turn);

// A recording cut into segments by the meeting detector (fed in one piece, the open segment flushed),
// and the detector's threshold after the run.
struct DetectedSegments {
    std::vector<LorvanCore::AudioSegmentRecord> segments;
    float threshold = 0;
};
DetectedSegments detectSegments(std::span<const float> samples, LorvanCore::AudioTrack track);

// A segment's samples, cut at the recording's end (empty when it starts there or later).
std::span<const float> segmentSamples(std::span<const float> samples, const LorvanCore::AudioSegmentRecord& segment);

// The meeting model file as the settings name it in the models folder; throws a LocalizedError for a
// name that is no plain file name there.
std::filesystem::path meetingModel(const LorvanCore::AppSettings& settings, const std::filesystem::path& modelsFolder);

// The meeting's spoken language, the configured one standing for both the reported one and the setting.
LorvanCore::TranscriptionLanguage languageOf(const LorvanCore::MeetingTranscript& transcript,
                                             const LorvanCore::AppSettings& settings);

// One argument of `format`: a whole number, a real number or a text.
using FormatArgument = std::variant<std::int64_t, int, double, std::string_view>;

// printf-style formatting for the jobs' lines: %d, %f (flags '-', '0', '+', ' ', a width and a
// precision), %@ and %s for texts, %% for the sign itself. Never localised ("." before the fraction,
// no grouping), and a text is padded and cut by characters, not bytes, so "Jürgen" in "%-22@" takes
// 22 columns (user-perceived characters, so a letter with a combining accent counts once). A conversion without its argument, or of another kind, prints as written.
std::string format(std::string_view pattern, std::initializer_list<FormatArgument> arguments);

// Text from outside as it may reach a terminal: control characters (those of C0 but line feed and
// tab, DEL and those of C1) are shown in caret or U+ notation instead of sent, so an escape sequence
// in a window title or a model reply cannot rewrite the terminal. Bytes that are no UTF-8 stay as
// they are. `terminal` false (a pipe or a file) gives the text unchanged.
std::string shown(std::string_view text, bool terminal);

// A file system failure as the user reads it: a sentence of ours naming the path and, where the code
// says it plainly, why (a file where a folder is needed, no permission, a full or read-only disk).
// The library's own text goes to the log.
std::string fileFailure(const std::string& doing, const std::filesystem::path& path, std::error_code code);
// Makes the folder and any missing parents; a failure throws a LocalizedError of fileFailure's sentence.
void makeFolder(const std::filesystem::path& folder);
// What a job prints for a failure: fileFailure's sentence for a file system error, else its text.
std::string failureText(const std::exception& failure);

}  // namespace CLI
}  // namespace LorvanApp
