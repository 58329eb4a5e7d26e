/*
 * Summarises each voice of a transcript file, then finds the meeting's audio and compares how the
 * voices sound. The summary needs only the transcript, so it is printed even when there is no
 * recording. The recording mode decides which track is compared, and the track's offset travels
 * with it into every comparison call. An unreadable transcript or a failed comparison gives 1; a
 * missing recording gives 0.
 */
#include <filesystem>
#include <map>
#include <optional>
#include <thread>

#include "LorvanApp/CommandLine/CLI.h"
#include "LorvanApp/CommandLine/Jobs/Jobs.h"
#include "LorvanApp/Controllers/Meetings/Playback/MeetingPlayer.h"
#include "LorvanCore/Analysis/SpeakerOverview.h"
#include "LorvanCore/Meetings/MeetingMode.h"
#include "LorvanCore/Recordings/RecordingSession.h"

namespace LorvanApp::CLI {

namespace {

// The comparison's lines: every pair's similarity, then each voice's closest more talkative one.
void compareVoices(const JobCall& call, const std::optional<std::filesystem::path>& audio,
                   const LorvanCore::MeetingTranscript& transcript, double offset) {
    auto& out = call.out;
    // The recording folder exists but holds no playable file here, which is a normal outcome and
    // no error.
    if (!audio) {
        out << "The recording is only in the bucket.\n" << std::flush;
        return;
    }
    // Without this machine's models every voice stays without a voiceprint.
    const auto sources = call.setup.voiceComparison ? call.setup.voiceComparison() : SpeakerVoiceComparison::Sources{};
    const auto& segments = transcript.segments;
    // Voiceprints, closest voices and duplicates are computed from the same segments, audio,
    // offset and sources, so the three parts of the output describe the same data.
    const auto prints = SpeakerVoiceComparison::voiceprints(segments, *audio, offset, sources);
    // The map's keys are the speakers in ascending order.
    for (auto i = prints.begin(); i != prints.end(); ++i)
        for (auto j = std::next(i); j != prints.end(); ++j)
            out << call.shown(format("  %@ ~ %@: %.2f", {i->first, j->first,
                                                        double(SpeakerVoiceComparison::similarity(i->second, j->second))}))
                << "\n";
    const auto closest = SpeakerVoiceComparison::closestVoices(segments, *audio, offset, sources);
    const auto duplicates = SpeakerVoiceComparison::likelyDuplicates(segments, *audio, offset, sources);
    // The closest voice is shown whether or not the two would be merged; membership in duplicates
    // decides the wording.
    for (const auto& [speaker, other] : closest)
        out << call.shown(speaker + " is closest to " + other.speaker + ": " +
                          format("%.2f", {double(other.similarity)}) + " (" +
                          (duplicates.contains(speaker) ? "merge offered" : "kept apart") + ")")
            << "\n";
    out << std::flush;
}

}  // namespace

// `--speaker-hints <meeting.json>`: the meeting's voices as the speaker sheet sums them up, then how alike
// their recorded voices sound. Reads only.
int speakerHintsJob(const JobCall& call) {
    const auto& path = call.arguments[2];
    LorvanCore::MeetingTranscript transcript;
    try {
        transcript = readTranscript(path);
    } catch (const std::exception&) {
        call.err << "Could not read " << call.shown(path) << "\n";
        return 1;
    }
    auto& out = call.out;
    for (const auto& voice : LorvanCore::SpeakerOverview::voices(transcript.segments)) {
        std::string suggested;
        for (const auto& [name, count] : voice.suggestions) {
            if (!suggested.empty()) suggested += ", ";
            suggested += name + "\u00d7" + std::to_string(count);
        }
        // The cast drops the fraction, so 12.9 seconds print as 12 s.
        out << call.shown(voice.speaker + ": " + std::to_string(static_cast<long long>(voice.seconds)) + " s, " +
                          std::to_string(voice.turns) + " turns, suggested [" + suggested + "]")
            << "\n";
    }
    const auto folder = MeetingPlayer::directory(transcript, call.setup.recordingsFolder);
    if (!folder) {
        out << "No recording to compare voices in.\n" << std::flush;
        return 0;
    }
    std::optional<LorvanCore::RecordingSession> session;
    try {
        // A failed load leaves the session empty, and the mode then falls back to online and the
        // offset to 0.
        session = LorvanCore::RecordingSession::load(*folder);
    } catch (const std::exception&) {
    }
    const auto mode = session ? session->resolvedMode() : LorvanCore::MeetingMode::online;
    const bool capturesCall = LorvanCore::capturesSystemAudio(mode);
    MeetingPlayer::Services where;
    where.recordings = call.setup.recordingsFolder;
    where.playback = call.setup.playbackFolder;
    where.uploaded = call.setup.uploaded;
    // Track and offset must be chosen by the same condition: remote audio goes with remoteOffset,
    // local audio with localOffset. Mixing them would cut the voices at the wrong times.
    const auto audio = MeetingPlayer::source(capturesCall ? "remote" : "local", transcript, where).playableURL();
    const double offset = session ? (capturesCall ? session->remoteOffset : session->localOffset) : 0;
    out << std::flush;

    // The comparison runs on a thread of its own, which this one waits for; it needs nothing from here.
    int status = 0;
    // Capturing locals by reference is valid because join() follows at once and keeps them alive.
    // The handler has to sit inside the thread, since an exception leaving a thread's function
    // ends the process; join() also makes the status written there visible here.
    std::thread([&] {
        try {
            compareVoices(call, audio, transcript, offset);
        } catch (const std::exception& e) {
            call.err << call.shown(failureText(e)) << "\n";
            status = 1;
        }
    }).join();
    return status;
}

}  // namespace LorvanApp::CLI
