/*
 * Cancels the call's echo from a recorded microphone track offline and prints how well that went.
 * The reference is first moved onto the microphone's timeline, then the canceller runs over the
 * microphone track, with near-end speech added if a file is given. In that case a second run
 * without the speech shows, by subtraction, what the cleaning left of it. The cleaned track
 * reaches the disk only with `--write`, and only after an alignment was found.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "LorvanApp/CommandLine/CLI.h"
#include "LorvanApp/CommandLine/Jobs/Jobs.h"
#include "LorvanCore/Recordings/RecordingSession.h"
#include "audio/Echo/EchoCanceller.h"
#include "audio/Files/AudioFileReader.h"
#include "audio/Files/AudioFileWriter.h"

namespace LorvanApp::CLI {

namespace fs = std::filesystem;

namespace {

std::vector<float> wholeTrack(const fs::path& file) {
    return LorvanAudio::AudioFileReader::samples(file, 16000, 0, std::nullopt);
}

double seconds(std::size_t samples) {
    return static_cast<double>(samples) / 16000.0;
}

// The call's track placed on the microphone's: its first sample lands where the meeting's timeline
// says, ahead of the microphone's or behind it. A call application's stream often starts well after the
// microphone, and compared sample for sample the two tracks would be seconds apart.
std::vector<float> onMicrophoneTimeline(const std::vector<float>& remote, double remoteOffset, double localOffset) {
    // Positive when the call's track starts later, the opposite sign to the shift in
    // echoFollowJob. Remote 2.5 s and local 1.0 s give 24000, so 24000 zeros go in front; swapped,
    // the first 24000 samples are dropped.
    const auto shift = static_cast<std::int64_t>(std::llround((remoteOffset - localOffset) * 16000.0));
    if (shift >= 0) {
        std::vector<float> placed(static_cast<std::size_t>(shift), 0.0f);
        placed.insert(placed.end(), remote.begin(), remote.end());
        return placed;
    }
    // Capped at the track's length: a call track that ends before the microphone starts gives an
    // empty result instead of an iterator past the end.
    const auto dropped = std::min(remote.size(), static_cast<std::size_t>(-shift));
    return std::vector<float>(remote.begin() + static_cast<std::ptrdiff_t>(dropped), remote.end());
}

}  // namespace

// `--echo-test <recording folder> [--near <file>] [--write]`: runs the echo canceller over the whole
// microphone track against the call track, reports the delay and the echo removed, and with a near-end
// recording mixed in, how much of a real talker survives the cleaning.
int echoTestJob(const JobCall& call) {
    const auto& arguments = call.arguments;
    const fs::path folder = arguments[2];
    auto& out = call.out;
    std::error_code missing;
    if (!fs::exists(folder / "remote.wav", missing)) {
        call.err << "No remote.wav \u2014 this meeting was recorded from the microphone alone, so there is no "
                    "reference signal.\n";
        return 1;
    }
    // Flushes the report before the error is written, so the lines printed so far come out ahead
    // of it.
    const auto fail = [&](const std::exception& e) {
        out << std::flush;
        call.err << call.shown(failureText(e)) << "\n";
        return 1;
    };
    std::vector<float> microphone, reference;
    try {
        microphone = wholeTrack(folder / "local.wav");
        reference = wholeTrack(folder / "remote.wav");
    } catch (const std::exception& e) {
        return fail(e);
    }
    // Both offsets stay 0 when the session cannot be loaded, and the reference is then used
    // unshifted.
    double localOffset = 0, remoteOffset = 0;
    try {
        const auto session = LorvanCore::RecordingSession::load(folder);
        localOffset = session.localOffset;
        remoteOffset = session.remoteOffset;
    } catch (const std::exception&) {
    }
    // Printed before the reference is shifted, so its length is that of the file, without added
    // silence or dropped samples.
    out << format("microphone %.1fs \u00b7 reference %.1fs \u00b7 offsets local %.3fs remote %.3fs",
                  {seconds(microphone.size()), seconds(reference.size()), localOffset, remoteOffset})
        << "\n";

    reference = onMicrophoneTimeline(reference, remoteOffset, localOffset);

    // A copy, because the untouched microphone track is needed again for the second run of the
    // canceller.
    std::vector<float> mixed = microphone;
    std::optional<std::vector<float>> near;
    const auto nearFlag = std::find(arguments.begin() + 3, arguments.end(), "--near");
    if (nearFlag != arguments.end() && nearFlag + 1 != arguments.end()) {
        try {
            near = wholeTrack(*(nearFlag + 1));
        } catch (const std::exception& e) {
            return fail(e);
        }
        // The speech is added from the microphone's first sample on; whatever runs past the
        // track's end is left out, though the line below reports the file's full length.
        for (std::size_t i = 0; i < std::min(mixed.size(), near->size()); ++i) mixed[i] += (*near)[i];
        out << format("mixed in %.1fs of near-end speech", {seconds(near->size())}) << "\n";
    }
    out << std::flush;

    const auto result = LorvanAudio::EchoCanceller::cancel(mixed, reference);
    if (!result) {
        out << "No alignment found between the two tracks \u2014 nothing the reference explains is in the "
               "microphone.\n"
            << std::flush;
        return 1;
    }
    // One sample at 16000 Hz lasts 0.0625 ms, so a delay of 480 samples prints as 30 ms.
    out << format("delay %d samples (%.0f ms) \u00b7 ERLE %.1f dB",
                  {result->delaySamples, result->delaySamples * 0.0625, result->erleDB})
        << "\n";
    if (!result->blocks.empty()) {
        out << "per 10s:";
        for (const double block : result->blocks) out << " " << format("%.0f", {block});
        out << "\n";
    }
    if (near) {
        // The two runs differ only in the added speech, so the difference of their outputs is what
        // remains of it. If this run finds no alignment, the near-end line is left out and the job
        // goes on.
        if (const auto alone = LorvanAudio::EchoCanceller::cancel(microphone, reference)) {
            const std::size_t n = std::min({result->cleaned.size(), alone->cleaned.size(), near->size()});
            double nearEnergy = 0, cross = 0, surviving = 0;
            for (std::size_t i = 0; i < n; ++i) {
                const double s = (*near)[i];
                // Exact zeros in the near-end file are skipped, so the figures cover only samples
                // where the file holds a signal.
                if (s == 0) continue;
                const double d = static_cast<double>(result->cleaned[i]) - alone->cleaned[i];
                nearEnergy += s * s;
                cross += s * d;
                surviving += d * d;
            }
            // Speech that comes through unchanged gives 100% and correlation 1. At half amplitude
            // it gives 25%, as energy goes with the square, while the correlation stays 1: the
            // share shows loss, the correlation shows distortion.
            const double share = nearEnergy > 0 ? 100 * surviving / nearEnergy : 0;
            const double correlation =
                nearEnergy > 0 && surviving > 0 ? cross / std::sqrt(surviving * nearEnergy) : 0;
            out << format("near end: %.0f%% of its energy survives, correlation %.2f", {share, correlation}) << "\n";
        }
    }
    out << std::flush;

    if (std::find(arguments.begin() + 3, arguments.end(), "--write") == arguments.end()) return 0;
    const fs::path target = folder / "local-cancelled.wav";
    std::error_code ignored;
    fs::remove(target, ignored);
    try {
        LorvanAudio::AudioFileWriter writer(target, 16000);
        writer.append(result->cleaned);
        // Closed inside the try, so that an exception while finishing the file is reported and
        // ends the job with 1 before "wrote" is printed.
        writer.close();
    } catch (const std::exception& e) {
        return fail(e);
    }
    out << "wrote " << call.shown(target.string()) << "\n" << std::flush;
    return 0;
}

}  // namespace LorvanApp::CLI
