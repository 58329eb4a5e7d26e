/*
 * Answers a question from one meeting's transcript or from a context built over many meetings. The
 * scope picks the path: a meeting goes to aboutMeeting, which sends the text whole when the
 * chunker leaves it in one part and otherwise has passages pulled from each part first; a library
 * becomes one prompt and one request. Nothing is kept between calls, and what send throws passes
 * on to the caller.
 */
#include "LorvanCore/Questions/MeetingQuestions.h"

#include "LorvanCore/Notes/MarkdownBlock.h"
#include "LorvanCore/Prompts/PromptText.h"
#include "LorvanCore/Prompts/TranscriptChunker.h"
#include "LorvanCore/Transcript/TranscriptExporter.h"
#include "platform/foundation/LocalizedError.h"

namespace LorvanCore {

std::string MeetingQuestions::aboutMeeting(const Question& question, const MeetingTranscript& transcript,
                                           const PromptSender& send, int budget, std::stop_token stop) {
    const std::string text = TranscriptExporter::plainText(transcript);
    // Thrown before the first send, so a meeting without text costs no request.
    if (text.empty()) throw platform::LocalizedError(noTranscript);
    MeetingQuestionPrompt::Meeting meeting{.title = transcript.title,
                                           .transcript = text,
                                           .summary = MarkdownBlock::cleanedSummary(transcript.summary.value_or("")),
                                           .startedAt = transcript.startedAt,
                                           .duration = transcript.duration,
                                           .participants = transcript.participants};
    const auto parts = TranscriptChunker::split(text, budget);
    if (parts.size() > 1) {
        std::string passages;
        for (const auto& part : parts) {
            // send gets the token too; checking here as well ends the loop before another part's
            // request is built.
            if (stop.stop_requested()) throw platform::CancellationError();
            const auto found =
                MeetingQuestionPrompt::extracted(send(MeetingQuestionPrompt::extract(question.text, part), stop));
            if (!found) continue;
            if (!passages.empty()) passages += '\n';
            passages += *found;
        }
        // Joined passages can outgrow the budget again: four of 1500 characters with three
        // newlines make 6003, so a budget of 6000 drops the last three. The cut falls at the end,
        // on the latest parts. A negative budget becomes 0 first, since the cast would turn it
        // into a huge size.
        passages = PromptText::graphemePrefix(passages, static_cast<std::size_t>(std::max(budget, 0)));
        // With no passage found the final request still goes out, with the placeholder standing in
        // for the transcript.
        meeting.transcript = passages.empty() ? std::string(nothingMatched) : passages;
        meeting.excerpts = true;
    }
    return send(MeetingQuestionPrompt::answer(question.text, meeting, question.history, question.timeZoneID), stop);
}

MeetingQuestions::Answer MeetingQuestions::answer(const Question& question, const Scope& scope,
                                                  const PromptSender& send, int budget, std::stop_token stop) {
    if (const auto* one = std::get_if<MeetingScope>(&scope))
        return {aboutMeeting(question, one->transcript, send, budget, stop), {}};
    const auto& library = std::get<LibraryScope>(scope);
    const auto calendar =
        question.timeZoneID ? platform::Calendar(*question.timeZoneID) : platform::Calendar::current();
    auto context = MeetingLibraryContext::build(question.text, library.meetings, budget, question.now, calendar);
    const auto prompt = MeetingQuestionPrompt::library(question.text, context.text, question.userName, question.now,
                                                       library.folder, question.history, question.timeZoneID);
    // The sources are the meetings quoted in the prompt, whether or not the reply uses them.
    return {send(prompt, stop), std::move(context.sourceIDs)};
}

}  // namespace LorvanCore
