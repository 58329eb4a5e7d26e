#include "LorvanCore/Prompts/MeetingNotesWriter.h"

#include "LorvanCore/Prompts/PromptText.h"
#include "LorvanCore/Prompts/SummaryPrompt.h"
#include "LorvanCore/Prompts/TranscriptChunker.h"
#include "LorvanCore/Services/Deadline.h"
#include "LorvanCore/Services/Log.h"
#include "LorvanCore/Services/ParallelMap.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "platform/foundation/ErrorDescription.h"

namespace LorvanCore {

namespace {

void logLine(const MeetingNotesWriter::Services& services, const std::string& line) {
    if (services.logLine) services.logLine(line);
    else Log::file(line);
}

std::string describe(const std::exception_ptr& error) {
    return platform::describe(error, "Unknown error.");
}

// The summary prompt of one meeting without its text: every request of a pass, partial or final, carries
// the same instructions and clauses and differs only between the tags, so the frame (with its dated
// clause) is built once.
struct PromptFrame {
    std::string instructions;
    std::string head;  // after the instructions and their blank line, up to the opening tag's line feed
    std::string tail;  // from the line feed before the closing tag

    PromptFrame(const std::string& instructions, TranscriptionLanguage language, MeetingNotesWriter::Date heldOn)
        : instructions(instructions) {
        const std::string empty = SummaryPrompt::assemble(instructions, "", language, heldOn);
        const std::size_t close = empty.rfind("\n</");
        // The safety clause opens with a blank line, so the prompt is the instructions, "\n\n" and the rest.
        head = empty.substr(instructions.size() + 2, close - instructions.size() - 2);
        tail = empty.substr(close);
    }
    // The model is asked with the instructions and the rest apart; an endpoint model joins the two with a
    // blank line, so the endpoint receives the summary prompt unchanged.
    std::string input(std::string_view text) const {
        std::string out;
        out.reserve(head.size() + text.size() + tail.size());
        out.append(head).append(text).append(tail);
        return out;
    }
};

// One request within the caller's seconds. A request abandoned at its deadline keeps running on its
// own, so it holds the model itself.
std::string request(const std::shared_ptr<MeetingTextModel>& model, const PromptFrame& frame, std::string_view text,
                    double seconds, std::stop_token stop, platform::TimerService& timers) {
    return withTimeout<std::string>(
        seconds, MeetingNotesWriter::timeLimitLabel,
        [model, instructions = frame.instructions, input = frame.input(text)](std::stop_token token) {
            return model->complete(instructions, input, token);
        },
        stop, timers);
}

}  // namespace

MeetingNotesWriter::Error::Error(Kind kind)
    : platform::LocalizedError(kind == Kind::notShortened ? "The summary model did not shorten the transcript enough."
                                                          : "Summary context limit reached."),
      kind_(kind) {}

std::string MeetingNotesWriter::instructions(const std::string& summaryInstructions, const Vocabulary& vocabulary,
                                             TranscriptionLanguage language) {
    const auto clause = vocabulary.promptClause(language);
    return clause ? summaryInstructions + "\n\n" + *clause : summaryInstructions;
}

std::string MeetingNotesWriter::write(
    const std::string& body, TranscriptionLanguage language, Date heldOn, const AppSettings& settings, double seconds,
    const std::function<std::shared_ptr<MeetingTextModel>(const CloudEndpoint&)>& makeModel, std::stop_token stop,
    const Services& services) {
    auto endpoint = [&](CloudEndpoint cloud) {
        return Endpoint{cloud.model, cloud.sendsDataOffMachine(), [makeModel, cloud] { return makeModel(cloud); }};
    };
    const Vocabulary vocabulary = settings.vocabulary();
    return write(body, language, heldOn, instructions(settings.summaryInstructions(language), vocabulary, language),
                 vocabulary, endpoint(settings.notesEndpoint()), endpoint(settings.textEndpoint()), seconds,
                 std::move(stop), services);
}

std::string MeetingNotesWriter::write(const std::string& body, TranscriptionLanguage language, Date heldOn,
                                      const std::string& instructions, const Vocabulary& vocabulary,
                                      const Endpoint& notes, const Endpoint& text, double seconds, std::stop_token stop,
                                      const Services& services) {
    logLine(services, "meeting summary: " + TranscriptionLanguages::rawValue(language) + ", model " + notes.model);
    std::exception_ptr failure;
    try {
        return vocabulary.apply(condense(body, language, heldOn, instructions, notes, seconds, stop, services));
    } catch (...) {
        failure = std::current_exception();
    }
    if (text.model == notes.model || platform::isError<platform::CancellationError>(failure))
        std::rethrow_exception(failure);
    logLine(services,
            "meeting summary with " + notes.model + " failed (" + describe(failure) + "); trying " + text.model);
    return vocabulary.apply(condense(body, language, heldOn, instructions, text, seconds, stop, services));
}

std::string MeetingNotesWriter::condense(const std::string& body, TranscriptionLanguage language, Date heldOn,
                                         const std::string& instructions, const Endpoint& endpoint, double seconds,
                                         std::stop_token stop, const Services& services) {
    const std::shared_ptr<MeetingTextModel> model = endpoint.makeModel();
    const long limit = endpoint.sendsDataOffMachine ? remotePartLimit : localPartLimit;
    platform::TimerService& timers = *services.timers;
    const PromptFrame frame(instructions, language, heldOn);
    std::string current = body;
    for (int pass = 1;; ++pass) {
        const std::vector<std::string> parts = TranscriptChunker::split(current, limit);
        if (parts.size() == 1) return request(model, frame, current, seconds, stop, timers);
        const std::size_t length = PromptText::characterCount(current);
        logLine(services, "meeting summary: round " + std::to_string(pass) + ", " + std::to_string(parts.size()) +
                              " parts of " + std::to_string(length) + " characters");
        const std::vector<std::string> notes = mapInParallel<std::string, std::string>(
            parts, width,
            [&](const std::string& part, std::stop_token token) {
                return request(model, frame, part, seconds, token, timers);
            },
            stop);
        std::string joined;
        for (std::size_t i = 0; i < notes.size(); ++i) {
            if (i > 0) joined += "\n\n";
            joined += notes[i];
        }
        if (PromptText::characterCount(joined) >= length) throw Error(Error::Kind::notShortened);
        if (pass == maximumPasses) throw Error(Error::Kind::contextLimitReached);
        current = std::move(joined);
    }
}

}  // namespace LorvanCore
