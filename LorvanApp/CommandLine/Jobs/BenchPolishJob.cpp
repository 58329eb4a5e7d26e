/*
 * Runs a fixed sentence through each rewrite path and prints how long it took and what came back.
 * Every path is a function handed to one timing helper, which also catches its failure, so a path
 * that fails is reported in the output and the job still ends with 0.
 */
#include <chrono>
#include <functional>
#include <string>

#include "LorvanApp/CommandLine/CLI.h"
#include "LorvanApp/CommandLine/Jobs/Jobs.h"
#include "LorvanCore/Prompts/PromptText.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "polish/Client/CloudClient.h"
#include "polish/Polishers/PolishPrompt.h"

namespace LorvanApp::CLI {

namespace {

// Lower case, unpunctuated and with a filler word, like raw dictation, so the rewrite has
// something to change.
constexpr const char* sampleSentence =
    "also ich wollte nur kurz sagen \u00e4hm dass wir das meeting verschieben m\u00fcssen und dass tebbo die "
    "dokumentation bis freitag fertig macht und danach starten wir die testphase";

// One timed path: its milliseconds and what came back (line breaks shown as " ⏎ "), or why it failed.
void timeLabel(const JobCall& call, const std::string& label, const std::function<std::string()>& body) {
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    };
    auto& out = call.out;
    try {
        std::string result = body();
        // Taken before the text is prepared for printing, so that work is not counted.
        const auto ms = elapsed();
        std::string flat;
        // Goes byte by byte, which leaves multi-byte UTF-8 characters whole because none of their
        // bytes equals a line break.
        for (char ch : result) flat += ch == '\n' ? std::string(" \u23ce ") : std::string(1, ch);
        out << label << ": " << ms << "ms\n  " << call.shown(LorvanCore::PromptText::graphemePrefix(flat, 160))
            << "\n\n";
    } catch (const std::exception& e) {
        out << label << ": FAILED after " << elapsed() << "ms \u2014 " << call.shown(failureText(e)) << "\n\n";
    }
    out << std::flush;
}

}  // namespace

// `--bench-polish`: each rewrite path on one German sentence, the endpoint with the exact polish prompt.
int benchPolishJob(const JobCall& call) {
    const std::string sentence = sampleSentence;
    // The baseline: it hands the sentence back untouched, which also prints the input for
    // comparison.
    timeLabel(call, "whisper only", [&] { return sentence; });
    const auto endpoint = call.setup.settings().textEndpoint();
    if (endpoint.problem()) {
        call.out << "endpoint   : not configured\n" << std::flush;
        return 0;
    }
    LorvanPolish::PolishContext context;
    context.language = LorvanCore::TranscriptionLanguage::german;
    timeLabel(call, "endpoint   ", [&] {
        // The token lookup and the building of the client and prompt are inside the timed
        // function, so they count towards the time and their exceptions are reported as this
        // path's failure.
        return LorvanPolish::CloudClient(endpoint, call.setup.endpointToken(endpoint), 60)
            .complete(LorvanPolish::PolishPromptProbe::build(sentence, context));
    });
    return 0;
}

}  // namespace LorvanApp::CLI
