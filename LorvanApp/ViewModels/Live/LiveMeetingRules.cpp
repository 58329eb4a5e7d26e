/*
 * Turns a plain meeting snapshot into what the live page shows: status line, copied text,
 * transcript cards, overview groups, activity wording and ring sizes. The functions work from
 * their arguments and keep nothing between calls, so the same input gives the same answer. The
 * helpers at the top trim UTF-8 text by whole characters and serve the clean-up of an open
 * segment's trailing dots.
 */
#include "LorvanApp/ViewModels/Live/LiveMeetingRules.h"

#include <algorithm>

#include "LorvanApp/ViewModels/Live/LiveParagraphList.h"
#include "LorvanCore/Transcript/TranscriptExporter.h"

namespace LorvanApp {

using LorvanCore::AudioTrack;
using LorvanCore::MeetingMode;
using LorvanCore::MeetingStateItem;

namespace {

// Length in bytes of a horizontal space (a tab or a space separator) ending at `end`, or 0.
size_t spaceBefore(std::string_view s, size_t end) {
    // The result is a byte count the caller can subtract from `end`, so a multi-byte space is
    // removed whole and never cut in the middle. A line feed is not counted and gives 0.
    if (end == 0) return 0;
    const unsigned char c = s[end - 1];
    if (c == ' ' || c == '\t') return 1;
    if (end >= 2 && s.substr(end - 2, 2) == "\xC2\xA0") return 2;  // U+00A0
    if (end >= 3) {
        const auto t = s.substr(end - 3, 3);
        const auto b0 = static_cast<unsigned char>(t[0]), b1 = static_cast<unsigned char>(t[1]),
                   b2 = static_cast<unsigned char>(t[2]);
        if (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80) return 3;                   // U+1680
        // No lower bound on b2 is needed: in valid UTF-8 a continuation byte is at least 0x80.
        if (b0 == 0xE2 && b1 == 0x80 && (b2 <= 0x8A || b2 == 0xAF)) return 3;   // U+2000..200A, U+202F
        if (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F) return 3;                   // U+205F
        if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80) return 3;                   // U+3000
    }
    return 0;
}

// Reads forward by trying lengths of 1, 2 and 3 bytes and asking spaceBefore whether a space of
// exactly that length ends there. For U+2003 the first two tries give 0 and the third gives 3.
size_t spaceAfter(std::string_view s, size_t begin) {
    for (size_t n : {size_t{1}, size_t{2}, size_t{3}}) {
        if (begin + n > s.size()) break;
        if (spaceBefore(s.substr(0, begin + n), begin + n) == n) return n;
    }
    return 0;
}

// The result is a view into the caller's text, so it is valid only as long as that text is.
std::string_view trimHorizontal(std::string_view s) {
    size_t begin = 0, end = s.size();
    while (begin < end) {
        const size_t n = spaceAfter(s.substr(0, end), begin);
        if (n == 0) break;
        begin += n;
    }
    while (end > begin) {
        const size_t n = spaceBefore(s, end);
        if (n == 0) break;
        end -= n;
    }
    return s.substr(begin, end - begin);
}

}  // namespace

// An id without an entry is shown as the id itself, so a missing name never leaves a blank.
std::string LiveMeetingFields::displayName(const std::string& speakerID) const {
    const auto found = displayNames.find(speakerID);
    return found != displayNames.end() ? found->second : speakerID;
}

// Searching leaves the switch and shares the closing "Starting…" text.
std::string LiveMeetingRules::statusLine(const LiveMeetingSnapshot& m) {
    switch (m.state) {
        case MeetingPhase::recording:
            return std::string(m.mode == MeetingMode::inPerson ? "In the room" : "Call") + " \u00B7 " +
                   LorvanCore::TranscriptExporter::timestamp(m.elapsed);
        case MeetingPhase::processing:
        case MeetingPhase::error:
            return m.stateText;
        case MeetingPhase::finished:
            return "Transcript saved \u2014 it is now under Meeting Notes";
        case MeetingPhase::idle:
            return "No meeting is being recorded";
        case MeetingPhase::searching:
            break;
    }
    return "Starting\u2026";
}

// The line feed goes before each turn but the first, so the text has no trailing one and a meeting
// without turns gives an empty string. Times are stored in milliseconds and divided as doubles:
// 65000 becomes 65 seconds.
std::string LiveMeetingRules::copyText(const LiveMeetingSnapshot& m) {
    std::string out;
    bool first = true;
    for (const auto& turn : m.liveTurns) {
        if (!first) out += '\n';
        first = false;
        out += "[" + LorvanCore::TranscriptExporter::timestamp(static_cast<double>(turn.startMs) / 1000) + "] ";
        out += m.displayName(turn.speakerID) + ": " + turn.displayText();
    }
    return out;
}

// Only the microphone of an online meeting identifies its speaker as the local user; every other
// combination gets the pending id.
std::string LiveMeetingRules::previewSpeaker(AudioTrack source, MeetingMode mode) {
    if (source == AudioTrack::microphone && mode == MeetingMode::online)
        return std::string(LorvanCore::localUserSpeakerID);
    return std::string(LorvanCore::pendingSpeakerID);
}

// "Wait..." becomes "Wait", and "Right. …" becomes "Right.": the mark goes, the space is trimmed,
// and one dot is not enough for another round.
std::string LiveMeetingRules::withoutTrailingEllipsis(std::string_view text) {
    std::string_view s = trimHorizontal(text);
    while (s.ends_with("\u2026") || s.ends_with("..")) {
        // For plain dots one is removed here and the inner loop takes the others. The mark's size
        // is in bytes, as remove_suffix counts bytes.
        s.remove_suffix(s.ends_with("\u2026") ? std::string_view("\u2026").size() : 1);
        while (s.ends_with(".")) s.remove_suffix(1);
        // Spaces between the marks ("Right. …", ". . …") would stop the removal half way.
        s = trimHorizontal(s);
    }
    // A text of nothing but dots and spaces says nothing yet.
    std::string_view rest = s;
    // This works on a second view, so `s` keeps its closing full stop when real text is found.
    // "Yes." stops at the "s" and is returned whole, while ". ." is used up and gives an empty
    // string.
    while (!rest.empty()) {
        if (rest.ends_with("\u2026")) rest.remove_suffix(std::string_view("\u2026").size());
        else if (rest.ends_with(".")) rest.remove_suffix(1);
        else if (const size_t n = spaceBefore(rest, rest.size())) rest.remove_suffix(n);
        else break;
    }
    return rest.empty() ? std::string() : std::string(s);
}

std::vector<LiveParagraph> LiveMeetingRules::paragraphs(const LiveMeetingSnapshot& m,
                                                        const LorvanCore::Vocabulary& vocabulary) {
    // A new list has no earlier paragraphs to reuse, hence the start index 0. The view model keeps
    // its own list instead and passes the first difference.
    LiveParagraphList list;
    list.update(m, vocabulary.compiled(), 0);
    return list.paragraphs();
}

// Until both measurements are positive the answer is true, so a page not yet laid out starts by
// following. With a viewport of 600 an edge at 660 still follows and one at 661 does not.
bool LiveMeetingRules::following(double viewportHeight, double bottomEdge) {
    if (viewportHeight > 0 && bottomEdge > 0) return bottomEdge <= viewportHeight + followingTolerance;
    return true;
}

// While recording no card has a header. Afterwards only the card that opens a run has one, except
// for the pending speaker in person; online the pending speaker gets a header, but no avatar.
bool LiveMeetingRules::hasSpeakerHeader(MeetingPhase state, const LiveParagraph& p, MeetingMode mode) {
    if (state == MeetingPhase::recording || !p.opensRun) return false;
    return !(p.speakerID == LorvanCore::pendingSpeakerID && mode == MeetingMode::inPerson);
}

bool LiveMeetingRules::hasAvatar(const LiveParagraph& p) { return p.speakerID != LorvanCore::pendingSpeakerID; }

// The order of the checks matters: without a summary backend its message is returned even when
// items exist. Otherwise any item makes the explanation empty.
std::string LiveMeetingRules::overviewExplanation(bool summaryBackendNone, bool noItems, MeetingPhase state) {
    if (summaryBackendNone)
        return "The overview needs the summary endpoint. Turn it on in Settings, or read the transcript.";
    if (!noItems) return {};
    if (state == MeetingPhase::recording)
        return "The overview is written every two minutes, once there is something of the meeting to summarise.";
    return "No overview yet.";
}

// The table sets the order of the groups, and the items keep their own order within each. A kind
// without items gets no group, and a kind missing from the table would not be shown.
std::vector<LiveMeetingRules::OverviewGroup> LiveMeetingRules::overviewGroups(
    const std::vector<MeetingStateItem>& items) {
    static constexpr std::pair<MeetingStateItem::Kind, const char*> table[] = {
        {MeetingStateItem::Kind::summary, "Summary"},
        {MeetingStateItem::Kind::decision, "Decisions"},
        {MeetingStateItem::Kind::actionItem, "Action items"},
        {MeetingStateItem::Kind::openQuestion, "Open questions"},
        {MeetingStateItem::Kind::topic, "Topics"},
    };
    std::vector<OverviewGroup> groups;
    for (const auto& [kind, label] : table) {
        OverviewGroup g{kind, label, {}};
        for (const auto& item : items)
            if (item.kind == kind) g.rows.push_back({item.id, item.owner(), item.text});
        if (!g.rows.empty()) groups.push_back(std::move(g));
    }
    return groups;
}

// Each result lists the large figure's glyph, title and subtitle first, then the glyph and text of
// the activity line. Quiet is built after the switch because its wording depends on the mode.
LiveMeetingRules::ActivityLook LiveMeetingRules::activityLook(const LorvanCore::LiveActivity& activity,
                                                              MeetingMode mode) {
    using Kind = LorvanCore::LiveActivity::Kind;
    static const std::string spoken = "Words appear as they are spoken.";
    switch (activity.kind) {
        case Kind::listening:
            return {Glyph::levelBars, "Listening\u2026", spoken, Glyph::levelBars, "Listening\u2026"};
        case Kind::writing:
            return {Glyph::typingDots, "Writing down the first words\u2026", spoken, Glyph::typingDots,
                    "Writing it down\u2026"};
        // The braces are needed because `n` is initialised inside this case and a later label may
        // not jump past it.
        case Kind::catchingUp: {
            const std::string n = std::to_string(activity.seconds);
            return {Glyph::typingDots, "Writing down the first words\u2026",
                    "About " + n + "s behind \u2014 every word is recorded and will appear.", Glyph::typingDots,
                    "Catching up \u2014 about " + n + "s behind. Nothing is lost."};
        }
        case Kind::quiet:
            break;
    }
    const bool room = mode == MeetingMode::inPerson;
    return {Glyph::waveform, "Ready when you are",
            std::string("Recording the ") + (room ? "room" : "call") +
                ". The transcript starts as soon as someone speaks.",
            Glyph::breathingDot, room ? "Quiet in the room" : "Quiet on the call"};
}

// Higher ring numbers grow more, and sound that is not quiet adds a fixed share. Ring 0 at level
// 0.5 gives 1 + 0.075 + 0.08 = 1.155 when not quiet; ring 2 at full level gives 1.45 when quiet.
// The clamp keeps levels outside 0 to 1 from shrinking or overstretching a ring.
double LiveMeetingRules::ringScale(int ring, double level, bool quiet) {
    const double clamped = std::clamp(level, 0.0, 1.0);
    return 1 + 0.15 * clamped * (ring + 1) + (quiet ? 0 : 0.08 * (ring + 1));
}

}  // namespace LorvanApp
