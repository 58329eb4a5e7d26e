/*
 * Runs the speaker namer on a saved transcript and prints the effect without writing anything
 * back. The loaded transcript is kept beside the renamed one, so the two can be compared segment
 * by segment and then as lists of distinct speakers. Requests to the text model go through a
 * callback that builds a client for each one.
 */
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "LorvanApp/CommandLine/CLI.h"
#include "LorvanApp/CommandLine/Jobs/Jobs.h"
#include "LorvanApp/Controllers/Meetings/Recording/SpeakerNamer.h"
#include "LorvanCore/Transcript/TranscriptExporter.h"
#include "polish/Client/CloudClient.h"

namespace LorvanApp::CLI {

namespace {

// The distinct speakers in ascending order, each as a quoted literal: ["Anna", "Speaker 2"].
std::string speakerList(const LorvanCore::MeetingTranscript& transcript) {
    // The set removes duplicates and sorts: segments by Bob, Anna and Bob again give ["Anna",
    // "Bob"].
    std::set<std::string> speakers;
    for (const auto& segment : transcript.segments) speakers.insert(segment.speaker);
    std::string text = "[";
    for (const auto& speaker : speakers) {
        // Only the opening bracket is there before the first name, so a length above 1 means a
        // comma is due.
        if (text.size() > 1) text += ", ";
        // The replace handler swaps invalid UTF-8 for a replacement character; the default one
        // would throw.
        text += nlohmann::json(speaker).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    return text + "]";
}

}  // namespace

// `--name-speakers <transcript.json>`: what the speaker namer would rename; nothing is saved.
int nameSpeakersJob(const JobCall& call) {
    auto& settings = call.setup.settings();
    LorvanCore::MeetingTranscript transcript;
    try {
        transcript = readTranscript(call.arguments[2]);
    } catch (const std::exception& e) {
        call.err << failureText(e) << "\n";
        return 1;
    }
    const auto context = SpeakerNamer::context(settings, {});
    // The namer sets each request's time limit and stop token; the callback passes both on to the
    // client.
    const auto named = SpeakerNamer::name(
        transcript, context,
        [&call](const LorvanCore::CloudEndpoint& endpoint, const std::string&, const std::string& prompt,
                double seconds, std::stop_token stop) {
            // The token every request of the jobs carries: none for another program on this computer.
            return LorvanPolish::CloudClient(endpoint, call.setup.endpointToken(endpoint), seconds)
                .complete(prompt, stop);
        },
        [](std::string_view) {}, platform::TimerService::system());
    auto& out = call.out;
    // The shorter length bounds the loop, so the indexing stays valid even if the segment counts
    // differ.
    const auto common = std::min(transcript.segments.size(), named.segments.size());
    for (std::size_t i = 0; i < common; ++i) {
        const auto& before = transcript.segments[i];
        const auto& after = named.segments[i];
        if (before.speaker != after.speaker)
            out << LorvanCore::TranscriptExporter::timestamp(before.start) << "  " << call.shown(before.speaker)
                << " \u2192 " << call.shown(after.speaker) << "\n";
    }
    out << "speakers before: " << call.shown(speakerList(transcript)) << "\n";
    out << "speakers after:  " << call.shown(speakerList(named)) << "\n" << std::flush;
    return 0;
}

}  // namespace LorvanApp::CLI
