/*
 * Supports the command-line jobs: it loads audio, transcripts and stored meetings, parses numeric
 * operands, and turns results and failures into text for the user. Loaders report trouble by
 * throwing errors worded for the user, while the number parsers return an empty optional or a
 * fallback and leave the wording to the caller. The format function fills a small printf-like
 * pattern from typed arguments, with padding measured in characters rather than bytes. Sample
 * positions assume 16 kHz audio, so 16 samples make a millisecond both in replay and in
 * segmentSamples.
 */
#include "LorvanApp/CommandLine/CLI.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>

#include "DuzudAdeve/Audio/AudioConverter.h"
#include "LorvanCore/Database/MeetingDatabase.h"
#include "LorvanCore/Dictation/SpokenLanguage.h"
#include "LorvanCore/Meetings/MeetingConfiguration.h"
#include "LorvanCore/Models/ModelFileName.h"
#include "audio/Voice/VoiceActivityDetector.h"
#include "LorvanCore/Recordings/RecordingSession.h"
#include "LorvanCore/Services/Log.h"
#include "LorvanCore/Prompts/PromptText.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "LorvanCore/Transcript/TranscriptExporter.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/audio/AudioFileInput.h"
#include "platform/foundation/PlatformError.h"

namespace LorvanApp::CLI {

namespace {

AudioLoadError converterError() {
    return {AudioLoadError::Kind::converter, "Could not build audio converter."};
}

AudioLoadError outputBufferError() {
    return {AudioLoadError::Kind::outputBuffer, "Could not allocate output buffer."};
}

// The plain reason a file could not be read, without the platform's domain and code.
std::string reasonOf(const std::exception& e) {
    // Final full stops are dropped because loadWAV puts the reason inside a sentence and adds its
    // own.
    std::string reason = e.what();
    if (const auto* platformError = dynamic_cast<const platform::PlatformError*>(&e)) reason = platformError->reason();
    while (!reason.empty() && reason.back() == '.') reason.pop_back();
    return reason;
}

}  // namespace

// Opening and converting have separate try blocks, so a file that cannot be opened is reported by
// name with its reason, while conversion failures become one of two fixed messages or pass
// through.
std::vector<float> loadWAV(const std::string& path) {
    std::unique_ptr<platform::AudioFileInput> file;
    try {
        file = platform::AudioFileInput::open(path);
    } catch (const std::exception& e) {
        throw AudioLoadError(AudioLoadError::Kind::cannotOpen,
                             "The file \u201c" + std::filesystem::path(path).filename().string() +
                                 "\u201d couldn\u2019t be opened: " + reasonOf(e) + ".");
    }
    try {
        // A read error after the first block keeps the audio read so far.
        return DuzudAdeve::AudioConverter().resampleAudioFile(*file);
    } catch (const std::bad_alloc&) {
        throw outputBufferError();
    } catch (const DuzudAdeve::AudioConverterError& e) {
        using Kind = DuzudAdeve::AudioConverterError::Kind;
        // Both kinds mean that conversion could not be set up, and the caller sees them as one
        // error.
        if (e.kind() == Kind::failedToCreateConverter || e.kind() == Kind::failedToCreateSourceFormat)
            throw converterError();
        if (e.kind() == Kind::failedToCreateBuffer) throw outputBufferError();
        // A bare throw passes the remaining kinds on with their original type and message.
        throw;
    }
}

LorvanCore::MeetingTranscript readTranscript(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    const auto bytes = platform::readFileContents(path);
    if (!bytes) {
        std::error_code ec;
        // The existence check runs only after the read has failed, to pick the wording. The
        // error-code overload keeps a failing check from throwing in place of this message.
        const std::string reason = std::filesystem::exists(path, ec) ? "it could not be read" : "there is no such file";
        throw platform::LocalizedError("The file \u201c" + name + "\u201d couldn\u2019t be opened because " + reason + ".");
    }
    try {
        // Decoding errors are wrapped so that the message names the file as well as what was wrong
        // in it.
        return LorvanCore::TranscriptExporter::decode(*bytes);
    } catch (const std::exception& e) {
        throw platform::LocalizedError("The file \u201c" + name + "\u201d is not a meeting transcript: " + e.what());
    }
}

// Returns the meetings newest first, each with the identifier to show for it. A missing folder
// gives an empty list, and an error partway through the listing ends it but keeps what was found.
// A .json file that cannot be read or decoded is skipped, so one bad file does not hide the
// others.
std::vector<std::pair<std::string, LorvanCore::MeetingTranscript>> storedMeetings(const std::filesystem::path& folder) {
    std::vector<std::pair<std::string, LorvanCore::MeetingTranscript>> found;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() != ".json") continue;
        try {
            auto transcript = readTranscript(it->path().string());
            // The identifier is taken before the transcript is moved into the list; a transcript
            // without one goes by its start time.
            std::string id = transcript.id ? *transcript.id : LorvanCore::transcriptDateText(transcript.startedAt);
            found.emplace_back(std::move(id), std::move(transcript));
        } catch (const std::exception&) {
        }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.second.startedAt > b.second.startedAt; });
    return found;
}

std::shared_ptr<LorvanCore::MeetingDatabase> existingMeetingDatabase(const std::filesystem::path& folder,
                                                                     const std::string& meetingID) {
    const auto file = folder / LorvanCore::MeetingDatabase::fileName;
    std::error_code error;
    // A failed status check also counts as no database, and the error is thrown before a
    // MeetingDatabase is constructed.
    if (!std::filesystem::is_regular_file(file, error))
        throw platform::LocalizedError("There is no meeting database at " + file.string() + ".");
    return std::make_shared<LorvanCore::MeetingDatabase>(folder, meetingID);
}

// A folder whose session cannot be loaded counts as an online meeting, so callers always get a
// mode.
LorvanCore::MeetingMode recordedMode(const std::filesystem::path& folder) {
    try {
        return LorvanCore::RecordingSession::load(folder).resolvedMode();
    } catch (const std::exception&) {
        return LorvanCore::MeetingMode::online;
    }
}

// The whole text must be one number that fits 32 bits. "-5" is accepted, while "", "+5", " 5",
// "5x" and "3000000000" give nothing.
std::optional<std::int32_t> wholeNumber(std::string_view text) {
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> realNumber(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reads "inf" and "nan" as valid numbers, hence the separate test for a finite
    // value.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Tells text that is no number from a number that cannot be a length. A missing argument or "abc"
// gives the fallback, "2.5" gives 2.5, and "0.5", "-3" or "nan" gives an empty result for the
// caller to refuse. The fallback itself is returned unchecked.
std::optional<double> recordingLength(const std::vector<std::string>& arguments, std::size_t index, double fallback) {
    if (index >= arguments.size()) return fallback;
    const std::string_view text = arguments[index];
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || end != text.data() + text.size() || error == std::errc::invalid_argument) return fallback;
    // Out of range is a magnitude beyond a double (or too small for one): infinite, or under a second.
    if (error != std::errc() || !std::isfinite(value) || value < 1) return std::nullopt;
    return value;
}

// Feeds the samples at the pace they were recorded, in blocks of 100 ms. With 4000 samples, blocks
// of 1600, 1600 and 800 are due at 0, 100 and 200 ms. The report runs before each block except the
// first, and not after the last one, so a caller wanting the final state has to ask for it itself.
void replay(std::span<const float> samples, std::chrono::steady_clock::time_point start,
            const std::function<void(std::chrono::steady_clock::time_point)>& waitUntil,
            const std::function<void()>& report, const std::function<void(std::span<const float>)>& feed) {
    constexpr std::size_t chunk = 1600;
    for (std::size_t n = 0, at = 0; at < samples.size(); ++n, at += chunk) {
        if (n > 0) {
            // Each deadline counts from the start, not from the previous block, so time spent in
            // feed or report does not add up to a drift.
            waitUntil(start + std::chrono::milliseconds(100) * n);
            report();
        }
        feed(samples.subspan(at, std::min(chunk, samples.size() - at)));
    }
}

std::string writtenTurnLine(double seconds, const LorvanCore::TurnRecord& turn) {
    using LorvanCore::TranscriptExporter;
    // Kept in locals because the arguments to format are views, which need the strings alive until
    // it returns.
    const auto start = TranscriptExporter::timestamp(turn.startMs / 1000.0);
    const auto end = TranscriptExporter::timestamp(turn.endMs / 1000.0);
    return format("%5.1fs  \u25cb [%@-%@] %@",
                  {seconds, std::string_view(start), std::string_view(end), std::string_view(turn.rawText)});
}

// The text is cut to 90 characters to keep a turn to a short line.
std::string settledTurnLine(const LorvanCore::TurnRecord& turn) {
    return "  " + LorvanCore::TranscriptExporter::timestamp(turn.startMs / 1000.0) + "  " + turn.speakerID + "  " +
           std::string(LorvanCore::rawValue(turn.state)) + "  " +
           LorvanCore::PromptText::graphemePrefix(turn.displayText(), 90);
}

DetectedSegments detectSegments(std::span<const float> samples, LorvanCore::AudioTrack track) {
    LorvanAudio::VoiceActivityDetector detector(LorvanCore::MeetingConfiguration::defaultConfiguration(), 16000, 3.0f,
                                                0.0008f, 600);
    DetectedSegments found;
    found.segments = detector.append(samples, track);
    // Speech that runs to the end of the samples is still open after append; without the flush its
    // segment would be missing.
    if (auto last = detector.flush(track)) found.segments.push_back(std::move(*last));
    // Read after all the audio has gone through, so it is the value the detector ended with.
    found.threshold = detector.threshold();
    return found;
}

std::span<const float> segmentSamples(std::span<const float> samples, const LorvanCore::AudioSegmentRecord& segment) {
    const auto at = [&](std::int64_t ms) {
        // Converts milliseconds to a sample index, held within the samples. A segment from 500 to
        // 1500 ms covers samples 8000 up to, but not including, 24000.
        return ms <= 0 ? std::size_t{0} : std::min(samples.size(), static_cast<std::size_t>(ms) * 16);
    };
    const std::size_t from = at(segment.startMs), to = at(segment.endMs);
    // A reversed segment, or one starting past the end, gives an empty span. The result is a view,
    // so the caller's samples must outlive it.
    return from < to ? samples.subspan(from, to - from) : std::span<const float>{};
}

std::filesystem::path meetingModel(const LorvanCore::AppSettings& settings, const std::filesystem::path& modelsFolder) {
    const std::string name = settings.effectiveMeetingModelFile();
    // The check must come before the join: an absolute name would replace the models folder in the
    // path, and one with ".." could lead out of it.
    if (!LorvanCore::isSafeModelFileName(name))
        throw platform::LocalizedError("The meeting model \u201c" + name +
                                       "\u201d is not a file name in the models folder.");
    return modelsFolder / name;
}

LorvanCore::TranscriptionLanguage languageOf(const LorvanCore::MeetingTranscript& transcript,
                                             const LorvanCore::AppSettings& settings) {
    std::vector<LorvanCore::TranscriptSegment> segments;
    segments.reserve(transcript.segments.size());
    for (const auto& s : transcript.segments) segments.push_back({s.start, s.end, s.text});
    return LorvanCore::SpokenLanguage::ofMeeting(segments, settings.language(), settings.language());
}

namespace {

using LorvanCore::PromptText::characterCount;

// One parsed % conversion. Precision is optional because "%f" means six decimals while "%.f" means
// none.
struct Conversion {
    bool left = false, zero = false, plus = false, space = false;
    std::size_t width = 0;
    std::optional<int> precision;
};

// The width is a minimum, so longer text is never cut. Left alignment wins over zero fill, and
// zeros are used for numbers only.
std::string padded(std::string body, const Conversion& c, bool numeric) {
    const std::size_t length = characterCount(body);
    if (length >= c.width) return body;
    const std::size_t fill = c.width - length;
    if (c.left) return body + std::string(fill, ' ');
    if (c.zero && numeric) {
        // Zeros go after the sign, and never into "inf" or "nan".
        const bool signed_ = !body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' ');
        // With width 4, "-5" becomes "-005", whereas "inf" falls through to spaces.
        if (body.find_first_of("in") == std::string::npos)
            return body.insert(signed_ ? 1 : 0, std::string(fill, '0'));
    }
    return std::string(fill, ' ') + body;
}

// A negative number already carries its sign; for the others a plus wins over a space when both
// flags are given.
std::string signedNumber(std::string digits, const Conversion& c) {
    if (!digits.empty() && digits[0] != '-') {
        if (c.plus) return "+" + digits;
        if (c.space) return " " + digits;
    }
    return digits;
}

std::string fixed(double value, int precision) {
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    // The largest double has 309 digits before the point, so with sign and point there is room for
    // 89 decimals. A result that does not fit comes out as "?".
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    if (result.ec != std::errc{}) return "?";
    return {buffer, result.ptr};
}

}  // namespace

// Arguments are used up from left to right, and only by a conversion that suits their type. A
// conversion that does not fit, or that finds no argument left, is copied as written. So "%d %@"
// with the single text "a" gives "%d a": the text is still waiting when "%@" is reached.
std::string format(std::string_view pattern, std::initializer_list<FormatArgument> arguments) {
    std::string text;
    auto next = arguments.begin();
    std::size_t i = 0;
    while (i < pattern.size()) {
        const char ch = pattern[i];
        if (ch != '%') {
            text += ch;
            ++i;
            continue;
        }
        // The start is remembered so that the conversion can be copied back whole if it cannot be
        // filled.
        const std::size_t start = i++;
        if (i < pattern.size() && pattern[i] == '%') {
            text += '%';
            ++i;
            continue;
        }
        // Flags are read before the width, so in "%05.1f" the 0 asks for zero fill and the 5 is
        // the width: 3.14159 comes out as "003.1".
        Conversion c;
        for (; i < pattern.size(); ++i) {
            const char flag = pattern[i];
            if (flag == '-') c.left = true;
            else if (flag == '0') c.zero = true;
            else if (flag == '+') c.plus = true;
            else if (flag == ' ') c.space = true;
            else break;
        }
        while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9') c.width = c.width * 10 + (pattern[i++] - '0');
        if (i < pattern.size() && pattern[i] == '.') {
            int precision = 0;
            for (++i; i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9'; ++i)
                precision = precision * 10 + (pattern[i] - '0');
            c.precision = precision;
        }
        // A length modifier means nothing here: every number arrives whole.
        while (i < pattern.size() && (pattern[i] == 'l' || pattern[i] == 'h' || pattern[i] == 'z')) ++i;
        // The pattern ended inside a conversion, so its text is kept as it stands.
        if (i >= pattern.size()) {
            text += pattern.substr(start);
            break;
        }
        const char kind = pattern[i++];
        const std::string_view written = pattern.substr(start, i - start);
        if (next == arguments.end()) {
            text += written;
            continue;
        }
        const FormatArgument& argument = *next;
        const auto* whole = std::get_if<std::int64_t>(&argument);
        const auto* small = std::get_if<int>(&argument);
        const auto* real = std::get_if<double>(&argument);
        const auto* words = std::get_if<std::string_view>(&argument);
        if ((kind == 'd' || kind == 'i') && (whole || small)) {
            text += padded(signedNumber(std::to_string(whole ? *whole : *small), c), c, true);
        } else if (kind == 'f' && (real || whole || small)) {
            const double value = real ? *real : whole ? static_cast<double>(*whole) : *small;
            text += padded(signedNumber(fixed(value, c.precision.value_or(6)), c), c, true);
        } else if ((kind == '@' || kind == 's') && words) {
            // For text, precision is a limit in characters, applied before padding.
            text += padded(c.precision ? LorvanCore::PromptText::graphemePrefix(*words, *c.precision) : std::string(*words), c,
                           false);
        } else {
            text += written;
            continue;
        }
        ++next;
    }
    return text;
}

std::string fileFailure(const std::string& doing, const std::filesystem::path& path, std::error_code code) {
    std::string why;
    // Comparing with std::errc matches by meaning, so system error codes are recognised too. A
    // code that none of the branches knows leaves the reason empty, and the sentence ends after
    // the path.
    if (code == std::errc::not_a_directory || code == std::errc::file_exists)
        why = ": a file stands where a folder is needed";
    else if (code == std::errc::is_a_directory) why = ": it is a folder";
    else if (code == std::errc::no_such_file_or_directory) why = ": it does not exist";
    else if (code == std::errc::permission_denied || code == std::errc::operation_not_permitted)
        why = ": permission denied";
    else if (code == std::errc::read_only_file_system) why = ": the disk is read-only";
    else if (code == std::errc::no_space_on_device) why = ": the disk is full";
    return "Could not " + doing + " \"" + path.string() + "\"" + why + ".";
}

void makeFolder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // A folder that already exists is no error, so callers need not check first.
    if (!error) return;
    LorvanCore::Log::app().error("command line: creating " + folder.string() + ": " + error.message());
    throw platform::LocalizedError(fileFailure("make the folder", folder, error));
}

std::string failureText(const std::exception& failure) {
    // Only filesystem errors are reworded. Their full text goes to the log, and the user reads a
    // plain sentence about the first path.
    const auto* file = dynamic_cast<const std::filesystem::filesystem_error*>(&failure);
    if (!file) return failure.what();
    LorvanCore::Log::app().error(std::string("command line: ") + file->what());
    return fileFailure("use", file->path1(), file->code());
}

// Makes control characters visible so that text from a file or a model cannot steer the terminal.
// Output that does not go to a terminal keeps its bytes unchanged.
std::string shown(std::string_view text, bool terminal) {
    if (!terminal) return std::string(text);
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\n' || byte == '\t') {
            result += static_cast<char>(byte);
        } else if (byte < 0x20) {
            result += '^';
            // Caret notation: ESC, 0x1B, becomes 0x5B, so it shows as "^[".
            result += static_cast<char>(byte + 0x40);
        } else if (byte == 0x7F) {
            result += "^?";
        } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // A C1 control, of which U+009B opens a sequence as ESC [ does.
            static constexpr char digits[] = "0123456789ABCDEF";
            // The increment consumes the second byte as well. After 0xC2 that byte equals the code
            // point, so C2 9B shows as "<U+009B>".
            const auto code = static_cast<unsigned char>(text[++i]);
            result += "<U+00";
            result += digits[code >> 4];
            result += digits[code & 15];
            result += '>';
        } else {
            // Bytes of other multi-byte characters pass through one at a time and stay intact.
            result += static_cast<char>(byte);
        }
    }
    return result;
}

}  // namespace LorvanApp::CLI
