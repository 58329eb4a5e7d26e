/*
 * Asks the text model for a title for each transcript named on the command line and prints it
 * below the meeting's present title. Endpoint, client and vocabulary are set up once and shared,
 * while transcript, language and prompt are made anew for each file inside the try block. An
 * endpoint problem returns 1 before a file is read; after that the status is 0 even if files
 * failed.
 */
#include <optional>
#include <string>

#include "LorvanApp/CommandLine/CLI.h"
#include "LorvanApp/CommandLine/Jobs/Jobs.h"
#include "LorvanCore/Prompts/MeetingTitleRules.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "LorvanCore/Transcript/TranscriptExporter.h"
#include "polish/Client/CloudClient.h"

namespace LorvanApp::CLI {

// `--title <transcript.json>…`: the title the text model suggests for each meeting, one request at a
// time; a file that fails is reported and the next one goes on.
int titleJob(const JobCall& call) {
    auto& settings = call.setup.settings();
    const auto endpoint = settings.notesEndpoint();
    auto& out = call.out;
    if (const auto problem = endpoint.problem()) {
        out << "endpoint not configured: " << *problem << "\n" << std::flush;
        return 1;
    }
    const LorvanPolish::CloudClient client(endpoint, call.setup.endpointToken(endpoint), 120);
    const auto vocabulary = settings.vocabulary();
    // Argument 2 is the first path. Without one the loop does not run and the job ends with 0.
    for (std::size_t i = 2; i < call.arguments.size(); ++i) {
        const auto& path = call.arguments[i];
        try {
            const auto transcript = readTranscript(path);
            const auto language = languageOf(transcript, settings);
            // The length limit applies only when the endpoint keeps the text on this machine; for
            // one that sends it elsewhere, nullopt is passed instead.
            const std::optional<std::size_t> limit =
                endpoint.sendsDataOffMachine() ? std::nullopt
                                               : std::optional<std::size_t>(LorvanCore::MeetingTitleRules::localLimit);
            const std::string prompt =
                LorvanCore::MeetingTitleRules::instructions(language, vocabulary) + "\n\n" +
                LorvanCore::MeetingTitleRules::material(
                    transcript.summary, LorvanCore::TranscriptExporter::plainText(transcript), language, limit);
            const auto reply = client.complete(prompt);
            // Cleaning can reject a reply; the raw reply is then shown in brackets, so the reader
            // sees what the model said. The vocabulary is applied only to an accepted title, in
            // addition to being part of the instructions.
            const auto title = LorvanCore::MeetingTitleRules::clean(reply);
            const std::string result = title ? vocabulary.apply(*title) : "(unusable: " + reply + ")";
            out << call.shown(transcript.title) << "\n  \u2192 " << call.shown(result) << "\n" << std::flush;
        } catch (const std::exception& e) {
            out << call.shown(path) << ": " << call.shown(failureText(e)) << "\n" << std::flush;
        }
    }
    return 0;
}

}  // namespace LorvanApp::CLI
