/*
 * Times the speech recognisers on one recording and then times language models rewriting the
 * recognised text. Work passes through small timing helpers, and a failure is caught per
 * recogniser or per model so that the rest still run. The two halves share three variables: the
 * text to rewrite, whether any recogniser finished, and the exit status. The recognisers must
 * therefore run first, and only they can turn the status to 1 once the recording has been read.
 */
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "LorvanApp/CommandLine/CLI.h"
#include "LorvanApp/CommandLine/Jobs/Jobs.h"
#include "LorvanCore/Prompts/PromptText.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "LorvanVirel/ParakeetTranscriber.h"
#include "platform/foundation/JsonLibrary.h"
#include "platform/foundation/URL.h"
#include "platform/http/HttpClient.h"
#include "polish/Polishers/EndpointPolisher.h"
#include "stt/WhisperEngine.h"

namespace LorvanApp::CLI {

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time cannot distort a run. If the work throws,
// no time is returned and the exception reaches the caller's handler.
double millisecondsOf(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The middle of the runs (index count / 2 once sorted).
double median(std::vector<double> runs) {
    // Sorts its own copy, so the caller's runs keep their order. Runs of 900, 700 and 800 ms sort
    // to 700, 800, 900, and index 3 / 2 = 1 gives 800. The list must not be empty.
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

// The ids the endpoint's model listing offers, or none when it gives no {"data":[{"id":…}]} answer.
std::optional<std::vector<std::string>> offeredModels(const LorvanCore::CloudEndpoint& endpoint,
                                                      const std::string& token) {
    std::string url = endpoint.url;
    const std::string completions = "/chat/completions";
    // Turns a path such as /v1/chat/completions into /v1/models. The search resumes 7 characters
    // on, the length of "/models", so it never rescans what it has just written. A URL without the
    // completions path stays as it is.
    for (auto at = url.find(completions); at != std::string::npos; at = url.find(completions, at + 7))
        url.replace(at, completions.size(), "/models");
    if (!platform::URLComponents::parse(url)) return std::nullopt;
    platform::HttpRequest request;
    request.url = url;
    request.timeout = std::chrono::seconds(60);
    request.headers.set("Authorization", "Bearer " + token);
    try {
        // With exceptions off, a body that is not JSON parses to a discarded value, which is no
        // object and so ends in "none" on the next line.
        const auto body = nlohmann::json::parse(platform::HttpClient::shared().send(request).body, nullptr, false);
        if (!body.is_object() || !body.contains("data") || !body["data"].is_array()) return std::nullopt;
        std::vector<std::string> ids;
        for (const auto& model : body["data"]) {
            // An entry that is no object rejects the whole listing, while an object without a
            // string id is merely skipped.
            if (!model.is_object()) return std::nullopt;
            if (model.contains("id") && model["id"].is_string()) ids.push_back(model["id"].get<std::string>());
        }
        return ids;
    } catch (const std::exception&) {
        // A failed request only costs the "offered" line; the rewrites are still timed.
        return std::nullopt;
    }
}

}  // namespace

// `--bench-dictation <wav>`: every speech recogniser on this computer timed on one dictation (a warm-up,
// then the middle of three runs), then the rewrite of its text at the text endpoint with the configured
// model and those named in LORVAN_BENCH_MODELS. A recogniser that cannot load is named on standard
// error and ends the job with status 1 once everything else has been timed.
int benchDictationJob(const JobCall& call) {
    auto& out = call.out;
    std::vector<float> samples;
    try {
        samples = loadWAV(call.arguments[2]);
    } catch (const std::exception& e) {
        call.err << call.shown(failureText(e)) << "\n";
        return 1;
    }
    auto& settings = call.setup.settings();
    const auto language = settings.language();
    // At 16000 samples per second, 40000 samples print as 2.5s.
    out << format("audio: %.1fs", {static_cast<double>(samples.size()) / 16000.0}) << "\n\u2014 speech to text \u2014\n"
        << std::flush;
    const auto timingLine = [&](std::string_view name, const std::vector<double>& runs, double load,
                                const std::string& text) {
        out << format("%-34@ %7.0f ms   (load %.0f ms)", {std::string_view(call.shown(name)), median(runs), load})
            << "\n  " << call.shown(LorvanCore::PromptText::graphemePrefix(text, 140)) << "\n" << std::flush;
    };
    // Each recogniser is timed on its own: one that cannot load (Parakeet's model missing with the hub
    // out of reach, a damaged Whisper file) is reported and the others are still timed.
    std::string dictated;
    // Kept apart from the text because a recogniser may finish with an empty text, which still
    // counts as transcribed.
    bool transcribed = false;
    int status = 0;
    // The work stores its text and sets the flag as its last steps, so a recogniser that throws
    // midway leaves both untouched.
    const auto timed = [&](std::string_view name, const std::function<void()>& work) {
        try {
            work();
        } catch (const std::exception& e) {
            call.err << call.shown(name) << ": not timed \u2014 " << call.shown(failureText(e)) << "\n" << std::flush;
            status = 1;
        }
    };
    timed(LorvanVirel::ParakeetTranscriber::displayName, [&] {
        LorvanVirel::ParakeetTranscriber parakeet(LorvanCore::TranscriptionLanguages::whisperCode(language));
        const double load = millisecondsOf([&] { parakeet.load(); });
        // The warm-up: its words are dropped and its time is not counted.
        parakeet.transcribe(samples, LorvanCore::AudioTrack::microphone, 0);
        std::vector<double> runs;
        std::string text;
        for (int run = 0; run < 3; ++run)
            runs.push_back(millisecondsOf([&] {
                // The loop below appends, so without clearing, the text would hold every run's
                // words one after another.
                text.clear();
                for (const auto& word : parakeet.transcribe(samples, LorvanCore::AudioTrack::microphone, 0))
                    text += (text.empty() ? "" : " ") + word.text;
            }));
        timingLine(LorvanVirel::ParakeetTranscriber::displayName, runs, load, text);
        dictated = text;
        transcribed = true;
    });
    // The order matters when Parakeet failed: the first of these that is downloaded and finishes
    // supplies the text for the rewrite.
    for (const char* candidate :
         {"ggml-large-v3-turbo.bin", "ggml-small.bin", "ggml-crisperwhisper2.0-large-q8_0.bin"}) {
        // A model that is not downloaded is passed over without a message and leaves the status
        // alone.
        if (!settings.isDownloaded(candidate)) continue;
        timed(candidate, [&] {
            LorvanSTT::WhisperEngine whisper(settings.modelURL(candidate));
            const double whisperLoad = millisecondsOf([&] { whisper.load(); });
            const auto transcribe = [&] {
                return whisper.transcribe(samples, LorvanCore::AudioTrack::microphone, 0, std::nullopt, language, false);
            };
            transcribe();
            std::string text;
            std::vector<double> runs;
            for (int run = 0; run < 3; ++run) runs.push_back(millisecondsOf([&] { text = transcribe().text(); }));
            timingLine(candidate, runs, whisperLoad, text);
            // The rewrite takes Parakeet's text, else the first Whisper model's.
            if (!transcribed) dictated = text;
            transcribed = true;
        });
    }

    out << "\n\u2014 rewrite at the endpoint \u2014\n";
    // Parakeet is tried on every run, so getting here without a text means it failed and the
    // status is already 1.
    if (!transcribed) {
        out << "nothing transcribed, so nothing to rewrite\n" << std::flush;
        return 1;
    }
    const auto endpoint = settings.textEndpoint();
    // A missing endpoint is no failure of its own; the status still tells how the recognisers
    // fared.
    if (endpoint.problem()) {
        out << "endpoint not configured\n" << std::flush;
        return status;
    }
    const auto token = call.setup.endpointToken(endpoint);
    if (const auto offered = offeredModels(endpoint, token)) {
        std::string joined;
        for (const auto& id : *offered) joined += (joined.empty() ? "" : ", ") + id;
        out << "offered: " << call.shown(joined) << "\n";
    }
    out << std::flush;
    // The configured model comes first. Names are not compared, so one that is also listed in the
    // variable is timed twice.
    std::vector<std::string> models{endpoint.model};
    if (const char* named = std::getenv("LORVAN_BENCH_MODELS")) {
        const std::string list = named;
        // "a,,b" gives a and b: the empty piece between the commas fails the length test, and the
        // end of the list stands in for a last comma. Spaces are kept as part of a name.
        for (std::size_t from = 0; from <= list.size();) {
            const auto comma = std::min(list.find(',', from), list.size());
            if (comma > from) models.push_back(list.substr(from, comma - from));
            from = comma + 1;
        }
    }
    LorvanPolish::PolishContext context;
    // The rewrite is given a definite language: automatic becomes German, any other setting is
    // passed on.
    context.language = language == LorvanCore::TranscriptionLanguage::automatic ? LorvanCore::TranscriptionLanguage::german
                                                                               : language;
    for (const auto& model : models) {
        auto chosen = endpoint;
        chosen.model = model;
        try {
            const LorvanPolish::EndpointPolisher polisher(chosen, token, 60);
            // Another uncounted warm-up. A model that cannot answer throws here and goes straight
            // to the failure line.
            polisher.polish(dictated, context);
            std::string polished;
            std::vector<double> runs;
            for (int run = 0; run < 3; ++run)
                runs.push_back(millisecondsOf([&] { polished = polisher.polish(dictated, context); }));
            std::string each;
            // The cast cuts off fractions, so 812.7 is listed as 812. The runs appear in the order
            // they were made.
            for (double ms : runs) each += (each.empty() ? "" : ", ") + std::to_string(static_cast<std::int64_t>(ms));
            out << format("%-50@ %7.0f ms  (runs %@)", {std::string_view(call.shown(model)), median(runs),
                                                         std::string_view(each)})
                << "\n  " << call.shown(LorvanCore::PromptText::graphemePrefix(polished, 140)) << "\n";
        } catch (const std::exception& e) {
            // Goes to the normal output and leaves the status unchanged, so a failed rewrite shows
            // only in the text.
            out << call.shown(model) << ": failed \u2014 " << call.shown(failureText(e)) << "\n";
        }
        out << std::flush;
    }
    return status;
}

}  // namespace LorvanApp::CLI
