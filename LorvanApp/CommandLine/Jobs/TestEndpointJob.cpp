/*
 * Prints how the text endpoint is set up, then sends one short request and prints the reply or the
 * error. Neither a configuration problem nor a failed request changes the exit status, which is 0
 * in both cases, so a caller has to read the output to learn the outcome.
 */
#include <string>

#include "LorvanApp/CommandLine/CLI.h"
#include "LorvanApp/CommandLine/Jobs/Jobs.h"
#include "LorvanCore/Prompts/PromptText.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "polish/Client/CloudClient.h"

namespace LorvanApp::CLI {

// `--test-endpoint`: how the text endpoint is configured, then one short request and what came back.
int testEndpointJob(const JobCall& call) {
    const auto& settings = call.setup.settings();
    const auto endpoint = settings.textEndpoint();
    // Keeps an unset address or model visible in the table instead of leaving its row blank.
    auto orEmpty = [](const std::string& text) { return text.empty() ? std::string("<empty>") : text; };
    auto& out = call.out;
    out << "backend:  " << (settings.summaryBackend() == LorvanCore::SummaryBackend::none ? "none" : "endpoint") << "\n";
    out << "preset:   " << settings.cloudPresetID() << "\n";
    out << "format:   " << (endpoint.format == LorvanCore::CloudAPIFormat::anthropic ? "anthropic" : "openAICompatible")
        << "\n";
    out << "endpoint: " << call.shown(orEmpty(endpoint.url)) << "\n";
    out << "model:    " << call.shown(orEmpty(endpoint.model)) << "\n";
    out << "account:  " << call.shown(endpoint.credentialAccount()) << "\n";
    // Asked for by account name, so that an absent token can be told from a present one. Only its
    // length in characters is printed, not the token itself.
    const auto token = call.setup.token(endpoint.credentialAccount());
    out << "token:    "
        << (token ? "present, " + std::to_string(LorvanCore::PromptText::characterCount(*token)) + " chars"
                  : std::string("MISSING"))
        << "\n";
    if (const auto problem = endpoint.problem()) out << "problem:  " << *problem << "\n";
    // Flushed before the request, so the configuration can be read while the server is still being
    // waited for.
    out << std::flush;
    // Sent even when a problem was printed: the reply or the error says what the server makes of it.
    try {
        const auto reply = LorvanPolish::CloudClient(endpoint, call.setup.endpointToken(endpoint), 60).complete(
            "Reply with the single word: ok");
        out << "\nreply: " << call.shown(reply) << "\n";
    } catch (const std::exception& e) {
        out << "\nerror: " << call.shown(failureText(e)) << "\n";
    }
    out << std::flush;
    return 0;
}

}  // namespace LorvanApp::CLI
