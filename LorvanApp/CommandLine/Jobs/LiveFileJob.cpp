/*
 * Plays an audio file into the live meeting pipeline at the speed of real time and prints what the
 * pipeline makes of it. The job first builds a session from the settings and the flags, then feeds
 * it chunk by chunk, writing the same audio to the track file the session was given. Session state
 * is read through onMain, while pacing and waiting stay on the job's own thread. After the last
 * chunk the job keeps reporting for a while, finishes the session, closes the file and lists the
 * settled turns.
 */
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "LorvanApp/App/Desktop/MeetingDesktop.h"
#include "LorvanApp/CommandLine/CLI.h"
#include "LorvanApp/CommandLine/Jobs/Jobs.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "LorvanVirel/ParakeetTranscriber.h"
#include "audio/Files/AudioFileReader.h"
#include "audio/Files/AudioFileWriter.h"
#include "platform/foundation/UUID.h"

namespace LorvanApp::CLI {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Fixed values instead of the user's settings, so the replay's configuration is the same whatever
// those settings say.
LorvanCore::MeetingConfiguration replayConfiguration() {
    LorvanCore::MeetingConfiguration config;
    config.maxSegmentSeconds = 10;
    config.minSegmentSeconds = 0.3;
    config.preRollMs = 300;
    config.postRollMs = 500;
    config.diarizationWindowSeconds = 90;
    config.diarizationOverlapSeconds = 20;
    config.incrementalSummarySeconds = 120;
    config.ringBufferSeconds = 60;
    return config;
}

// What the replay has printed of the live pipeline so far; read and written on the loop's thread.
struct Printed {
    // The last text printed for each track; a preview is printed again only when its text differs
    // from this.
    std::map<LorvanCore::AudioTrack, std::string> previews;
    // Turn ids already printed, kept apart for the written turn and its cleaned text, because the
    // cleaned text can arrive in a later report.
    std::set<std::string> turns, cleaned;
};

}  // namespace

// `--live-file <recording> <folder> [--parakeet|--whisper]`: the recording replayed in real time through
// the live pipeline of an in-person meeting built in the folder, printing previews, each turn when it is
// written and when its cleaned text arrives, and the settled turns with their speakers.
int liveFileJob(const JobCall& call) {
    const auto& arguments = call.arguments;
    auto& out = call.out;
    // The search starts after the two operands, so at least four arguments must be present.
    const auto flag = [&](std::string_view name) {
        return std::find(arguments.begin() + 4, arguments.end(), name) != arguments.end();
    };
    const fs::path folder = arguments[3];
    std::shared_ptr<MeetingDesktop> desktop;
    std::shared_ptr<LiveMeetingPipeline> session;
    std::unique_ptr<LorvanAudio::AudioFileWriter> writer;
    std::vector<float> samples;
    try {
        makeFolder(folder);
        samples = LorvanAudio::AudioFileReader::samples(arguments[2], 16000, 0, std::nullopt);
        auto& settings = call.setup.settings();
        // The next line uses the desktop, so onMain has to return only once the block has run; the
        // session below relies on the same.
        call.onMain([&] { desktop = call.setup.meetingDesktop(call.mainQueue); });
        auto services = desktop->services();
        // `--parakeet` wins if both flags are given; with neither, the model chosen in the
        // settings decides.
        const bool parakeet = flag("--parakeet") || (!flag("--whisper") && settings.meetingModelRaw() ==
                                                                               LorvanCore::AppSettings::parakeetModelID);
        const auto language = settings.language();
        LiveMeetingSetup setup;
        setup.transcriber =
            parakeet ? services.speech.parakeet(LorvanCore::TranscriptionLanguages::whisperCode(language))
                     : services.speech.whisper(settings.modelURL(settings.effectiveMeetingModelFile()), language, {});
        out << "speech: "
            << (parakeet ? std::string(LorvanVirel::ParakeetTranscriber::displayName)
                         : call.shown(settings.effectiveMeetingModelFile()))
            << "\n" << std::flush;
        const auto endpoint = settings.textEndpoint();
        // An endpoint with a problem leaves the text model unset: the replay still runs, and
        // polishing is shown as "off".
        if (!endpoint.problem()) setup.textModel = services.liveTextModel(endpoint, call.setup.endpointToken(endpoint));
        const fs::path track = folder / "local-transcription.wav";
        writer = std::make_unique<LorvanAudio::AudioFileWriter>(track, 16000);
        setup.directory = folder;
        setup.meetingID = platform::UUID::random().uuidString();
        setup.title = "Live file test";
        setup.startedAt = std::chrono::system_clock::now();
        setup.localUserName = settings.localUserName();
        setup.language = language;
        setup.mode = LorvanCore::MeetingMode::inPerson;
        setup.config = replayConfiguration();
        setup.localTranscriptionURL = track;
        call.onMain([&] { session = services.makeSession(setup); });
        const std::string polishing = setup.textModel ? call.shown(endpoint.model) : std::string("off");
        out << format("audio: %.1fs \u00b7 polishing: %@", {static_cast<double>(samples.size()) / 16000.0,
                                                             std::string_view(polishing)})
            << "\n" << std::flush;
    } catch (const std::exception& e) {
        call.err << call.shown(failureText(e)) << "\n" << std::flush;
        return 1;
    }

    // Taken after the setup, so the printed times count from the start of the replay and leave out
    // building the session.
    const auto start = Clock::now();
    const auto since = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    Printed printed;
    const auto report = [&] {
        call.onMain([&] {
            const double t = since();
            for (const auto& [track, preview] : session->previews()) {
                // A track not seen before starts as an empty string here, so an empty first
                // preview prints nothing.
                if (printed.previews[track] == preview.text) continue;
                printed.previews[track] = preview.text;
                out << format("%5.1fs  \u2026 %@", {t, std::string_view(call.shown(preview.text))}) << "\n";
            }
            for (const auto& turn : session->turns()) {
                if (printed.turns.insert(turn.id).second) out << call.shown(writtenTurnLine(t, turn)) << "\n";
                // Only the first cleaned text of a turn is printed; later changes to it are not.
                if (turn.cleanText && printed.cleaned.insert(turn.id).second)
                    out << format("%5.1fs  \u25cf %@", {t, std::string_view(call.shown(*turn.cleanText))}) << "\n";
            }
            out << std::flush;
        });
    };
    replay(
        samples, start, [](Clock::time_point deadline) { std::this_thread::sleep_until(deadline); }, report,
        [&](std::span<const float> chunk) {
            // The chunk is in the file and in the ring before the session is told of it, so work
            // started by ingest can already find that audio there.
            writer->append(chunk);
            session->localRing()->append(chunk);
            session->ingest(chunk, LorvanCore::AudioTrack::microphone);
        });
    // 150 rounds of 100 ms give the pipeline at least 15 s to deliver late turns and cleaned
    // texts.
    for (int drain = 0; drain < 150; ++drain) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        report();
    }
    std::promise<void> finished;
    // finish reports completion through the callback, so the wait happens outside the onMain
    // block: waiting inside it would hold up the thread finish was called on. The callback must
    // come exactly once, as without it the job waits forever and a second set_value throws.
    call.onMain([&] { session->finish([&] { finished.set_value(); }); });
    finished.get_future().wait();
    writer->close();
    // Catches turns and cleaned texts that arrived while the session was finishing, before the
    // final list.
    report();
    call.onMain([&] {
        out << "speakers:\n";
        for (const auto& turn : session->turns()) out << call.shown(settledTurnLine(turn)) << "\n";
        out << format("done after %.1fs", {since()}) << "\n" << std::flush;
    });
    return 0;
}

}  // namespace LorvanApp::CLI
