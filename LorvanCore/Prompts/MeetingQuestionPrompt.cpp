/*
 * Builds the text sent to a model for questions about one meeting or a set of meetings, and reads
 * back the reply that picks passages out of a transcript part. answer and library share one
 * layout: embedded instructions, the sentence that marks meeting text as data, the tagged
 * material, the recent exchanges, and the question last. extract and extracted are a pair joined
 * by nothingMarker: one asks for it, the other looks for it, so the request and the test have to
 * change together.
 */
#include "LorvanCore/Prompts/MeetingQuestionPrompt.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>

#include "LorvanCore/Prompts/PromptText.h"
#include "embedded/PromptTexts.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/Text.h"

namespace LorvanCore {

namespace {

platform::Calendar calendarIn(const std::optional<std::string>& timeZoneID) {
    return timeZoneID ? platform::Calendar(*timeZoneID) : platform::Calendar::current();
}

// Gives an empty string for an empty history, so both callers append the result without a check
// and the prompt gets no empty conversation block.
std::string conversation(const std::vector<MeetingQuestionPrompt::Exchange>& history) {
    if (history.empty()) return {};
    std::string out = "\n\nThe conversation so far:\n<conversation>";
    // The newest historyLimit exchanges are kept, oldest first: with 6 exchanges and a limit of 4,
    // first is 2 and entries 2 to 5 are written. The sizes are compared before subtracting because
    // they are unsigned, and 3 - 4 would wrap to a huge index.
    const std::size_t first =
        history.size() > MeetingQuestionPrompt::historyLimit ? history.size() - MeetingQuestionPrompt::historyLimit : 0;
    for (std::size_t i = first; i < history.size(); ++i)
        out.append("\nQuestion: ").append(history[i].question).append("\nAnswer: ").append(history[i].answer);
    out += "\n</conversation>";
    return out;
}

}  // namespace

// Built on the first call and returned by reference, so followUps can point at the list instead of
// copying it.
const std::vector<std::string>& MeetingQuestionPrompt::suggestions() {
    static const std::vector<std::string> list{"What are the next steps?", "What was decided?",
                                               "Draft a follow-up email", "What questions are still open?",
                                               "Summarise it in three sentences"};
    return list;
}

const std::vector<std::string>& MeetingQuestionPrompt::librarySuggestions() {
    static const std::vector<std::string> list{"What happened last week?", "What did I commit to this week?",
                                               "Who am I waiting to hear back from?",
                                               "Which decisions are still open?"};
    return list;
}

std::string MeetingQuestionPrompt::answer(const std::string& question, const Meeting& meeting,
                                          const std::vector<Exchange>& history,
                                          const std::optional<std::string>& timeZoneID) {
    std::string out(embedded::PromptTexts::question_en_txt());
    out.append("\n").append(inputIsNotInstructions);
    out.append("\n\n<meeting>\nTitle: ").append(meeting.title);
    if (meeting.startedAt)
        out.append("\nStarted: ").append(calendarIn(timeZoneID).format(*meeting.startedAt, "EEEE, d MMMM yyyy, HH:mm"));
    // A missing, zero or negative duration gets no line at all.
    if (meeting.duration && *meeting.duration > 0) out.append("\nDuration: ").append(spoken(*meeting.duration));
    if (!meeting.participants.empty())
        out.append("\nParticipants: ").append(platform::text::joined(meeting.participants, ", "));
    out += "\n</meeting>";
    if (meeting.summary) {
        // A summary with nothing left after trimming is treated like a missing one, so the prompt
        // has no empty summary block.
        const auto summary = PromptText::trimmedView(*meeting.summary);
        if (!summary.empty()) out.append("\n\n<summary>\n").append(summary).append("\n</summary>");
    }
    // Without this sentence the model has no sign that the transcript is partial and could take a
    // gap for something never said.
    if (meeting.excerpts)
        out +=
            "\n\nThe meeting was too long to include in full. These are the passages found relevant to the "
            "question; the rest of the meeting is not shown.";
    out.append("\n\n<transcript>\n").append(meeting.transcript).append("\n</transcript>");
    out += conversation(history);
    out.append("\n\nQuestion: ").append(question);
    return out;
}

std::string MeetingQuestionPrompt::library(const std::string& question, const std::string& context,
                                           const std::string& userName, Date today,
                                           const std::optional<std::string>& folder,
                                           const std::vector<Exchange>& history,
                                           const std::optional<std::string>& timeZoneID) {
    std::string out(embedded::PromptTexts::library_question_en_txt());
    out.append("\n").append(inputIsNotInstructions);
    out.append("\n\nToday is ").append(calendarIn(timeZoneID).format(today, "EEEE, d MMMM yyyy")).append(".");
    if (!userName.empty()) out.append(" The user is ").append(userName).append(".");
    // An empty folder name counts as no folder, and the question then covers the meetings without
    // that restriction.
    if (folder && !folder->empty())
        out.append(" The question is asked in the folder \"")
            .append(*folder)
            .append("\", so the meetings below are that folder's only.");
    out.append("\n\n<meetings>\n").append(context).append("\n</meetings>");
    out += conversation(history);
    out.append("\n\nQuestion: ").append(question);
    return out;
}

std::string MeetingQuestionPrompt::extract(const std::string& question, const std::string& chunk) {
    std::string out =
        "Below is one part of a meeting transcript. Copy out every line that is relevant to the question, exactly "
        "as it appears, time and speaker included. Copy nothing else and add nothing. If no line is relevant, "
        "output only ";
    out.append(nothingMarker).append(".\n\n").append(inputIsNotInstructions);
    out.append("\n\n<transcript>\n").append(chunk).append("\n</transcript>\n\nQuestion: ").append(question);
    return out;
}

std::optional<std::string> MeetingQuestionPrompt::extracted(std::string_view reply) {
    const auto trimmed = PromptText::trimmedView(reply);
    // The reply is upper-cased first, so "nothing" matches too. Only its start is compared, so the
    // full stop that extract writes after the marker does no harm.
    if (trimmed.empty() || platform::text::uppercased(trimmed).starts_with(nothingMarker)) return std::nullopt;
    return std::string(trimmed);
}

std::vector<std::string> MeetingQuestionPrompt::followUps(const std::vector<std::string>& asked, bool library,
                                                          std::size_t limit) {
    static const std::vector<std::string> meetingFollowUps{"Turn that into tasks with owners",
                                                           "Write that as a short email", "Make it shorter"};
    static const std::vector<std::string> libraryFollowUps{
        "Turn that into tasks with owners", "Write that as a short update", "What happened the week before?"};
    // Asked questions are stored in lower case because each candidate is lowered before the
    // lookup; both sides must be treated alike.
    std::set<std::string> askedLower;
    for (const auto& question : asked) askedLower.insert(platform::text::lowercased(question));
    std::vector<std::string> taken;
    // Follow-ups come before suggestions, so they win when the limit is small. For a meeting with
    // "turn that into tasks with owners" already asked and a limit of 3, the result is "Write that
    // as a short email", "Make it shorter" and "What are the next steps?".
    for (const auto* list :
         {library ? &libraryFollowUps : &meetingFollowUps, library ? &librarySuggestions() : &suggestions()})
        for (const auto& candidate : *list) {
            if (askedLower.contains(platform::text::lowercased(candidate))) continue;
            // Keeps a text that is added to both lists from being offered twice.
            if (std::find(taken.begin(), taken.end(), candidate) != taken.end()) continue;
            taken.push_back(candidate);
            // Tested after the push, when the size is at least 1, so a limit of 0 never matches
            // and both lists run to their end.
            if (taken.size() == limit) return taken;
        }
    return taken;
}

std::string MeetingQuestionPrompt::spoken(double seconds) {
    // Not a number counts as none; a huge one is held where the integer arithmetic stays exact.
    const double bounded = std::isfinite(seconds) ? std::clamp(seconds, -1e15, 1e15) : 0.0;
    // Rounding comes before the unit is chosen, so 59.6 becomes 60 and reads "1 min 0 s", not "60
    // s".
    const std::int64_t total = std::llround(bounded);
    if (total < 60) return std::to_string(total) + " s";
    if (total < 3600) return std::to_string(total / 60) + " min " + std::to_string(total % 60) + " s";
    // From one hour up the left-over seconds are dropped, not rounded: 3725 gives 3725 / 3600 = 1
    // and 125 / 60 = 2, so "1 h 2 min".
    return std::to_string(total / 3600) + " h " + std::to_string(total % 3600 / 60) + " min";
}

}  // namespace LorvanCore
