/*
 * Turns a stored meeting into a Document, then renders that as Markdown or as an HTML page, and
 * makes a file name for it. document() does the formatting of dates, durations and timestamps
 * once, so both renderers show the same values. For HTML, the notes pass through htmlBlocks, which
 * splits them into blocks, and inlineHTML, which removes app links and escapes each run; the other
 * texts are escaped directly in html(). The functions share no mutable state and can be called in
 * any order once the Document exists.
 */
#include "LorvanCore/Export/MeetingExport.h"

#include <algorithm>
#include <cstdint>

#include <unicode/uchar.h>

#include "LorvanCore/Export/MarkdownSpans.h"
#include "LorvanCore/Notes/MarkdownBlock.h"
#include "LorvanCore/Prompts/MeetingQuestionPrompt.h"
#include "LorvanCore/Services/AppIdentity.h"
#include "LorvanCore/Transcript/TranscriptExporter.h"
#include "platform/foundation/DateFormat.h"
#include "platform/foundation/InlineMarkdown.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Trimming.h"

namespace LorvanCore {

namespace {

constexpr std::size_t maxFileNameBytes = 255;               // NAME_MAX of the Linux file systems
constexpr std::string_view detailSeparator = " \xc2\xb7 ";  // " · "

// The page around the body; the PDF saver reads its styles, so both texts stand byte for byte.
constexpr std::string_view pageStart = "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>";
constexpr std::string_view pageStyles = R"(</title>
<style>
body { font-family: "Helvetica Neue", Helvetica, Arial, sans-serif; font-size: 11pt; line-height: 1.45; color: #1d1d1f; }
h1 { font-size: 20pt; margin: 0 0 4pt 0; }
h2 { font-size: 13.5pt; margin: 16pt 0 4pt 0; }
h3 { font-size: 11.5pt; margin: 12pt 0 3pt 0; }
p { margin: 0 0 7pt 0; }
ul { margin: 0 0 8pt 0; }
li { margin: 0 0 3pt 0; }
.details { color: #6e6e73; margin-bottom: 14pt; }
.speaker { margin: 9pt 0 1pt 0; }
.time { color: #8e8e93; font-size: 9.5pt; }
.turn { margin: 0 0 4pt 0; }
</style></head>
<body>
)";
constexpr std::string_view pageEnd = "</body></html>";

// Apostrophes stay: every attribute this page writes is in double quotes.
// An http or https address with a host: the only links the export keeps as links.
bool isWebLink(std::string_view url) {
    for (std::string_view scheme : {"https://", "http://"}) {
        if (url.size() > scheme.size() && platform::text::lowercased(std::string(url.substr(0, scheme.size()))) == scheme &&
            url[scheme.size()] != '/')
            return true;
    }
    return false;
}

// Works byte by byte, which leaves UTF-8 intact because the bytes of multi-byte characters never
// equal these four ASCII ones. Apply it exactly once: a second pass would turn "&lt;" into
// "&amp;lt;".
std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The inner text is written as it stands, so the caller must have escaped it already.
void appendElement(std::string& out, std::string_view tag, std::string_view inner) {
    out.append("<").append(tag).append(">").append(inner).append("</").append(tag).append(">\n");
}

}  // namespace

std::string_view MeetingExport::rawValue(Format format) {
    return format == Format::pdf ? "pdf" : "markdown";
}

std::optional<MeetingExport::Format> MeetingExport::fromRawValue(std::string_view raw) {
    // Compares with rawValue itself, so the two directions cannot drift apart. The match is exact:
    // "PDF" finds nothing.
    for (const Format format : allFormats) {
        if (rawValue(format) == raw) return format;
    }
    return std::nullopt;
}

std::string_view MeetingExport::title(Format format) {
    return format == Format::pdf ? "PDF" : "Markdown";
}

std::string_view MeetingExport::fileExtension(Format format) {
    return format == Format::pdf ? "pdf" : "md";
}

MeetingExport::Document MeetingExport::document(const MeetingTranscript& transcript, bool includeTranscript,
                                                const std::optional<std::string>& locale,
                                                const std::optional<std::string>& timeZoneID) {
    Document document;
    document.title = transcript.title;
    document.details = {dateLine(transcript.startedAt, locale, timeZoneID),
                        MeetingQuestionPrompt::spoken(transcript.duration)};
    if (!transcript.participants.empty())
        document.details.push_back(platform::text::joined(transcript.participants, ", "));
    // A meeting without a summary is treated like one with an empty summary.
    document.notes = MarkdownBlock::cleanedSummary(transcript.summary.value_or(""));
    if (includeTranscript) {
        for (const auto& turn : TranscriptExporter::turns(transcript.segments)) {
            document.turns.push_back({turn.speaker, TranscriptExporter::timestamp(turn.start), turn.text});
        }
    }
    return document;
}

std::string MeetingExport::dateLine(MeetingTranscript::Date date, const std::optional<std::string>& locale,
                                    const std::optional<std::string>& timeZoneID) {
    using Style = platform::DateFormat::Style;
    return platform::DateFormat(Style::full, Style::shortStyle, locale, timeZoneID).string(date);
}

std::string MeetingExport::fileName(std::string_view name, Format format) {
    using platform::text::ScalarChoice;
    // Characters with a meaning in paths become spaces, and other control characters vanish. Line
    // breaks and tabs are control characters too, but the first test catches them, so the words
    // around them stay apart. The 0x80 guard must come before the cast to char: U+012F would
    // otherwise be cut to 0x2F and taken for a slash.
    std::string cleaned = platform::text::choosingScalars(name, [](char32_t c) {
        if (c < 0x80 && std::string_view("/\\:?%*|\"<>\n\r\t").find(static_cast<char>(c)) != std::string_view::npos)
            return ScalarChoice::space;
        return u_charType(static_cast<UChar32>(c)) == U_CONTROL_CHAR ? ScalarChoice::drop : ScalarChoice::keep;
    });
    const std::string extension = "." + std::string(fileExtension(format));
    // Leading dots would hide the file; a name longer than the file system takes cannot be saved.
    for (std::string previous; previous != cleaned;) {
        // Repeats until nothing changes, because one step can expose work for another. ". .x"
        // loses its first dot and becomes " .x"; the second round trims the space and the next
        // dot, leaving "x"; the third changes nothing and ends the loop. A cut at the length limit
        // can likewise leave a trailing space for the next round. Steps only ever shorten the
        // name, so the loop ends.
        previous = cleaned;
        cleaned = platform::text::trimmingSpacesAndTabs(cleaned);
        cleaned.erase(0, std::min(cleaned.find_first_not_of('.'), cleaned.size()));
        // The limit counts bytes and includes the extension: 251 bytes remain for a PDF's name and
        // 252 for Markdown.
        cleaned = platform::text::prefixFittingBytes(cleaned, maxFileNameBytes - extension.size());
    }
    // Reached by an empty name or one like "..." or "///", which then gives "Meeting.pdf" or
    // "Meeting.md".
    if (cleaned.empty()) cleaned = "Meeting";
    return cleaned + extension;
}

std::string MeetingExport::withoutAppLinks(std::string_view markdown) {
    return MarkdownSpans::withoutLinksOfSchemes(markdown, AppIdentity::urlScheme, AppIdentity::previousURLScheme);
}

std::string MeetingExport::markdown(const Document& document) {
    std::string out = "# " + document.title + "\n\n";
    if (!document.details.empty()) out.append(platform::text::joined(document.details, detailSeparator)).append("\n\n");
    // Trimmed before the test, so notes of white space alone add no empty section.
    const std::string notes = platform::text::trimmed(withoutAppLinks(document.notes));
    if (!notes.empty()) out.append(notes).append("\n\n");
    if (!document.turns.empty()) {
        out += "## Transcript\n\n";
        for (const auto& turn : document.turns) {
            out.append("**").append(turn.speaker).append("** _[").append(turn.time).append("]_\n\n");
            out.append(turn.text).append("\n\n");
        }
    }
    // Every section ends with a blank line; trimming here leaves exactly one newline at the end,
    // whichever section came last.
    return platform::text::trimmed(out) + "\n";
}

std::string MeetingExport::inlineHTML(std::string_view block) {
    // App links go before the Markdown is read, so the runs below carry only their label text.
    const std::string text = withoutAppLinks(block);
    const auto read = platform::readInlineMarkdown(text);
    // Text the reader cannot parse is still exported, escaped and with its Markdown signs visible.
    if (!read) return escaped(text);
    std::string out;
    std::optional<std::string> openLink;  // the web link whose element is open
    for (const auto& run : read->runs()) {
        const bool web = run.link && isWebLink(*run.link);
        // Neighbouring runs with the same web link share one element. A link whose label is partly
        // bold arrives as several runs but gets a single opening and closing tag; the element
        // closes only when the link ends or its address changes.
        if (openLink && (!web || run.link != openLink)) {
            out += "</a>";
            openLink.reset();
        }
        if (web && !openLink) {
            out.append("<a href=\"").append(escaped(*run.link)).append("\">");
            openLink = run.link;
        }
        // Escaping comes first, since afterwards the text contains real tags. The fixed order
        // nests code inside italic inside bold, so the tags always close properly.
        std::string inner = escaped(run.text);
        if (run.style & platform::AttributedText::code) inner = "<code>" + inner + "</code>";
        if (run.style & platform::AttributedText::emphasis) inner = "<i>" + inner + "</i>";
        if (run.style & platform::AttributedText::strong) inner = "<b>" + inner + "</b>";
        // A link to anything but a web page stays as it was written.
        if (run.link && !web) inner = "[" + inner + "](" + escaped(*run.link) + ")";
        out += inner;
    }
    // Closes a link that reaches the end of the block, which no later run has closed.
    if (openLink) out += "</a>";
    return out;
}

std::string MeetingExport::htmlBlocks(std::string_view markdown) {
    std::string out;
    for (const auto& block : MarkdownBlock::parse(markdown)) {
        if (const auto* heading = std::get_if<MarkdownBlock::Heading>(&block.value)) {
            // The page's h1 is the meeting title, so headings in the notes start at h2: levels 1
            // and 2 become h2, deeper ones h3.
            appendElement(out, heading->level <= 2 ? "h2" : "h3", inlineHTML(heading->text));
        } else if (const auto* paragraph = std::get_if<MarkdownBlock::Paragraph>(&block.value)) {
            appendElement(out, "p", inlineHTML(paragraph->text));
        } else if (const auto* bullet = std::get_if<MarkdownBlock::Bullet>(&block.value)) {
            out += "<ul>\n";
            bool nested = false;  // an inner list is open
            for (const auto& item : bullet->items) {
                const bool sub = item.starts_with(MarkdownBlock::subItemMarker);
                // The inner list opens or closes only where the kind of item changes. For plain,
                // sub, sub, plain it opens before the second item and closes before the fourth;
                // one still open after the last item is closed below the loop.
                if (sub != nested) out += sub ? "<ul>\n" : "</ul>\n";
                nested = sub;
                // For an item of tabs alone the search gives npos. Capping it at the size below
                // yields an empty text, where substr would otherwise throw.
                const auto text = sub ? item.find_first_not_of('\t') : 0;
                appendElement(out, "li", inlineHTML(std::string_view(item).substr(std::min(text, item.size()))));
            }
            if (nested) out += "</ul>\n";
            out += "</ul>\n";
        }
    }
    return out;
}

std::string MeetingExport::html(const Document& document) {
    std::string body;
    appendElement(body, "h1", escaped(document.title));
    if (!document.details.empty()) {
        body.append("<p class=\"details\">")
            .append(escaped(platform::text::joined(document.details, detailSeparator)))
            .append("</p>\n");
    }
    // The one part added without escaping, because htmlBlocks returns finished HTML.
    body += htmlBlocks(document.notes);
    if (!document.turns.empty()) {
        body += "<h2>Transcript</h2>\n";
        for (const auto& turn : document.turns) {
            body.append("<p class=\"speaker\"><b>").append(escaped(turn.speaker)).append("</b> <span class=\"time\">");
            body.append(escaped(turn.time)).append("</span></p>\n");
            body.append("<p class=\"turn\">").append(escaped(turn.text)).append("</p>\n");
        }
    }
    std::string page;
    // The extra 256 bytes are room for the title and the page end; a longer title merely costs
    // another allocation.
    page.reserve(pageStart.size() + pageStyles.size() + body.size() + 256);
    // The title must stand exactly between these two pieces: pageStart ends inside the open title
    // element and pageStyles begins by closing it.
    page.append(pageStart).append(escaped(document.title)).append(pageStyles).append(body).append(pageEnd);
    return page;
}

}  // namespace LorvanCore
