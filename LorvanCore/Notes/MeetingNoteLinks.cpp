/*
 * Writes and reads the application's own links to meetings and to moments in a recording, and adds
 * such links to notes. Reading goes through readLink(), which splits a URL, after which the
 * scheme, host and query value are each checked and a mismatch gives nullopt. Time stamps in
 * Markdown are found by pattern. Mentions of meetings are found by case-folded title, with hits
 * mapped back to byte offsets in the note before a link is set.
 */
#include "LorvanCore/Notes/MeetingNoteLinks.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "LorvanCore/Services/AppIdentity.h"
#include "platform/foundation/Regex.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/URL.h"

namespace LorvanCore {

namespace {

constexpr std::string_view noteHost = "note";
constexpr std::string_view timeHost = "time";

// The scheme exactly as written (the parser lower-cases it; these links are case-sensitive), and the
// parsed components.
struct ReadLink {
    // A view into the text given to readLink(), so it must not outlive that text.
    std::string_view scheme;
    platform::URLComponents components;
};

std::optional<ReadLink> readLink(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto components = platform::URLComponents::parse(url);
    if (!components) return std::nullopt;
    return ReadLink{url.substr(0, colon), std::move(*components)};
}

// A decimal 64-bit integer with at most one sign in front and nothing else.
std::optional<std::int64_t> wholeNumber(std::string_view text) {
    // from_chars accepts a minus but no plus, so the plus is taken off first. A digit must then
    // follow, which refuses "+-5".
    const bool plus = !text.empty() && text.front() == '+';
    if (plus) text.remove_prefix(1);
    if (text.empty() || (plus && (text.front() < '0' || text.front() > '9'))) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Refuses overflow and trailing text: "1.5" stops at the point and gives nullopt.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The offset must lie inside the text and at the start of a code point. Ill-formed bytes give
// U+FFFD.
char32_t codePointAt(std::string_view text, std::size_t offset) {
    UChar32 c = 0;
    auto i = static_cast<int32_t>(offset);
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
    return c < 0 ? 0xFFFD : static_cast<char32_t>(c);
}

// The numeric type takes in more than decimal digits, for example fractions and superscript
// numbers.
bool isLetterOrNumber(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) ||
           u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// Text case-folded code point by code point, with the source offset of every place in the folded
// text where one code point's folding begins (npos inside a folding), so that a hit found in the
// folded text maps back onto the source, or is known not to.
struct FoldedText {
    std::string text;
    std::vector<std::size_t> source;  // size text.size() + 1
};

// "Straße" folds to "strasse" with the offsets 0, 1, 2, 3, 4, npos, 6, 7. The first s of "ss" maps
// to the ß at byte 4, the second lies inside its folding, and the last entry is the end of the
// source.
FoldedText folded(std::string_view utf8) {
    FoldedText out;
    out.text.reserve(utf8.size());
    out.source.reserve(utf8.size() + 1);
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto length = static_cast<int32_t>(utf8.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) c = 0xFFFD;
        UChar one[2];
        int32_t oneLength = 0;
        U16_APPEND_UNSAFE(one, oneLength, c);
        // Full case folding yields at most three code points, so eight UTF-16 units are enough.
        UChar fold[8];
        UErrorCode status = U_ZERO_ERROR;
        const int32_t foldLength = u_strFoldCase(fold, 8, one, oneLength, U_FOLD_CASE_DEFAULT, &status);
        const std::size_t before = out.text.size();
        for (int32_t j = 0; U_SUCCESS(status) && j < foldLength;) {
            UChar32 f = 0;
            U16_NEXT(fold, j, foldLength, f);
            char encoded[4];
            int32_t encodedLength = 0;
            U8_APPEND_UNSAFE(encoded, encodedLength, f);
            out.text.append(encoded, static_cast<std::size_t>(encodedLength));
        }
        out.source.push_back(static_cast<std::size_t>(start));
        // Marks the remaining bytes of this folding as having no source position of their own;
        // only the first byte keeps one.
        out.source.resize(out.text.size(), std::string::npos);
        if (out.text.size() == before) out.source.pop_back();  // a code point that folds to nothing
    }
    // Lets a hit that reaches the end of the folded text map to the end of the source.
    out.source.push_back(utf8.size());
    return out;
}

}  // namespace

// The identifier is percent-encoded so that a character such as "&" in it cannot end the query
// value.
std::string MeetingNoteLinks::url(std::string_view meetingID) {
    return std::string(AppIdentity::urlScheme) + "://" + std::string(noteHost) +
           "?id=" + platform::percentEncodedQueryComponent(meetingID);
}

std::string MeetingNoteLinks::timeURL(double seconds) {
    // Halves round away from zero, so 89.5 gives t=90. A value that rounds below zero makes a link
    // that seconds() refuses.
    const auto whole = static_cast<std::int64_t>(std::llround(seconds));
    return std::string(AppIdentity::urlScheme) + "://" + std::string(timeHost) + "?t=" + std::to_string(whole);
}

// Accepts the previous scheme as well as the current one, although url() writes only the current
// one. An identifier not in known gives nullopt, so a link to a meeting that is not listed there
// is not followed.
std::optional<std::string> MeetingNoteLinks::id(std::string_view url, const KnownIDs& known) {
    const auto link = readLink(url);
    if (!link || (link->scheme != AppIdentity::urlScheme && link->scheme != AppIdentity::previousURLScheme))
        return std::nullopt;
    if (link->components.host != noteHost || !link->components.query) return std::nullopt;
    auto value = platform::queryValue(*link->components.query, "id");
    if (!value || !known.contains(*value)) return std::nullopt;
    return value;
}

// Only the current scheme is accepted here. The value must be a whole number of at least 0, so
// "t=0" is read and "t=-1" is not.
std::optional<double> MeetingNoteLinks::seconds(std::string_view url) {
    const auto link = readLink(url);
    if (!link || link->scheme != AppIdentity::urlScheme || link->components.host != timeHost || !link->components.query)
        return std::nullopt;
    const auto value = platform::queryValue(*link->components.query, "t");
    if (!value) return std::nullopt;
    const auto number = wholeNumber(*value);
    if (!number || *number < 0) return std::nullopt;
    return static_cast<double>(*number);
}

std::string MeetingNoteLinks::linkingTimes(std::string_view markdown) {
    // Matches "[12:34]" and "[1:02:03]". The lookahead passes over a stamp already followed by
    // "(", so running this on its own output adds no second link.
    static const platform::Regex stamp(R"(\[((?:\d{1,2}:)?\d{1,2}:\d{2})\](?!\())");
    const auto matches = stamp.allMatches(markdown);
    if (matches.empty()) return std::string(markdown);
    std::string out;
    out.reserve(markdown.size() + matches.size() * 24);
    std::size_t copied = 0;
    for (const auto& match : matches) {
        // Group 1 is not optional in the pattern, so a match has it.
        const std::string& text = *match.groups[1];
        std::int64_t seconds = 0;
        // Each piece multiplies the sum so far by 60: "1:02:03" goes 1, 62, 3723. After the last
        // piece, from is one past the size, which ends the loop.
        for (std::size_t from = 0; from <= text.size();) {
            auto to = text.find(':', from);
            if (to == std::string::npos) to = text.size();
            // \d also takes other scripts' digits, which do not parse and are skipped.
            if (auto piece = wholeNumber(std::string_view(text).substr(from, to - from)))
                seconds = seconds * 60 + *piece;
            from = to + 1;
        }
        // Copies the text between the previous stamp and this one; the rest after the last stamp
        // follows the loop.
        out.append(markdown.substr(copied, match.begin - copied));
        out.append("[").append(text).append("](").append(timeURL(static_cast<double>(seconds))).append(")");
        copied = match.end;
    }
    out.append(markdown.substr(copied));
    return out;
}

// Identifiers come in the order of their first link, each once. Links that id() refuses are passed
// over.
std::vector<std::string> MeetingNoteLinks::referencedIDs(const platform::AttributedText& note, const KnownIDs& known) {
    std::vector<std::string> ids;
    for (const auto& run : note.runs()) {
        if (!run.link) continue;
        auto meeting = id(*run.link, known);
        if (meeting && std::find(ids.begin(), ids.end(), *meeting) == ids.end()) ids.push_back(std::move(*meeting));
    }
    return ids;
}

platform::AttributedText MeetingNoteLinks::annotate(const platform::AttributedText& note,
                                                    const std::map<std::string, std::string>& titles) {
    return Annotator(titles).annotate(note);
}

// Prepares the titles once, so one Annotator can serve many notes. A title that several meetings
// share, ignoring case, is left out because a mention could not tell which one is meant.
MeetingNoteLinks::Annotator::Annotator(const std::map<std::string, std::string>& titles) {
    std::map<std::string, int> meetingsPerTitle;
    for (const auto& [id, title] : titles) ++meetingsPerTitle[platform::text::lowercased(title)];
    for (const auto& [id, title] : titles) {
        if (title.empty() || meetingsPerTitle[platform::text::lowercased(title)] > 1) continue;
        auto foldedTitle = folded(title).text;
        if (foldedTitle.empty()) continue;
        candidates_.push_back({id, std::move(foldedTitle), platform::text::graphemeCount(title)});
    }
    // Longer titles go first: with "Budget" and "Budget review", the text "budget review" is
    // linked to the second, and the shorter title then finds the place taken. The stable sort
    // keeps equal lengths in identifier order.
    std::stable_sort(candidates_.begin(), candidates_.end(),
                     [](const Candidate& a, const Candidate& b) { return a.characters > b.characters; });
}

platform::AttributedText MeetingNoteLinks::Annotator::annotate(const platform::AttributedText& note) const {
    platform::AttributedText out = note;
    const std::string plain = note.string();
    // Without text or candidates there is nothing to link, and the offset mapping below needs
    // valid UTF-8, so such a note is returned as it came.
    if (plain.empty() || candidates_.empty() || !platform::text::isValidUTF8(plain)) return out;

    // One entry for each byte offset and one for the end, true where a character as the reader
    // sees it begins or the text ends.
    std::vector<bool> characterBoundary(plain.size() + 1, false);
    std::vector<std::size_t> characterStarts;
    std::size_t offset = 0;
    for (const auto& character : platform::text::graphemes(plain)) {
        characterBoundary[offset] = true;
        characterStarts.push_back(offset);
        offset += character.size();
    }
    characterBoundary[plain.size()] = true;

    const FoldedText text = folded(plain);
    for (const Candidate& candidate : candidates_) {
        const std::string& title = candidate.title;
        for (std::size_t from = 0;;) {
            const std::size_t hit = text.text.find(title, from);
            if (hit == std::string::npos) break;
            const std::size_t hitEnd = hit + title.size();
            // The search goes on behind the hit whether or not it gets a link, so hits of one
            // title do not overlap.
            from = hitEnd;
            const std::size_t begin = text.source[hit];
            const std::size_t end = text.source[hitEnd];
            // A hit that begins or ends inside one character (a folding, or a letter with its marks)
            // is no mention of the title.
            if (begin != std::string::npos && end != std::string::npos && characterBoundary[begin] &&
                characterBoundary[end]) {
                // Finds begin among the character starts, so the entry before it is the previous
                // character. Testing that character's first code point sees the letter itself and
                // not a combining mark after it.
                const auto previous = std::lower_bound(characterStarts.begin(), characterStarts.end(), begin);
                const bool letterBefore =
                    previous != characterStarts.begin() && isLetterOrNumber(codePointAt(plain, *(previous - 1)));
                const bool letterAfter = end < plain.size() && isLetterOrNumber(codePointAt(plain, end));
                // Only whole words are linked: for the title "Plan", the text "Planning the plan"
                // gets a link on bytes 13 to 17 alone, since an n follows the first hit. Existing
                // links are left as they are.
                if (!letterBefore && !letterAfter && !out.hasLink(begin, end)) {
                    out.setLink(begin, end, url(candidate.id));
                }
            }
            if (hitEnd >= text.text.size()) break;
        }
    }
    return out;
}

}  // namespace LorvanCore
