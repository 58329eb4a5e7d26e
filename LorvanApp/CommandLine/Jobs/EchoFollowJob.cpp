/*
 * Compares a meeting's microphone track with its call track turn by turn, printing a line for each
 * turn compared and a closing tally. Both tracks are read whole at 16000 samples a second, the
 * turns come from the meeting's database, and the session's offsets line the tracks up. Unreadable
 * audio or turns end the job with 1; an unreadable session does not.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "LorvanApp/CommandLine/CLI.h"
#include "LorvanApp/CommandLine/Jobs/Jobs.h"
#include "LorvanCore/Database/MeetingDatabase.h"
#include "LorvanCore/Live/EchoLeftoverGate.h"
#include "LorvanCore/Prompts/PromptText.h"
#include "LorvanCore/Recordings/RecordingSession.h"
#include "audio/Files/AudioFileReader.h"

namespace LorvanApp::CLI {

// `--echo-follow <recording folder>`: for each microphone turn, whether its loudness follows the call
// audio (echo) or not (the user speaking). Reads only.
int echoFollowJob(const JobCall& call) {
    namespace fs = std::filesystem;
    const fs::path folder = call.arguments[2];
    auto& out = call.out;
    std::vector<float> microphone, remote;
    std::vector<LorvanCore::TurnRecord> turns;
    try {
        std::error_code error;
        const auto cancelled = folder / "local-transcription.wav";
        microphone = LorvanAudio::AudioFileReader::samples(
            fs::exists(cancelled, error) ? cancelled : folder / "local.wav", 16000, 0, std::nullopt);
        remote = LorvanAudio::AudioFileReader::samples(folder / "remote.wav", 16000, 0, std::nullopt);
        turns = existingMeetingDatabase(folder, folder.filename().string())->turns();
    } catch (const std::exception& e) {
        call.err << call.shown(failureText(e)) << "\n";
        return 1;
    }
    // A microphone turn's times count on the microphone's track; the call's track may start earlier or
    // later in the meeting, so the same moment sits `shift` samples further on in it.
    std::int64_t shift = 0;
    // Without a readable session the shift stays 0 and the tracks are compared as if they began
    // together. With a local offset of 0 s and a remote offset of 2 s it is -32000: microphone
    // sample 32000 meets call sample 0.
    try {
        const auto session = LorvanCore::RecordingSession::load(folder);
        shift = std::llround((session.localOffset - session.remoteOffset) * 16000.0);
    } catch (const std::exception&) {
    }
    const auto heard = static_cast<std::int64_t>(microphone.size());
    const auto called = static_cast<std::int64_t>(remote.size());
    int counted = 0, following = 0;
    for (const auto& turn : turns) {
        if (turn.source != LorvanCore::AudioTrack::microphone) continue;
        // At 16 samples per millisecond, 1500 ms is sample 24000. The bounds -shift and called -
        // shift keep the shifted range inside the call track, which subspan requires.
        const std::int64_t from = std::max({std::int64_t{0}, turn.startMs * 16, -shift});
        const std::int64_t to = std::min({turn.endMs * 16, heard, called - shift});
        // A turn without a stretch covered by both tracks is neither printed nor counted, so the
        // tally's total can be lower than the number of microphone turns.
        if (from >= to) continue;
        ++counted;
        const auto length = static_cast<std::size_t>(to - from);
        const auto correlation = LorvanCore::EchoLeftoverGate::correlation(
            std::span<const float>(microphone).subspan(static_cast<std::size_t>(from), length),
            std::span<const float>(remote).subspan(static_cast<std::size_t>(from + shift), length));
        // No correlation counts as the user speaking; exactly 0.5 already counts as echo.
        const bool follows = correlation && *correlation >= 0.5;
        following += follows;
        const std::string r = correlation ? format("r=%5.2f", {*correlation}) : "r=  -  ";
        out << call.shown(format("%7.1fs  %@  %@  %@",
                                 {turn.startMs / 1000.0, r, std::string_view(follows ? "ECHO" : "user"),
                                  LorvanCore::PromptText::graphemePrefix(turn.displayText(), 60)}))
            << "\n";
    }
    out << "\n" << following << " of " << counted << " microphone turns follow the call\n" << std::flush;
    return 0;
}

}  // namespace LorvanApp::CLI
