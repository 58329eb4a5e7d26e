// From the end of a one-hour call to its filed transcript on the saved-track road: both tracks read
// back, the call cancelled out of the microphone, each track through a recogniser of fixed cost, the
// voices of the call told apart by the acoustic diarizer, the files written. The recogniser's own
// time is the reference: everything the controller adds should stay within a fifth of it. The peak
// resident memory of the road is set against the bytes of the two track files.
// Then the live road's finish on a two-hour call: the speaker pass over the whole call track, through the
// diarizer the desktop builds (the package's, falling back to the acoustic one without speaker models),
// its peak set against the call track's samples in memory and what stays resident afterwards against
// what was resident before. And the same call on the application's whole road: fed at 120 times real time
// through the live session the desktop composes, then finished as the stop finishes it.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "LorvanApp/App/Desktop/MeetingDesktop.h"
#include "LorvanApp/Controllers/Meetings/Live/LiveMeetingSession.h"
#include "LorvanApp/Controllers/Meetings/Recording/MeetingController.h"
#include "LorvanApp/Controllers/Meetings/Recording/SavedTrackTranscriber.h"
#include "LorvanCore/Live/LiveDiarizer.h"
#include "LorvanCore/Recordings/RecordingSession.h"
#include "audio/Echo/EchoCanceller.h"
#include "audio/Files/AudioFileReader.h"
#include "audio/Files/AudioFileWriter.h"
#include "audio/Files/TranscriptionAudioSink.h"
#ifdef MIRAVO_DIARIZER_VOICES
#include "audio/testing/DiarizerVoices.h"
#include "audio/testing/MeetingDraws.h"
#endif
#include "bench/BenchReport.h"
#include "bench/LiveSessionRoad.h"
#include "meet/testing/FakeMeetingDesktop.h"
#include "platform/audio/testing/FakeAudioBackend.h"
#include "platform/foundation/ThreadPool.h"

using namespace LorvanApp;
using namespace LorvanCore;
using miravo::bench::live::anonymous;
using miravo::bench::live::CallTrack;
using miravo::bench::live::fillTrack;
using miravo::bench::live::FixedWords;
using miravo::bench::live::kRate;
using miravo::bench::live::liveSessionMemory;
using miravo::bench::live::MainQueue;
using miravo::bench::live::speakers;

namespace {

constexpr double kSeconds = 3600;
// What the recogniser costs per track: a fast engine's pace (sixty times real time).
constexpr double kEngineSecondsPerTrack = kSeconds / 60;

void writeTrack(const std::filesystem::path& file, int phase, double seconds = kSeconds) {
    LorvanAudio::AudioFileWriter writer(file, kRate);
    std::vector<float> block(static_cast<std::size_t>(kRate));
    for (int second = 0; second < int(seconds); ++second) {
        fillTrack(block, phase, std::int64_t(second) * std::int64_t(kRate));
        writer.append(block);
    }
    writer.close();
}

// The call track as the live session reads it back at the finish: from its file.
struct FileWindow final : LorvanCore::AudioWindowProviding {
    std::filesystem::path file;
    explicit FileWindow(std::filesystem::path f) : file(std::move(f)) {}
    std::vector<float> samples(std::int64_t fromMs, std::int64_t toMs, AudioTrack) override {
        return LorvanAudio::AudioFileReader::samples(file, kRate, double(fromMs) / 1000, double(toMs - fromMs) / 1000);
    }
};

// The finish's speaker pass over a two-hour call; prints its memory and returns the peak's ratio to
// the call track's samples.
double liveFinishMemory(const std::filesystem::path& scratch) {
    constexpr double seconds = 2 * 3600;
    const auto folder = scratch / "Recordings" / "TWO-HOURS";
    std::filesystem::create_directories(folder);
    writeTrack(folder / "remote.wav", 0, seconds);
    auto database = std::make_shared<MeetingDatabase>(folder, "TWO-HOURS");
    database->createMeeting("Planning", std::chrono::system_clock::now(), "Ana");
    // The call's turns as the live transcriber closed them: five seconds of speech in every twelve.
    database->db().transaction([&] {
        for (int start = 0, n = 0; start + 5 <= int(seconds); start += 12, ++n)
            database->insert({"s" + std::to_string(n), AudioTrack::systemAudio, start * 1000LL, (start + 5) * 1000LL});
    });
    // The diarizer the desktop builds: the package's, which without speaker models (their fetch fails)
    // hands each window to the acoustic one.
    LiveDiarizer diarizer(
        database, SlidingDiarization(MeetingConfiguration::defaultConfiguration(), MeetingDesktop::windowDiarizer()),
        std::make_shared<FileWindow>(folder / "remote.wav"), MeetingMode::online, [](const LiveDiarizer::Revision&) {},
        [](std::string_view) {});

    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = miravo::bench::statusKilobytes("VmRSS");
    const std::string anonymousBefore = anonymous();
    const auto began = std::chrono::steady_clock::now();
    diarizer.diarizeWhole(static_cast<std::int64_t>(seconds * 1000));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const double peakBytes = double(miravo::bench::statusKilobytes("VmHWM") - before) * 1024;
    const long after = miravo::bench::statusKilobytes("VmRSS");
    const double callBytes = seconds * kRate * sizeof(float);
    std::printf(
        "2 h call, live finish's speaker pass: %.1f s wall, %zu speakers; peak resident rise %.0f MB (%.2f of the "
        "call track's %.0f MB of samples, goal <= 1.2); resident %.0f MB before, %.0f MB after (%+.0f MB, goal "
        "within 20 MB; %s before, %s after)\n",
        wall, speakers(*database), peakBytes / 1e6, peakBytes / callBytes, callBytes / 1e6, double(before) / 1e3,
        double(after) / 1e3, double(after - before) / 1e3, anonymousBefore.c_str(), anonymous().c_str());
    return peakBytes / callBytes;
}

void toneBursts(std::vector<float>& block, std::int64_t firstSample) {
    fillTrack(block, 0, firstSample);
}

#ifdef MIRAVO_DIARIZER_VOICES
// A call of several voices: a four-minute meeting of them, looped for the two hours. The turns the third
// seed draws: weighed on all of two hours of their speech, its espeak-ng voices came out as four.
struct VoicesCall {
    const char* name;
    LorvanAudio::testing::VoiceTable table;
    std::vector<int> cast;
};
const VoicesCall voicesCalls[] = {
    {"three espeak-ng voices", LorvanAudio::testing::VoiceTable::call, {0, 1, 2}},
    // Another synthesizer's, on which nothing of the speaker pass was set.
    {"three flite voices (held out)", LorvanAudio::testing::VoiceTable::flite, {0, 3, 2}},
};

bool voicesAvailable() {
    return LorvanAudio::testing::diarizerVoicesAvailable() && LorvanAudio::testing::fliteVoicesAvailable() &&
           LorvanAudio::testing::meetingGeneratorAvailable(LorvanAudio::testing::MeetingDraw::Family::espeak);
}

// The speaker pass a user without the speaker models gets, the acoustic fallback's, over each call; prints a
// line per call and returns whether each found as many speakers as it has voices within the memory goals.
bool voicesCallsMeetTheirGoals(const std::filesystem::path& scratch, std::shared_ptr<SegmentTranscribing> recogniser,
                               const char* recogniserName, std::string& summary) {
    bool met = true;
    auto report = [&](const char* name, std::size_t voices, const miravo::bench::live::LiveFinish& finish) {
        std::printf(
            "  %s: %zu speakers for %zu voices; peak %.2f of the call track (goal <= 1.2), resident after %+.0f MB "
            "of the recording's (goal within 20 MB)\n",
            name, finish.speakers, voices, finish.peak, finish.afterMB);
        char line[200];
        std::snprintf(line, sizeof line, "%s%s %zu speakers for %zu voices, peak %.2f, after %+.0f MB",
                      summary.empty() ? "" : "; ", name, finish.speakers, voices, finish.peak, finish.afterMB);
        summary += line;
        met = met && finish.speakers == voices && finish.peak <= 1.2 && finish.afterMB <= 20;
    };
    for (const auto& call : voicesCalls) {
        const auto voices = std::make_shared<const std::vector<float>>(
            LorvanAudio::testing::voiceMeeting(call.cast, 240, 3, call.table).samples);
        const auto callTrack = [voices](std::vector<float>& block, std::int64_t firstSample) {
            for (std::size_t i = 0; i < block.size(); ++i)
                block[i] = (*voices)[std::size_t(firstSample + std::int64_t(i)) % voices->size()];
        };
        report(call.name, call.cast.size(), liveSessionMemory(scratch, recogniser, recogniserName, callTrack, call.name));
    }
    // The generator's call of three voices repeating three minutes of conversation, nothing set on it.
    const auto repeating = LorvanAudio::testing::drawnMeeting(LorvanAudio::testing::repeatingCall(2 * 3600));
    auto track = std::make_shared<miravo::bench::live::StreamedTrack>(repeating.track);
    const auto name = "the repeating call";
    report(name, 3,
           liveSessionMemory(
               scratch, recogniser, recogniserName,
               [track](std::vector<float>& block, std::int64_t first) { (*track)(block, first); }, name));
    return met;
}
#endif

}  // namespace

// `MeetingStopBench live-finish` measures the live finish alone, `live-session [whisper]` the whole live road,
// `live-session voices` that road on the calls of several voices alone (which the full run ends with): the
// speaker pass a user without the speaker models gets, the acoustic fallback's, over real speech.
int main(int argc, char** argv) {
    const auto scratch = std::filesystem::absolute("meeting-stop-bench");
    miravo::bench::live::removeScratch(scratch);
    // A user without the speaker models, whose fetch of them fails at once: nothing of this machine's
    // own folders is read, and no request leaves it.
    setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (scratch / "cache").c_str(), 1);
    setenv("REGISTRY_URL", "http://127.0.0.1:9", 1);
    if (argc > 1 && std::string_view(argv[1]) == "live-session") {
        std::shared_ptr<SegmentTranscribing> recogniser = std::make_shared<FixedWords>();
        const char* name = "a recogniser of no cost";
#ifdef STT_TEST_MODELS
        // The live road's Whisper as the desktop makes it, over the generated tiny model.
        if (argc > 2 && std::string_view(argv[2]) == "whisper") {
            recogniser = MeetingDesktop::liveWhisper(std::filesystem::path(STT_TEST_MODELS) / "ggml-tiny-test.en.bin",
                                                     TranscriptionLanguage::english, {}, std::nullopt);
            name = "the tiny generated Whisper model";
        }
#endif
        if (argc > 2 && std::string_view(argv[2]) == "voices") {
#ifdef MIRAVO_DIARIZER_VOICES
            if (!voicesAvailable()) {
                std::fprintf(stderr,
                             "the voices were not rendered (scripts/bootstrap installs espeak-ng and ffmpeg)\n");
                return 1;
            }
            std::string summary;
            const bool met = voicesCallsMeetTheirGoals(scratch, recogniser, name, summary);
            miravo::bench::live::removeScratch(scratch);
            std::printf(
                "meeting-stop: live session's finish at 2 h, acoustic fallback: %s (goals: as many speakers "
                "as voices, peak <= 1.2 of the call track, resident after within 20 MB of the recording's)\n",
                summary.c_str());
            return met ? 0 : 1;
#else
            std::fprintf(stderr, "built without the voice tables\n");
            return 1;
#endif
        }
        const auto finish = liveSessionMemory(scratch, recogniser, name, toneBursts, "tone bursts");
        miravo::bench::live::removeScratch(scratch);
        std::printf("meeting-stop: live session's finish at 2 h %.2f of the call track (goal <= 1.2)\n", finish.peak);
        return 0;
    }
    if (argc > 1 && std::string_view(argv[1]) == "live-finish") {
        const double livePeak = liveFinishMemory(scratch);
        miravo::bench::live::removeScratch(scratch);
        std::printf("meeting-stop: live finish at 2 h %.2f of the call track (goal <= 1.2)\n", livePeak);
        return 0;
    }
    const auto folder = scratch / "Recordings" / "ONE-HOUR";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(scratch / "Transcripts");
    writeTrack(folder / "remote.wav", 0);
    writeTrack(folder / "local.wav", 1);
    RecordingSession{"Planning", std::chrono::system_clock::now(), 0, 0, MeetingMode::online}.save(folder);
    const double trackBytes =
        double(std::filesystem::file_size(folder / "remote.wav") + std::filesystem::file_size(folder / "local.wav"));

    platform::UserDefaults defaults("com.lorvan.bench", scratch / "defaults");
    AppSettings settings(defaults, false);
    settings.setSummaryBackend(SummaryBackend::none);
    settings.setLocalUserName("Ana");
    platform::FakeAudioBackend backend;
    LorvanMeet::FakeMeetingDesktop desktop;
    MainQueue main;
    auto post = [&main](std::function<void()> job) { main.post(std::move(job)); };
    LorvanMeet::MeetingWatcher watcher(desktop, post);
    MeetingPromptController prompt([](const LorvanMeet::MeetingWindow&, std::function<void()>,
                                      std::function<void()>) -> std::unique_ptr<PromptPanel> { return nullptr; },
                                   [] { return MeetingPromptController::Screens{}; }, post,
                                   platform::TimerService::system());

    std::mutex engineMutex;
    double engineSeconds = 0;
    auto transcriber = LorvanApp::MeetingDesktop::savedTrackTranscriber(scratch / "Models");
    transcriber.load = [&](const std::filesystem::path&) -> SavedTrackTranscriber::Recognise {
        return [&](const std::vector<float>& samples, AudioTrack track, double offset,
                   const std::optional<std::string>&, TranscriptionLanguage) {
            const auto began = std::chrono::steady_clock::now();
            TranscriptionResult result;
            const int phase = track == AudioTrack::systemAudio ? 0 : 1;
            for (int start = phase * 6; start + 5 <= int(double(samples.size()) / kRate); start += 12)
                result.segments.push_back(
                    {offset + start, offset + start + 5, "we should move the launch to the second week", track, 0});
            result.detectedLanguage = "en";
            std::this_thread::sleep_until(began + std::chrono::duration<double>(kEngineSecondsPerTrack));
            std::lock_guard lock(engineMutex);
            engineSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
            return result;
        };
    };

    // The phases around the recogniser, for the breakdown line.
    std::mutex phaseMutex;
    double readSeconds = 0, echoSeconds = 0, separateSeconds = 0;
    auto timed = [&phaseMutex](double& into, auto&& work) {
        const auto began = std::chrono::steady_clock::now();
        auto result = work();
        std::lock_guard lock(phaseMutex);
        into += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        return result;
    };
    auto separate = transcriber.separate;
    transcriber.separate = [&, separate](const std::vector<TranscriptSegment>& segments, std::span<const float> samples,
                                         double offset, const std::string& prefix) {
        return timed(separateSeconds, [&] { return separate(segments, samples, offset, prefix); });
    };

    MeetingController::Services s;
    s.readTrack = [&](const std::filesystem::path& file) {
        return timed(readSeconds, [&] { return LorvanAudio::AudioFileReader::samples(file, kRate, 0, std::nullopt); });
    };
    s.removeEcho = [&](std::vector<float>& microphone, const std::vector<float>& call) {
        return timed(echoSeconds,
                     [&] { return LorvanAudio::EchoCanceller::cancelInPlace(microphone, call).has_value(); });
    };
    s.settings = &settings;
    s.mic = LorvanAudio::MicRecorder::make(
        std::nullopt, {&backend, &platform::AbsoluteClock::system(), &platform::MonotonicClock::system(),
                       &platform::TimerService::system()});
    s.tap =
        LorvanAudio::ProcessAudioTap::make({&backend, &platform::AbsoluteClock::system(),
                                            &platform::MonotonicClock::system(), &platform::TimerService::system()});
    s.audio = &backend;
    s.desktop = &desktop;
    s.watcher = &watcher;
    s.prompt = &prompt;
    s.absolute = &platform::AbsoluteClock::system();
    s.monotonic = &platform::MonotonicClock::system();
    s.timers = &platform::TimerService::system();
    s.post = post;
    s.spawn = [](std::function<void()> job) { std::thread(std::move(job)).detach(); };
    s.transcribeSavedTracks = transcriber;
    s.fileLog = [](std::string_view) {};
    s.recordingsDirectory = scratch / "Recordings";
    s.transcriptsDirectory = scratch / "Transcripts";
    MeetingController controller(std::move(s));

    std::ofstream("/proc/self/clear_refs") << "5";  // the peak restarts from the present resident set
    const long before = miravo::bench::statusKilobytes("VmRSS");
    const auto began = std::chrono::steady_clock::now();
    bool done = false;
    controller.retryLatestRecording([&] { done = true; });
    main.runUntil(done);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const double peakBytes = double(miravo::bench::statusKilobytes("VmHWM") - before) * 1024;
    const auto& state = controller.published().state;
    if (state.kind != MeetingState::Kind::finished) {
        std::fprintf(stderr, "the road did not finish: %s\n", state.text.c_str());
        return 1;
    }
    std::printf(
        "1 h call, two tracks (%.0f MB on disk): %.1f s wall, %.1f s in the recogniser, %d speakers; "
        "peak resident rise %.0f MB (%.2f of the track files)\n",
        trackBytes / 1e6, wall, engineSeconds, controller.published().speakerCount, peakBytes / 1e6,
        peakBytes / trackBytes);
    std::printf("reading %.1f s, echo removal %.1f s, voice separation %.1f s\n", readSeconds, echoSeconds,
                separateSeconds);
    const double livePeak = liveFinishMemory(scratch);
    std::string voices = "calls of several voices not rendered";
#ifdef MIRAVO_DIARIZER_VOICES
    if (voicesAvailable()) {
        std::printf("2 h calls of several voices through the live session:\n");
        voices.clear();
        voicesCallsMeetTheirGoals(scratch, std::make_shared<FixedWords>(), "a recogniser of no cost", voices);
    }
#endif
    std::printf(
        "meeting-stop: %.3f ratio of wall time to recogniser time (goal <= 1.2; peak memory %.2f of the "
        "track files, goal <= 3; live finish at 2 h %.2f of the call track, goal <= 1.2; live session at 2 h: %s)\n",
        wall / engineSeconds, peakBytes / trackBytes, livePeak, voices.c_str());
    miravo::bench::live::removeScratch(scratch);
    return 0;
}
