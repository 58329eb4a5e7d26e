#pragma once
// A call through the live session the desktop composes, as a user without the speaker models records it:
// both tracks in 20-ms blocks at 120 times real time (the call's from two seconds in), each block written
// to its track's file and ring before the session hears it, as the recorders do; then the stop's finish,
// its memory measured. Shared by the benchmarks of the stop and of the speakers a call ends with.
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "LorvanApp/App/Desktop/MeetingDesktop.h"
#include "LorvanApp/Controllers/Meetings/Live/LiveMeetingSession.h"
#include "audio/Files/AudioFileReader.h"
#include "audio/Files/AudioFileWriter.h"
#include "audio/Files/TranscriptionAudioSink.h"
#include "bench/BenchReport.h"
#include "platform/foundation/ThreadPool.h"

namespace miravo::bench::live {

constexpr double kRate = 16000;
constexpr std::int64_t blockSamples = 320;
constexpr std::int64_t callLateBlocks = 100;  // the call's stream begins two seconds after the microphone

// Speech-like bursts: five seconds of a voice, a second of quiet, the two tracks taking turns.
inline void fillTrack(std::vector<float>& block, int phase, std::int64_t firstSample) {
    for (std::size_t i = 0; i < block.size(); ++i) {
        const std::int64_t n = firstSample + std::int64_t(i);
        const std::int64_t second = n / std::int64_t(kRate);
        const bool speaking = ((second / 6) % 2 == phase) && (second % 6 != 5);
        const double t = double(n) / kRate;
        block[i] = speaking ? float(0.3 * std::sin(2 * 3.14159 * (140 + 60 * phase) * t) *
                                    (0.6 + 0.4 * std::sin(2 * 3.14159 * 3 * t)))
                            : 0.0f;
    }
}

struct MainQueue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> jobs;
    void post(std::function<void()> job) {
        {
            std::lock_guard lock(mutex);
            jobs.push_back(std::move(job));
        }
        ready.notify_all();
    }
    void runUntil(const bool& done) {
        while (!done) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex);
                ready.wait(lock, [&] { return !jobs.empty(); });
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            job();
        }
    }
};

// A recogniser of no cost: a word every half second of what it is given.
struct FixedWords final : LorvanCore::SegmentTranscribing {
    std::vector<LorvanCore::TimedWord> transcribe(std::span<const float> samples, LorvanCore::AudioTrack,
                                                  int64_t startMs) override {
        static const char* const words[] = {"we", "should", "move", "the", "launch", "to", "the", "second", "week"};
        std::vector<LorvanCore::TimedWord> out;
        const double start = double(startMs) / 1000, length = double(samples.size()) / kRate;
        for (int k = 0; k * 0.5 + 0.4 <= length; ++k)
            out.push_back({words[k % 9], start + k * 0.5, start + k * 0.5 + 0.4});
        return out;
    }
};

inline std::string anonymous() {
    return std::to_string(statusKilobytes("RssAnon") / 1000) + " MB anonymous";
}

inline std::size_t speakers(LorvanCore::MeetingDatabase& database) {
    std::set<std::string> ids;
    for (const auto& span : database.speakerSegments()) ids.insert(span.speakerID);
    return ids.size();
}

// Removes a benchmark's scratch folder without throwing: a folder left behind is said, and the figures stand.
inline void removeScratch(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    if (error) std::fprintf(stderr, "%s was not removed: %s\n", folder.c_str(), error.message().c_str());
}

// The call track of a drawn meeting, read from its file a minute at a time as the feeder asks for it.
class StreamedTrack {
public:
    explicit StreamedTrack(std::filesystem::path file) : file_(std::move(file)) {}
    void operator()(std::vector<float>& block, std::int64_t firstSample) {
        for (std::size_t i = 0; i < block.size(); ++i) {
            const std::int64_t n = firstSample + std::int64_t(i);
            if (n < chunkStart_ || n >= chunkStart_ + std::int64_t(chunk_.size())) load(n);
            const std::int64_t at = n - chunkStart_;
            block[i] = at >= 0 && at < std::int64_t(chunk_.size()) ? chunk_[std::size_t(at)] : 0.0f;
        }
    }

private:
    void load(std::int64_t from) {
        constexpr double chunkSeconds = 60;
        chunkStart_ = from;
        chunk_ = LorvanAudio::AudioFileReader::samples(file_, 16000, double(from) / 16000, chunkSeconds);
        if (chunk_.empty()) chunk_.assign(std::size_t(chunkSeconds * 16000), 0.0f);
    }
    std::filesystem::path file_;
    std::int64_t chunkStart_ = 0;
    std::vector<float> chunk_;
};

// The call track's samples from `firstSample` on.
using CallTrack = std::function<void(std::vector<float>&, std::int64_t firstSample)>;

struct LiveFinish {
    double peak = 0;   // the finish's peak over what was resident while recording, against the call's samples
    double after = 0;    // what stays resident after it against what was
    double afterMB = 0;  // what stays resident after it beyond what was, in MB
    std::size_t speakers = 0;
    std::vector<LorvanCore::SpeakerReconciler::Span> spans;  // the speaker spans the finish stored
};

// `seconds` of call through the live session, then the stop's finish; prints a line of what it took.
inline LiveFinish liveSessionMemory(const std::filesystem::path& scratch,
                                    std::shared_ptr<LorvanCore::SegmentTranscribing> recogniser,
                                    const char* recogniserName, const CallTrack& callTrack, const char* callName,
                                    double seconds = 2 * 3600) {
    using namespace LorvanCore;
    constexpr double pace = 120;
    const auto folder = scratch / "Recordings" / "TWO-HOURS-LIVE";
    std::filesystem::create_directories(folder);
    MainQueue main;
    auto post = [&main](std::function<void()> job) { main.post(std::move(job)); };
    LorvanApp::LiveMeetingSetup setup;
    setup.directory = folder;
    setup.meetingID = folder.filename().string();
    setup.title = "Planning";
    setup.startedAt = std::chrono::system_clock::now();
    setup.localUserName = "Ana";
    setup.transcriber = std::move(recogniser);
    setup.language = TranscriptionLanguage::english;
    setup.mode = MeetingMode::online;
    setup.localTranscriptionURL = folder / "local-transcription.wav";
    setup.microphone = std::make_shared<MicrophoneTimeline>(MicrophoneTimeline::Route::headphones);
    auto session = LorvanApp::LiveMeetingSession::create(
        setup, LorvanApp::MeetingDesktop::liveServices(post, platform::detachedTask));
    const auto began = std::chrono::steady_clock::now();
    {
        LorvanAudio::AudioFileWriter remote(folder / "remote.wav", kRate);
        LorvanAudio::TranscriptionAudioSink microphone(session->localRing(), *setup.localTranscriptionURL);
        bool fed = false;
        std::thread feeder([&] {
            std::vector<float> call(blockSamples), mine(blockSamples);
            const std::int64_t blocks = std::int64_t(seconds * kRate) / blockSamples;
            for (std::int64_t b = 0; b < blocks; ++b) {
                std::this_thread::sleep_until(began +
                                              std::chrono::duration<double>(double(b * blockSamples) / kRate / pace));
                if (b >= callLateBlocks) {
                    callTrack(call, b * blockSamples);
                    remote.append(call);
                    session->remoteRing()->append(call);
                    session->placeTrack(AudioTrack::systemAudio, double(callLateBlocks * blockSamples) / kRate);
                    session->ingest(call, AudioTrack::systemAudio);
                }
                fillTrack(mine, 1, b * blockSamples);
                microphone.append(mine);
                session->placeTrack(AudioTrack::microphone, 0);
                session->ingest(mine, AudioTrack::microphone);
            }
            post([&fed] { fed = true; });
        });
        main.runUntil(fed);
        feeder.join();
        remote.close();
        microphone.close();
    }
    const double recording = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = statusKilobytes("VmRSS");
    const std::string anonymousBefore = anonymous();
    const auto stopped = std::chrono::steady_clock::now();
    bool finished = false;
    session->finish([&finished] { finished = true; });
    main.runUntil(finished);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
    const double peakBytes = double(statusKilobytes("VmHWM") - before) * 1024;
    auto database = session->database();
    LiveFinish out;
    for (const auto& span : database->speakerSegments()) out.spans.push_back({span.speakerID, span.startMs, span.endMs});
    const std::size_t turns = database->turns().size(), voices = speakers(*database),
                      spans = database->segments(AudioTrack::systemAudio).size();
    session.reset();
    const long after = statusKilobytes("VmRSS");
    const double callBytes = seconds * kRate * sizeof(float);
    std::printf(
        "%.0f min call through the live session at %.0fx (%.1f s fed, %s, %s): finish %.1f s wall, %zu turns, %zu "
        "call speech spans, %zu speakers; peak resident rise %.0f MB (%.2f of the call track's %.0f MB of samples, "
        "goal <= 1.2); resident %.0f MB while recording, %.0f MB after (%+.0f MB, goal within 20 MB; %s before, %s "
        "after)\n",
        seconds / 60, pace, recording, recogniserName, callName, wall, turns, spans, voices, peakBytes / 1e6,
        peakBytes / callBytes, callBytes / 1e6, double(before) / 1e3, double(after) / 1e3,
        double(after - before) / 1e3, anonymousBefore.c_str(), anonymous().c_str());
    database.reset();
    removeScratch(folder);
    out.peak = peakBytes / callBytes;
    out.after = double(after) / double(before);
    out.afterMB = double(after - before) / 1e3;
    out.speakers = voices;
    return out;
}

}  // namespace miravo::bench::live
