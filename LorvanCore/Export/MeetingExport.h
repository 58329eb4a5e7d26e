#pragma once
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "LorvanCore/Transcript/MeetingTranscript.h"

namespace LorvanCore {

// A stored meeting as an export document (title, detail lines, cleaned notes and, on request, the
// transcript's turns), rendered as Markdown or as one complete HTML page (which the saver prints into a
// PDF), and the export's file name. Pure functions: nothing is written here, nothing fails.
struct MeetingExport {
    MeetingExport() = delete;

    enum class Format { pdf, markdown };
    static constexpr std::array<Format, 2> allFormats{Format::pdf, Format::markdown};  // the menu's order
    static std::string_view rawValue(Format format);                                   // also its id
    static std::optional<Format> fromRawValue(std::string_view raw);
    static std::string_view title(Format format);
    static std::string_view fileExtension(Format format);

    struct Document {
        struct Turn {
            std::string speaker;
            std::string time;  // the formatted start, "1:15" or "1:02:05"
            std::string text;
            bool operator==(const Turn&) const = default;
        };
        std::string title;
        std::vector<std::string> details;  // date line, duration, participants
        std::string notes;                 // the cleaned summary, Markdown
        std::vector<Turn> turns;           // empty unless the transcript is included
        bool operator==(const Document&) const = default;
    };

    // The locale and zone are the user's unless given ("de_DE", "Europe/Berlin").
    static Document document(const MeetingTranscript& transcript, bool includeTranscript,
                             const std::optional<std::string>& locale = std::nullopt,
                             const std::optional<std::string>& timeZoneID = std::nullopt);
    static std::string fileName(std::string_view name, Format format);
    static std::string markdown(const Document& document);
    static std::string html(const Document& document);
    // The locale's full date with its short time.
    static std::string dateLine(MeetingTranscript::Date date, const std::optional<std::string>& locale = std::nullopt,
                                const std::optional<std::string>& timeZoneID = std::nullopt);
    // Note and time links of either scheme replaced by their link text; web links stay.
    static std::string withoutAppLinks(std::string_view markdown);
    // One block's Markdown as HTML for inside one element: escaped, then web links, bold, italic, code.
    static std::string inlineHTML(std::string_view block);
    static std::string htmlBlocks(std::string_view markdown);
};

}  // namespace LorvanCore
