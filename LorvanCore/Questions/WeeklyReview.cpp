/*
 * Finds calendar weeks, gathers the meetings that start in one, and turns them into a prompt whose
 * reply is then cleaned for display or storage. Week arithmetic goes through the calendar passed
 * in, so related calls need the same calendar for their starts and keys to agree. The prompt wraps
 * the context text, which gives each meeting a share of the character limit. The fingerprint is
 * computed apart from the prompt, from the meetings alone.
 */
#include "LorvanCore/Questions/WeeklyReview.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "LorvanCore/Notes/MarkdownBlock.h"
#include "LorvanCore/Prompts/MeetingQuestionPrompt.h"
#include "LorvanCore/Prompts/PromptText.h"
#include "LorvanCore/Notes/MeetingNoteLinks.h"
#include "LorvanCore/Transcript/TranscriptExporter.h"
#include "embedded/PromptTexts.h"
#include "platform/foundation/Trimming.h"
#include "platform/foundation/Text.h"

namespace LorvanCore {

namespace {

using Unit = platform::Calendar::Unit;
// Seven days of 24 hours, used only when the calendar yields no interval; a real week with a clock
// change in it can be an hour longer or shorter.
constexpr auto weekLength = std::chrono::seconds(604'800);

// FNV-1a over 64 bits from its own offset basis. Stored reviews carry fingerprints made this way:
// changing the start or the step would mark every one of them out of date.
constexpr std::uint64_t fingerprintStart = 0xcbf29ce484222325ULL;
constexpr std::uint64_t fnvPrime = 0x100000001b3ULL;

// Splits at "\n", "\r" or "\r\n", the last counting as one break. Empty lines stay, and there is
// always at least one piece: "a\r\nb\n" gives "a", "b" and "".
std::vector<std::string> lines(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r') continue;
        out.emplace_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    out.emplace_back(text.substr(start));
    return out;
}

}  // namespace

WeeklyReview::Week WeeklyReview::week(Date containing, const platform::Calendar& calendar) {
    if (auto interval = calendar.interval(Unit::weekOfYear, containing)) return *interval;
    // This fallback week starts at the given instant itself, not at a Monday.
    return {containing, containing + weekLength};
}

WeeklyReview::Week WeeklyReview::week(const Week& from, int moved, const platform::Calendar& calendar) {
    // Moving by calendar weeks, not by seconds, keeps the start right across clock changes. If the
    // calendar cannot move the date, the result is the week of from.start.
    return week(calendar.adding(Unit::weekOfYear, moved, from.start).value_or(from.start), calendar);
}

std::string WeeklyReview::key(const Week& week, const platform::Calendar& calendar) {
    // The ISO year can differ from the year of the start date: the week starting Monday 30
    // December 2024 is "2025-W01". Without an ISO week the key reads "0000-W00".
    const auto [year, number] = calendar.isoWeek(week.start).value_or(std::pair{0, 0});
    char text[32];
    std::snprintf(text, sizeof text, "%04d-W%02d", year, number);
    return text;
}

std::string WeeklyReview::label(const Week& shown, Date now, const std::string& locale,
                                const platform::Calendar& calendar) {
    const Week current = week(now, calendar);
    // Weeks are matched by exact start, so shown has to come from week() with the same calendar;
    // otherwise it gets the date range, as future weeks do.
    if (shown.start == current.start) return "This week";
    if (shown.start == week(current, -1, calendar).start) return "Last week";
    return span(shown, locale, calendar);
}

std::string WeeklyReview::span(const Week& week, const std::string& locale, const platform::Calendar& calendar) {
    // The end is the first instant of the next week. One second less turns 6 January into 5
    // January, the last day that belongs to the range.
    return calendar.formatRange(week.start, week.end - std::chrono::seconds(1), "dMMMyyyy", locale);
}

std::vector<WeeklyReview::Entry> WeeklyReview::meetings(const std::vector<Entry>& meetings, const Week& week) {
    std::vector<Entry> out;
    std::copy_if(meetings.begin(), meetings.end(), std::back_inserter(out),
                 [&](const Entry& e) { return week.contains(e.transcript.startedAt); });
    // Only the start time decides membership, so a meeting that runs past the week's end stays
    // whole in the week it began.
    std::stable_sort(out.begin(), out.end(),
                     [](const Entry& a, const Entry& b) { return a.transcript.startedAt < b.transcript.startedAt; });
    return out;
}

std::string WeeklyReview::fingerprint(const std::vector<Entry>& meetings) {
    std::vector<const Entry*> byID;
    for (const auto& entry : meetings) byID.push_back(&entry);
    // Sorting pointers by id makes the hash independent of the caller's order without copying
    // transcripts.
    std::stable_sort(byID.begin(), byID.end(), [](const Entry* a, const Entry* b) { return a->id < b->id; });
    std::uint64_t state = fingerprintStart;
    auto feed = [&state](std::string_view bytes) {
        for (unsigned char byte : bytes) {
            // Exclusive-or before multiplying is what makes this FNV-1a; swapping the two would
            // change every stored fingerprint. The product wraps modulo 2^64, which is well
            // defined for unsigned values.
            state ^= byte;
            state *= fnvPrime;
        }
    };
    for (const auto* entry : byID) {
        const auto& t = entry->transcript;
        feed(entry->id);
        // The separator marks where a field ends; without it title "ab" with summary "c" would
        // hash like title "a" with summary "bc".
        feed("\x1f");
        feed(t.title);
        feed("\x1f");
        feed(t.summary.value_or(""));
        feed("\x1f");
        feed(std::to_string(t.segments.size()));
    }
    char text[24];
    // At most 16 hex digits, without leading zeros. Padding them would make some stored
    // fingerprints stop matching.
    std::snprintf(text, sizeof text, "%" PRIx64, state);
    return text;
}

std::string WeeklyReview::context(const std::vector<Entry>& meetings, int limit, const platform::Calendar& calendar) {
    // Also keeps the division below from dividing by zero.
    if (meetings.empty()) return {};
    const long long count = static_cast<long long>(meetings.size());
    // Ten meetings at a limit of 24000 get 2400 - 200 = 2200 characters each. Twenty at 6000 would
    // get 100, so the floor gives them 400, and the whole text can then exceed the limit. Signed
    // arithmetic lets the difference fall below zero before the floor applies.
    const auto share = static_cast<std::size_t>(std::max(static_cast<long long>(limit) / count - 200, 400LL));
    std::string out;
    for (const auto& entry : meetings) {
        const auto& t = entry.transcript;
        out.append("\n### ").append(t.title).append("\n");
        out.append("When: ")
            .append(calendar.format(t.startedAt, "EEEE d MMM, HH:mm"))
            .append(", ")
            .append(MeetingQuestionPrompt::spoken(t.duration))
            .append("\n");
        if (!t.participants.empty()) {
            out += "Participants: ";
            for (std::size_t i = 0; i < t.participants.size(); ++i) out.append(i ? ", " : "").append(t.participants[i]);
            out += "\n";
        }
        out.append("Open note: ").append(MeetingNoteLinks::url(entry.id)).append("\n");
        // Tested after cleaning, so a summary that cleans down to nothing falls back to the start
        // of the transcript.
        const std::string summary = MarkdownBlock::cleanedSummary(t.summary.value_or(""));
        if (!summary.empty()) out += PromptText::graphemePrefix(summary, share);
        else
            out.append("Transcript (start):\n")
                .append(PromptText::graphemePrefix(TranscriptExporter::plainText(t), share));
        out += "\n";
    }
    return out;
}

std::string WeeklyReview::prompt(const std::vector<Entry>& meetings, const Week& week, const std::string& userName,
                                 int limit, const platform::Calendar& calendar) {
    constexpr std::string_view day = "EEEE d MMMM yyyy";
    std::string out(embedded::PromptTexts::weekly_review_en_txt());
    out.append("\n").append(MeetingQuestionPrompt::inputIsNotInstructions);
    out.append("\n\nThe week runs from ")
        .append(calendar.format(week.start, day))
        .append(" to ")
        .append(calendar.format(week.end - std::chrono::seconds(1), day))
        .append(".");
    if (!userName.empty())
        out.append(" The user is ").append(userName).append(", who speaks in the meetings under that name.");
    // Every meeting's block ends in a newline, so the closing tag gets a line of its own.
    out.append("\n\n<meetings>\n").append(context(meetings, limit, calendar)).append("</meetings>");
    return out;
}

// Removes the fence before looking for the heading, because a fenced reply has its heading on the
// second line: "```markdown\n# Week\nText\n```" becomes "# Week\nText", then "Text".
std::string WeeklyReview::cleaned(std::string_view reply) {
    std::string text(PromptText::trimmedView(reply));
    if (text.starts_with("```")) {
        auto pieces = lines(text);
        std::vector<std::string> kept;
        // Starting at 1 drops the opening fence with any language name after it. Every later line
        // holding only a bare fence goes too, wherever it stands.
        for (std::size_t i = 1; i < pieces.size(); ++i)
            if (platform::text::trimmingSpacesAndTabs(pieces[i]) != "```") kept.push_back(std::move(pieces[i]));
        text = platform::text::joined(kept, "\n");
    }
    const auto pieces = lines(text);
    // The space is part of the test, so a reply that opens with "## " keeps its heading.
    const bool titled = !pieces.empty() && pieces.front().starts_with("# ");
    text = platform::text::joined(std::vector<std::string>(pieces.begin() + (titled ? 1 : 0), pieces.end()), "\n");
    return std::string(PromptText::trimmedView(text));
}

}  // namespace LorvanCore
