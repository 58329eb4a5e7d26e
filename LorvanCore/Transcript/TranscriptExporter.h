#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "LorvanCore/Transcript/MeetingTranscript.h"
#include "platform/foundation/DateFormat.h"

namespace LorvanCore {

// The pair of files every finished meeting is kept as (`meeting-<key>.json`, the only source a meeting
// is read from, and `meeting-<key>.md`, its readable twin), and the text operations that turn
// segments into speaker turns. No state.
struct TranscriptExporter {
    TranscriptExporter() = delete;

    struct Turn {
        std::string speaker;
        double start = 0;
        std::string text;
        bool uncertain = false;  // some merged segment has no evidence for its speaker
        bool operator==(const Turn&) const = default;
    };

    // Standard base64 of the id's bytes with "/" as "_"; "legacy-<seconds since 1970>" without an id.
    static std::string fileKey(const MeetingTranscript& transcript);
    // The pretty-printed JSON record; throws for a number that is not finite.
    static std::string record(const MeetingTranscript& transcript);
    // Reads a record strictly; throws when any rule is broken (no partial reading).
    static MeetingTranscript decode(std::string_view record);

    // Writes the JSON record, then the Markdown twin, each atomically, and returns the Markdown file.
    // An existing pair keeps its names. A failed Markdown write is not an error: the store renders
    // it again from the record.
    static std::filesystem::path write(const MeetingTranscript& transcript, const std::filesystem::path& folder,
                                       const std::optional<std::filesystem::path>& existingURL = std::nullopt);

    // The Markdown rendering; its date line is in the user's locale and zone unless a format is given.
    static std::string markdown(const MeetingTranscript& transcript);
    static std::string markdown(const MeetingTranscript& transcript, const platform::DateFormat& dateFormat);
    // The date line's format: full date with short time.
    static platform::DateFormat markdownDateFormat(std::optional<std::string> locale = std::nullopt,
                                                   std::optional<std::string> timeZoneID = std::nullopt);

    static std::string plainText(const MeetingTranscript& transcript);
    static std::vector<Turn> turns(const std::vector<AttributedSegment>& segments);
    static std::string collapseRepeats(const std::vector<std::string>& texts);
    static std::string timestamp(double seconds);
};

}  // namespace LorvanCore
