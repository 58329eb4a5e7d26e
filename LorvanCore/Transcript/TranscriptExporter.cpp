/*
 * Turns a meeting record into JSON, Markdown and plain text, and writes the first two side by
 * side. Both readable forms go through turns, which sorts the segments by start, joins neighbours
 * of one speaker and hands their texts to collapseRepeats to drop sentences repeated in a row. The
 * JSON is written first, since the Markdown can be rendered again from it but not the other way
 * round. No state is kept between calls.
 */
#include "LorvanCore/Transcript/TranscriptExporter.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <set>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/foundation/JsonLibrary.h"

#include "platform/defaults/DefaultsValue.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/NumberText.h"
#include "platform/foundation/PlatformError.h"
#include "platform/foundation/Text.h"

namespace LorvanCore {

namespace fs = std::filesystem;

namespace {

// White space as the pattern `\s` reads it: tab, line feed, form feed, carriage return and the
// separators of category Z.
bool isPatternSpace(UChar32 c) {
    if (c < 0x80) return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
    const auto type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// The text split as `(?<=[.!?])\s+` splits it: each run of white space right after a sentence end
// goes, the end mark stays with its sentence. A hand-written scan: the views and the store's reload
// split every turn of every transcript, and the pattern engine's conversions cost more than the split.
std::vector<std::string_view> sentences(std::string_view text) {
    // The views point into `text`, so the caller's string must outlive them. There is always at
    // least one element: an empty text gives one empty view, and white space after a final full
    // stop leaves an empty last one.
    std::vector<std::string_view> result;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t from = 0;
    std::int32_t i = 0;
    while (i < length) {
        // Testing single bytes is enough here, because in UTF-8 an ASCII mark never occurs inside
        // a longer character.
        const char mark = text[i];
        ++i;
        if (mark != '.' && mark != '!' && mark != '?') continue;
        const std::int32_t sentenceEnd = i;
        std::int32_t next = i;
        for (std::int32_t at = i; at < length;) {
            UChar32 c;
            U8_NEXT_OR_FFFD(bytes, at, length, c);
            if (!isPatternSpace(c)) break;
            // U8_NEXT_OR_FFFD has already moved `at` past the character, so `next` follows only
            // once that character proved to be white space. The first other character stays with
            // the next sentence.
            next = at;
        }
        // A mark with no white space after it splits nothing: "3.5" stays whole, and "Wait...
        // what" splits only after the third dot.
        if (next == sentenceEnd) continue;
        result.push_back(text.substr(from, sentenceEnd - from));
        from = i = next;
    }
    result.push_back(text.substr(from));
    return result;
}

// Equal without regard to letter case; full case folding, so "Straße" equals "STRASSE".
bool sameIgnoringCase(std::string_view a, std::string_view b) {
    // In ASCII a letter and its other case both take one byte, so different sizes settle the
    // matter. Outside ASCII folding can change the length, and sizes may not be compared.
    if (platform::text::isASCII(a) && platform::text::isASCII(b))
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
               });
    return platform::text::foldCase(a) == platform::text::foldCase(b);
}

}  // namespace

std::string TranscriptExporter::fileKey(const MeetingTranscript& transcript) {
    if (!transcript.id) {
        const double seconds = std::chrono::duration<double>(transcript.startedAt.time_since_epoch()).count();
        return "legacy-" + platform::text::shortestDecimal(seconds);
    }
    std::string key = platform::base64Encode(*transcript.id);
    // A slash would be read as a folder separator in the file name. The underscore is not in the
    // standard base64 alphabet, so different ids still give different keys.
    std::replace(key.begin(), key.end(), '/', '_');
    return key;
}

std::string TranscriptExporter::record(const MeetingTranscript& transcript) {
    // Encoded into a finished object: nlohmann leaks a value whose converting constructor throws.
    nlohmann::json j;
    to_json(j, transcript);
    // Text that is not valid UTF-8 is written with replacement characters rather than lost.
    return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

MeetingTranscript TranscriptExporter::decode(std::string_view record) {
    return nlohmann::json::parse(record).get<MeetingTranscript>();
}

fs::path TranscriptExporter::write(const MeetingTranscript& transcript, const fs::path& folder,
                                   const std::optional<fs::path>& existingURL) {
    // An existing path wins over the key, so a pair stays under its old name whatever the key
    // would give now. The record then goes beside that Markdown file, even if `folder` is another
    // one.
    const fs::path markdownURL = existingURL ? *existingURL : folder / ("meeting-" + fileKey(transcript) + ".md");
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) throw platform::PlatformError::fromErrno(error.value(), "create " + folder.string(), true);
    // Encoding comes before any file is written, so a record that cannot be encoded throws while
    // the existing pair is still untouched.
    const std::string json = record(transcript);
    fs::path jsonURL = markdownURL;
    jsonURL.replace_extension("json");
    platform::writeFileAtomically(jsonURL, json);
    try {
        platform::writeFileAtomically(markdownURL, markdown(transcript));
    } catch (const std::exception&) {
        // The record is the truth; the next reload of the store renders the twin again.
    }
    return markdownURL;
}

platform::DateFormat TranscriptExporter::markdownDateFormat(std::optional<std::string> locale,
                                                            std::optional<std::string> timeZoneID) {
    return platform::DateFormat(platform::DateFormat::Style::full, platform::DateFormat::Style::shortStyle,
                                std::move(locale), std::move(timeZoneID));
}

std::string TranscriptExporter::markdown(const MeetingTranscript& transcript) {
    return markdown(transcript, markdownDateFormat());
}

std::string TranscriptExporter::markdown(const MeetingTranscript& transcript, const platform::DateFormat& dateFormat) {
    std::string out = "# " + transcript.title + "\n\n";
    // The two spaces before the line feed are Markdown's hard line break; without them the header
    // lines would run together into one paragraph.
    out += "**Date:** " + dateFormat.string(transcript.startedAt) + "  \n";
    out += "**Duration:** " + timestamp(transcript.duration) + "  \n";
    // Sorted as a copy, in byte order, so the record keeps its own order of participants.
    std::vector<std::string> people = transcript.participants;
    std::sort(people.begin(), people.end());
    out += "**Participants:** ";
    for (std::size_t i = 0; i < people.size(); ++i) out += (i ? ", " : "") + people[i];
    out += "  \n";
    char coverage[128];
    // The share is rounded to whole per cent: two labelled segments of three print as 67%.
    std::snprintf(coverage, sizeof coverage,
                  "**Speaker labels:** %.0f%% of segments labelled (automatic, not verified accuracy)\n\n",
                  transcript.attributionCoverage() * 100);
    out += coverage;
    if (transcript.summary && !transcript.summary->empty()) out += "## Summary\n\n" + *transcript.summary + "\n\n";
    out += "## Transcript\n\n";
    for (const Turn& turn : turns(transcript.segments)) {
        out.append("**").append(turn.speaker).append("** _[").append(timestamp(turn.start)).append("]_");
        if (turn.uncertain) out += " _(uncertain)_";
        out.append("\n\n").append(turn.text).append("\n\n");
    }
    return out;
}

std::string TranscriptExporter::plainText(const MeetingTranscript& transcript) {
    std::string out;
    for (const Turn& turn : turns(transcript.segments)) {
        if (!out.empty()) out += '\n';
        out.append("[").append(timestamp(turn.start)).append("] ").append(turn.speaker).append(": ").append(turn.text);
    }
    return out;
}

// Sorts pointers, so the segments are neither copied nor reordered for the caller. The sort is
// stable: segments with the same start keep the order they were given in.
std::vector<TranscriptExporter::Turn> TranscriptExporter::turns(const std::vector<AttributedSegment>& segments) {
    std::vector<const AttributedSegment*> sorted;
    sorted.reserve(segments.size());
    for (const auto& s : segments) sorted.push_back(&s);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const AttributedSegment* a, const AttributedSegment* b) { return a->start < b->start; });
    std::vector<Turn> result;
    std::size_t i = 0;
    while (i < sorted.size()) {
        std::size_t j = i;
        std::vector<std::string> texts;
        bool uncertain = false;
        // The first pass compares the segment with itself, so j ends beyond i and the outer loop
        // always advances. One segment of unknown source makes the whole turn uncertain.
        for (; j < sorted.size() && sorted[j]->speaker == sorted[i]->speaker; ++j) {
            texts.push_back(sorted[j]->text);
            uncertain = uncertain || sorted[j]->source == AttributionSource::unknown;
        }
        std::string text = platform::text::trimmed(collapseRepeats(texts));
        // A run without text gives no turn, but it has already parted its neighbours: a blank B
        // between two runs of A leaves two turns of A.
        if (!text.empty()) result.push_back({sorted[i]->speaker, sorted[i]->start, std::move(text), uncertain});
        i = j;
    }
    return result;
}

// Joins all texts before splitting them, so a sentence that runs over two segments is compared as
// a whole. {"Thanks.", "thanks.", "Bye"} becomes "Thanks. thanks. Bye", loses its second sentence
// and closes as "Thanks. Bye.".
std::string TranscriptExporter::collapseRepeats(const std::vector<std::string>& texts) {
    std::string joined;
    for (const auto& text : texts) {
        std::string t = platform::text::trimmed(text);
        if (t.empty()) continue;
        if (!joined.empty()) joined += ' ';
        joined += t;
    }
    if (joined.empty()) return {};
    std::string out;
    // Points into `joined`, which must not change from here on. Only the last kept sentence is
    // compared, so "Yes. No. Yes." stays complete.
    std::string_view lastKept;
    for (std::string_view sentence : sentences(joined)) {
        if (sentence.empty() || (!out.empty() && sameIgnoringCase(sentence, lastKept))) continue;
        if (!out.empty()) out += ' ';
        out += sentence;
        lastKept = sentence;
    }
    // A last clause cut off at a comma ends there: "hello, hello," closes as "hello, hello.", not ",.".
    while (!out.empty() && (out.back() == ',' || out.back() == ';' || out.back() == ':')) out.pop_back();
    const char last = out.empty() ? '\0' : out.back();
    if (out.empty()) return {};
    if (last != '.' && last != '!' && last != '?') out += '.';
    return out;
}

std::string TranscriptExporter::timestamp(double seconds) {
    const double rounded = std::round(seconds);  // halves away from zero
    // No transcript holds such a time; a readable "0:00" beats undefined arithmetic.
    if (!std::isfinite(rounded) || std::fabs(rounded) >= 9.2e18) return "0:00";
    long long s = static_cast<long long>(rounded);
    std::string sign;
    if (s < 0) {
        sign = "-";
        // Cannot overflow, as the bound above lies below 2^63.
        s = -s;
    }
    char buffer[64];
    if (s < 3600) std::snprintf(buffer, sizeof buffer, "%lld:%02lld", (s % 3600) / 60, s % 60);
    else std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
    return sign + buffer;
}

}  // namespace LorvanCore
