/*
 * Runs the built-in format cases through a polisher, lets FormatCheck judge each output and prints
 * a mark, the time and the violations. The optional word picks the backend; an unknown word, or an
 * endpoint that is not configured, leaves the list empty and ends the job with 1. One failure
 * counter serves the whole run, and a single failed case makes the exit status 1.
 */
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LorvanApp/CommandLine/CLI.h"
#include "LorvanApp/CommandLine/Jobs/Jobs.h"
#include "LorvanCore/Polishing/FormatCheck.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "platform/foundation/Text.h"
#include "polish/Polishers/EndpointPolisher.h"
#include "polish/Polishers/PassthroughPolisher.h"

namespace LorvanApp::CLI {

namespace {

// Owns its polisher, so a Backend can be moved into the list but not copied. The label is only for
// the heading above the results.
struct Backend {
    std::string label;
    std::unique_ptr<LorvanPolish::Polisher> polisher;
};

// The local language-model server's chat address, as llama-server serves it by default.
constexpr const char* localServerURL = "http://127.0.0.1:8080/v1/chat/completions";

// The e-mail preferences are fixed here rather than taken from the user's settings, so a case is
// judged under the same rules on every machine. Only the target application and the language come
// from the case.
LorvanPolish::PolishContext contextOf(const LorvanCore::FormatCheck::Case& c) {
    LorvanPolish::PolishContext context;
    context.targetApp = c.targetApp;
    context.language = c.language;
    context.preferences.emailShortParagraphs = false;
    context.preferences.emailBlankLines = true;
    context.preferences.emailBullets = true;
    return context;
}

}  // namespace

// `--test-formats [backend]`: the built-in format cases through one real polisher.
int testFormatsJob(const JobCall& call) {
    auto& out = call.out;
    const std::optional<std::string> word =
        call.arguments.size() >= 3 ? std::optional<std::string>(call.arguments[2]) : std::nullopt;
    std::vector<Backend> backends;
    // No word means the same as "endpoint". When the endpoint has a problem the reason is printed
    // and nothing is added, so the job then stops at the check for an empty list.
    if (!word || *word == "endpoint") {
        const auto endpoint = call.setup.settings().textEndpoint();
        if (const auto problem = endpoint.problem()) {
            out << "endpoint: not configured \u2014 " << *problem << "\n";
        } else {
            backends.push_back({"endpoint(" + call.shown(endpoint.model) + ")",
                                std::make_unique<LorvanPolish::EndpointPolisher>(
                                    endpoint, call.setup.endpointToken(endpoint), 60)});
        }
    } else if (*word == "none") {
        backends.push_back({"none", std::make_unique<LorvanPolish::PassthroughPolisher>()});
    } else if (*word == "local") {
        // Built without the user's endpoint settings: fixed format and address, and an empty
        // token.
        backends.push_back({"local(llama.cpp)", std::make_unique<LorvanPolish::EndpointPolisher>(
                                                    LorvanCore::CloudEndpoint{LorvanCore::CloudAPIFormat::openAICompatible,
                                                                              localServerURL, "local"},
                                                    "", 120)});
    }
    if (backends.empty()) {
        out << "no backend to test\n" << std::flush;
        return 1;
    }
    const auto& cases = LorvanCore::FormatCheck::cases();
    int failed = 0;
    for (const auto& backend : backends) {
        out << "\n=== " << backend.label << " ===\n" << std::flush;
        long long total = 0;
        for (const auto& c : cases) {
            const auto start = std::chrono::steady_clock::now();
            std::string output;
            try {
                output = backend.polisher->polish(c.input, contextOf(c));
            } catch (const std::exception& e) {
                // An exception counts as one failed case and the loop goes on with the next, so
                // one refused request does not hide the results of the others.
                ++failed;
                out << "  \u2717 " << c.name << ": threw \u2014 " << call.shown(failureText(e)) << "\n" << std::flush;
                continue;
            }
            // Taken right after the polisher returns, so checking and printing are not part of the
            // time.
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                  start)
                                .count();
            total += ms;
            const auto violations = LorvanCore::FormatCheck::violations(output, c);
            if (violations.empty()) {
                out << "  \u2713 " << c.name << " (" << ms << "ms)\n";
            } else {
                ++failed;
                out << "  \u2717 " << c.name << " (" << ms << "ms): " << platform::text::joined(violations, "; ")
                    << "\n";
                // Every line, blank ones too: the layout is what failed.
                std::size_t from = 0;
                // Splits at each newline, so "a\n\nb" gives the rows "a", "" and "b", and an empty
                // output gives one blank row. After the last newline end is npos; the length
                // passed to substr is then far too large, and substr cuts it to what is left.
                while (true) {
                    const auto end = output.find('\n', from);
                    out << "      | " << call.shown(output.substr(from, end - from)) << "\n";
                    if (end == std::string::npos) break;
                    from = end + 1;
                }
            }
            out << std::flush;
        }
        // At least 1, so an empty list of cases cannot divide by zero. The average is a whole
        // number: 1000 ms over 3 cases prints as 333.
        const auto count = static_cast<long long>(cases.size() < 2 ? 1 : cases.size());
        out << "  total " << total << "ms, avg " << total / count << "ms\n";
    }
    if (failed > 0) {
        out << "\n" << failed << " format case(s) failed\n" << std::flush;
        return 1;
    }
    out << "\nall format cases passed\n" << std::flush;
    return 0;
}

}  // namespace LorvanApp::CLI
