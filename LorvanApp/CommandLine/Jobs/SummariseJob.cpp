/*
 * Reads one saved transcript, prints a header of facts about it, then goes one of three ways: it
 * prints the assembled prompt, sends that prompt once to the model named in the environment, or
 * hands the plain text to MeetingNotesWriter and prints the notes with the time they took. The
 * header is flushed before any request, so it is there even when the request fails. A transcript
 * that cannot be read, an endpoint with a problem or an exception from the model ends the job with
 * 1.
 */
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "LorvanApp/CommandLine/CLI.h"
#include "LorvanApp/CommandLine/Jobs/Jobs.h"
#include "LorvanApp/Controllers/Meetings/Live/EndpointTextModel.h"
#include "LorvanCore/Prompts/MeetingNotesWriter.h"
#include "LorvanCore/Prompts/SummaryPrompt.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "LorvanCore/Transcript/TranscriptExporter.h"
#include "polish/Client/CloudClient.h"

namespace LorvanApp::CLI {

namespace {

// Words as a reader of the record counts them: pieces between single spaces.
std::size_t wordCount(const LorvanCore::MeetingTranscript& transcript) {
    std::size_t words = 0;
    for (const auto& segment : transcript.segments) {
        std::size_t from = 0;
        // The bound is inclusive because from ends one past the text: for "a  b" (size 4) the
        // pieces are 0-1, the empty 2-2 and 3-4, which gives two words, and from becomes 5 and
        // stops the loop. An empty text passes once with an empty piece and adds nothing.
        while (from <= segment.text.size()) {
            const auto end = std::min(segment.text.find(' ', from), segment.text.size());
            words += end > from;
            from = end + 1;
        }
    }
    return words;
}

}  // namespace

// `--summarise <transcript.json>`: the meeting's notes as the application would write them, or with
// LORVAN_SUMMARY_MODEL one request to that model, or with LORVAN_PRINT_PROMPT only the prompt.
int summariseJob(const JobCall& call) {
    auto& settings = call.setup.settings();
    LorvanCore::MeetingTranscript transcript;
    try {
        transcript = readTranscript(call.arguments[2]);
    } catch (const std::exception& e) {
        call.err << failureText(e) << "\n";
        return 1;
    }
    auto endpoint = settings.notesEndpoint();
    const char* model = std::getenv("LORVAN_SUMMARY_MODEL");
    // Changes this local endpoint only, not the settings. A variable that is set but empty still
    // counts as an override, since only a null pointer means unset.
    if (model) endpoint.model = model;
    auto& out = call.out;
    // Checked after the override, so the model that will really be used is judged. It also comes
    // before the prompt is printed, so printing needs a configured endpoint too.
    if (const auto problem = endpoint.problem()) {
        out << "endpoint not configured: " << *problem << "\n" << std::flush;
        return 1;
    }
    const auto language = languageOf(transcript, settings);
    out << "meeting:  " << call.shown(transcript.title) << "\n";
    out << "language: " << LorvanCore::TranscriptionLanguages::rawValue(language) << "\n";
    out << "length:   " << LorvanCore::TranscriptExporter::timestamp(transcript.duration) << "\n";
    out << "words:    " << wordCount(transcript) << "\n";
    out << "model:    " << call.shown(endpoint.model) << "\n";
    out << "---\n" << std::flush;
    const std::string body = LorvanCore::TranscriptExporter::plainText(transcript);
    const std::string prompt = LorvanCore::SummaryPrompt::assemble(settings.summaryInstructions(language), body,
                                                                   language, transcript.startedAt);
    // Looked at before the model override: with both variables set the prompt is printed and no
    // request is sent. Being set is enough; the value is not read.
    if (std::getenv("LORVAN_PRINT_PROMPT")) {
        out << call.shown(prompt) << "\n" << std::flush;
        return 0;
    }
    try {
        if (model) {
            const auto reply = LorvanPolish::CloudClient(endpoint, call.setup.endpointToken(endpoint), 300)
                                   .complete(prompt);
            out << call.shown(reply) << "\n" << std::flush;
            return 0;
        }
        // A steady clock, so a change of the system time during the request cannot distort the
        // result. The cast to seconds cuts the fraction: 12.9 s prints as 12.
        const auto start = std::chrono::steady_clock::now();
        LorvanCore::MeetingNotesWriter::Services services;
        services.logLine = [](std::string_view) {};  // a job that only reads keeps no log file
        const auto notes = LorvanCore::MeetingNotesWriter::write(
            body, language, transcript.startedAt, settings, 120,
            [&call](const LorvanCore::CloudEndpoint& chosen) -> std::shared_ptr<LorvanCore::MeetingTextModel> {
                // The token is looked up for the endpoint the writer passes in, not for the one
                // resolved above, so endpoint and token stay a pair whichever one it chooses.
                return std::make_shared<EndpointTextModel>(chosen, call.setup.endpointToken(chosen),
                                                           LorvanCore::MeetingNotesWriter::clientTimeoutSeconds);
            },
            {}, services);
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
        out << call.shown(notes) << "\n--- " << seconds.count() << " s\n" << std::flush;
        return 0;
    } catch (const std::exception& e) {
        call.err << call.shown(failureText(e)) << "\n";
        return 1;
    }
}

}  // namespace LorvanApp::CLI
