// One hour of two-track meeting audio in 10 ms blocks through the live transcriber (an instant scripted
// recogniser, a real meeting database), against the two voice activity detectors alone on the same blocks.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "BenchReport.h"
#include "LorvanCore/Live/LiveTranscriber.h"
#include "LorvanCore/testing/LiveFakes.h"
#include "audio/Voice/VoiceActivityDetector.h"

namespace {

using LorvanCore::AudioTrack;
// 160 samples at 16,000 a second are 10 ms.
constexpr std::size_t block = 160;
constexpr int minutes = 60;

// One minute of speech bursts and pauses per track; the hour plays it sixty times.
const std::vector<float>& minute(AudioTrack track) {
    // Fixed seeds make the audio the same for both benchmarks and in every repetition. The
    // finished tracks are function-local statics, built once even if two threads ask together, and
    // they stay in place, so spans into them remain valid.
    static const auto make = [](unsigned seed) {
        std::mt19937 random(seed);
        std::vector<float> out;
        while (out.size() < 16000 * 60) {
            // Lengths are drawn in seconds and turned into samples: 2.5 s of speech is 40,000
            // samples. Speech is noise with a deviation of 0.1, the pause noise 200 times weaker.
            const auto speech = static_cast<std::size_t>(std::uniform_real_distribution(1.0, 6.0)(random) * 16000);
            const auto pause = static_cast<std::size_t>(std::uniform_real_distribution(0.5, 3.0)(random) * 16000);
            std::normal_distribution<float> voice(0.0f, 0.1f), room(0.0f, 0.0005f);
            for (std::size_t i = 0; i < speech; ++i) out.push_back(voice(random));
            for (std::size_t i = 0; i < pause; ++i) out.push_back(room(random));
        }
        // The last burst or pause usually runs past the minute and is cut here. Exactly 960,000
        // samples make 6,000 whole blocks, so playHour() never takes a subspan beyond the end.
        out.resize(16000 * 60);
        return out;
    };
    static const std::vector<float> microphone = make(1), call = make(2);
    return track == AudioTrack::microphone ? microphone : call;
}

// One factory for both benchmarks: BM_Detectors calls it directly and the live transcriber
// receives it as an argument, so both sides of the ratio run detectors with the same settings.
std::unique_ptr<LorvanCore::VoiceActivityDetecting> detector(AudioTrack) {
    return std::make_unique<LorvanAudio::VoiceActivityDetector>(LorvanCore::MeetingConfiguration{}, 16000, 3, 0.0008f,
                                                                600);
}

// Calls feed 720,000 times: 60 minutes of 6,000 blocks on two tracks. The microphone's block comes
// right before the call's block of the same 10 ms, so neither track gets ahead by more than one
// block.
template <class Feed>
void playHour(Feed&& feed) {
    for (int m = 0; m < minutes; ++m)
        for (std::size_t at = 0; at < 16000 * 60; at += block)
            for (AudioTrack track : {AudioTrack::microphone, AudioTrack::systemAudio})
                feed(std::span(minute(track)).subspan(at, block), track);
}

void BM_Detectors(benchmark::State& state) {
    for (auto _ : state) {
        // New detectors for each pass, so an hour doesn't begin with what the previous one left in
        // them.
        auto mic = detector(AudioTrack::microphone);
        auto call = detector(AudioTrack::systemAudio);
        std::size_t segments = 0;
        playHour([&](std::span<const float> samples, AudioTrack track) {
            // Summing the closed segments uses each result, so the compiler can't drop the work.
            segments += (track == AudioTrack::microphone ? mic : call)->append(samples, track).size();
        });
        benchmark::DoNotOptimize(segments);
    }
}

void BM_LiveIngest(benchmark::State& state) {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const std::filesystem::path base =
        cache ? std::filesystem::path(cache) : std::filesystem::path(std::getenv("HOME")) / ".cache";
    std::size_t turns = 0;
    // Where the wall time goes: feeding the blocks (the detectors and the hand-over of closed segments,
    // with the worker recording and recognising beside it), waiting in finish() for the worker's
    // backlog, and closing (the transcriber's threads, the database's last checkpoint).
    double feeding = 0, waiting = 0, closing = 0;
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration<double>(to - from).count();
    };
    const auto folder = base / "miravo-live-ingest-bench";
    for (auto _ : state) {
        // A new meeting's folder and database: set-up, not ingestion.
        state.PauseTiming();
        // Clears what an interrupted earlier run may have left, so the meeting is created in an
        // empty folder.
        std::filesystem::remove_all(folder);
        auto database = std::make_shared<LorvanCore::MeetingDatabase>(folder, "bench");
        database->createMeeting("Bench", std::chrono::system_clock::now(), "Me");
        // Answers at once with a single half-second word at the segment's start: a startMs of
        // 90,500 gives a word from 90.5 to 91.0 s. Recognition therefore adds next to nothing to
        // the time.
        auto recogniser = std::make_shared<LorvanCore::testing::ScriptedTranscriber>(
            [](std::span<const float>, AudioTrack, std::int64_t startMs) {
                const double s = static_cast<double>(startMs) / 1000;
                return std::vector<LorvanCore::TimedWord>{{"words", s, s + 0.5}};
            });
        // Gives back the audio the track carried between two times, rebuilt from the repeated
        // minute instead of kept for the whole hour.
        auto window = std::make_shared<LorvanCore::testing::ScriptedWindow>(
            [](std::int64_t from, std::int64_t to, AudioTrack track) {
                const auto& m = minute(track);
                std::vector<float> out;
                // Sixteen samples make a millisecond, so 2,000 to 5,000 ms asks for 48,000
                // samples; a reversed range asks for none.
                const auto want = static_cast<std::size_t>(std::max<std::int64_t>(0, to - from) * 16);
                out.reserve(want);
                // Copies up to the end of the minute, then goes on from its start. For 59,000 to
                // 61,000 ms it wants 32,000 samples: 16,000 from position 944,000, then 16,000
                // from position 0.
                for (auto t = static_cast<std::size_t>(from * 16); out.size() < want;) {
                    const std::size_t at = t % m.size();
                    const std::size_t n = std::min(want - out.size(), m.size() - at);
                    out.insert(out.end(), m.begin() + static_cast<std::ptrdiff_t>(at),
                               m.begin() + static_cast<std::ptrdiff_t>(at + n));
                    t += n;
                }
                return out;
            });
        state.ResumeTiming();
        const auto begun = Clock::now();
        Clock::time_point fed, finished;
        {
            // Lives in its own block so that its destructor runs after the finished time is taken
            // and before the database is released. Stopping its threads is thus counted as
            // closing, and its hold on the database is gone by the reset below.
            LorvanCore::LiveTranscriber live(
                database, recogniser, window, detector, LorvanCore::MeetingConfiguration{},
                LorvanCore::MeetingMode::inPerson, nullptr, nullptr,
                [&](const LorvanCore::LiveTranscriber::Emission&) { ++turns; }, [](std::string_view) {});
            playHour([&](std::span<const float> samples, AudioTrack track) { live.ingest(samples, track); });
            fed = Clock::now();
            // Waits for the backlog while the transcriber still exists, so the time is booked as
            // waiting and not as closing.
            live.finish();
            finished = Clock::now();
        }
        database.reset();  // the last connection's close checkpoints what the hour left in the log
        const auto closed = Clock::now();
        feeding += seconds(begun, fed);
        waiting += seconds(fed, finished);
        closing += seconds(finished, closed);
        // Deleting the folder isn't ingestion either. The timer has to be running again when the
        // pass ends, hence the resume after it.
        state.PauseTiming();
        std::filesystem::remove_all(folder);
        state.ResumeTiming();
    }
    // The sums cover all passes of this run, so dividing gives figures for one hour of meeting.
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["turns"] = static_cast<double>(turns) / iterations;
    state.counters["feed_s"] = feeding / iterations;
    state.counters["finish_s"] = waiting / iterations;
    state.counters["close_s"] = closing / iterations;
}

BENCHMARK(BM_Detectors)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(3)
    ->ComputeStatistics("min", miravo::bench::fastest);
// Real time decides here because the worker's share would be missing from the main thread's CPU
// time; the detectors are registered the same way to keep the ratio like for like.
BENCHMARK(BM_LiveIngest)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(3)
    ->ComputeStatistics("min", miravo::bench::fastest);

}  // namespace

int main(int argc, char** argv) {
    // Wall time: the transcriber's worker thread is part of the cost.
    const auto seconds = miravo::bench::runAllTimings(argc, argv).real;
    // Seconds of wall time for one hour of meeting: 12 s would print as 300x. Both tracks together
    // count as one hour, not two.
    const double live = seconds.at("BM_LiveIngest");
    std::printf("one hour through the transcriber in %.2f s: %.0fx real time (goal >= 200x)\n", live, 3600 / live);
    std::printf(
        "live-ingest: %.2f ratio to the two voice activity detectors alone, one hour of two tracks in 10 ms blocks "
        "with an instant recogniser, turns stored (goal <= 3)\n",
        live / seconds.at("BM_Detectors"));
    return 0;
}
