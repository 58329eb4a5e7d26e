/*
 * Gives numbered speakers real names with the help of a text model. The settings are first copied
 * into a context, so the blocking part needs no access to them. That part sends a shortened
 * transcript with the numbered labels, has the reply checked against the transcript, and applies
 * the accepted names to a copy. Each early exit returns the transcript it was given.
 */
#include "LorvanApp/Controllers/Meetings/Recording/SpeakerNamer.h"

#include <map>
#include <set>

#include "LorvanApp/Controllers/Meetings/Recording/MeetingControllerSupport.h"
#include "LorvanCore/Prompts/PromptText.h"
#include "LorvanCore/Prompts/SpeakerNaming.h"
#include "LorvanCore/Services/Deadline.h"
#include "LorvanCore/Transcript/TranscriptExporter.h"

namespace LorvanApp {

using namespace LorvanCore;

namespace {

// Counts how often the quoted key occurs without parsing the reply, so malformed JSON still gives
// a number. It only feeds the log line about rejected names.
int proposedNames(std::string_view reply) {
    int count = 0;
    constexpr std::string_view key = "\"name\"";
    for (auto at = reply.find(key); at != std::string_view::npos; at = reply.find(key, at + key.size())) ++count;
    return count;
}

}  // namespace

SpeakerNamer::Context SpeakerNamer::context(
    const AppSettings& settings, const std::function<std::optional<std::string>(const std::string&)>& credential) {
    Context context;
    context.backend = settings.summaryBackend();
    context.endpoint = settings.textEndpoint();
    // A missing lookup function or a missing credential both leave the token empty.
    if (credential) context.token = credential(context.endpoint.credentialAccount()).value_or("");
    context.localUserName = settings.localUserName();
    return context;
}

MeetingTranscript SpeakerNamer::name(const MeetingTranscript& transcript, const Context& context,
                                     const Complete& complete, const FileLog& log, platform::TimerService& timers) {
    std::set<std::string> speakers, generic;
    for (const auto& segment : transcript.segments) {
        speakers.insert(segment.speaker);
        if (SpeakerNaming::isNumbered(segment.speaker)) generic.insert(segment.speaker);
    }
    // These checks come before the text is prepared, so nothing is sent when there is no one to
    // name or no usable backend.
    if (generic.empty() || context.backend == SummaryBackend::none || !complete) return transcript;
    if (context.endpoint.problem()) return transcript;

    // Cutting by grapheme keeps a visible character whole. The same shortened text goes into the
    // prompt and into the check of the reply, so a name is judged by what the model was shown.
    const auto text =
        PromptText::graphemePrefix(TranscriptExporter::plainText(transcript),
                                   context.endpoint.sendsDataOffMachine() ? remoteCharacters : localCharacters);
    const std::vector<std::string> labels(generic.begin(), generic.end());  // plain string order
    const auto prompt = SpeakerNaming::prompt(text, labels, context.localUserName);

    std::string reply;
    try {
        reply = withTimeout<std::string>(
            requestSeconds, "Speaker names",
            [&complete, endpoint = context.endpoint, token = context.token, prompt](std::stop_token stop) {
                return complete(endpoint, token, prompt, requestSeconds, stop);
            },
            {}, timers);
    } catch (...) {
        log("speaker naming failed: " + describe(std::current_exception()));
        return transcript;
    }

    std::map<std::string, std::string> said;
    for (const auto& segment : transcript.segments) {
        auto& joined = said[segment.speaker];
        joined += joined.empty() ? segment.text : " " + segment.text;
    }
    // Names already held by speakers without a number, handed to the check with the reply. With
    // "Speaker 1" and "Ann" present, this is just "Ann".
    std::set<std::string> taken;
    for (const auto& speaker : speakers)
        if (!generic.count(speaker)) taken.insert(speaker);

    const auto accepted = SpeakerNaming::parse(reply, generic, text, taken, said);
    const int proposed = proposedNames(reply);
    // With three names proposed and two accepted, the log says 2 of 3 were kept.
    if (int(accepted.size()) < proposed)
        log("speaker naming: kept " + std::to_string(accepted.size()) + " of " + std::to_string(proposed) +
            " proposed names; the rest had no evidence in the transcript");
    if (accepted.empty()) {
        log("speaker naming: no speaker could be named from the transcript");
        return transcript;
    }
    auto named = transcript;
    std::string pairs;
    for (const auto& [label, name] : accepted) {  // the map keeps the labels in ascending order
        named.correctSpeaker(label, name);
        if (!pairs.empty()) pairs += ", ";
        pairs += label + " → " + name;
    }
    // A correction drops the notes; naming keeps them.
    named.summary = transcript.summary;
    log("speaker naming: " + pairs);
    return named;
}

}  // namespace LorvanApp
