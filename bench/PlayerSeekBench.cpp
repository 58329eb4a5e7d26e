// Seeks to random points of a stored three-hour call (two 16 kHz WAV tracks, the call 2 s after the
// microphone) while it plays on the sound server's default output: the time from `seek` to the first
// block of the new position handed to the server, against one period of the server's graph (the
// median time between two of the stream's process calls in the same run). Needs the sound server of
// scripts/test-session.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "bench/BenchReport.h"
#include "bench/ThreeHourMeeting.h"
#include "LorvanApp/Controllers/Meetings/Playback/MeetingPlayer.h"
#include "platform/foundation/testing/ScratchFolder.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using miravo::bench::ThreeHourMeeting;

std::int64_t nanosNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// What the audio thread notes in each process call: when it came (for the graph's period) and when
// the first block of the latest seek's position went to the server. No lock, no allocation.
struct Probe {
    static constexpr std::size_t capacity = 1 << 17;
    std::array<std::int64_t, capacity> entries{};
    std::atomic<std::size_t> count{0};
    std::atomic<std::uint32_t> frames{0};
    // Calls entering after this moment render the new position: the seek had returned.
    std::atomic<std::int64_t> armedAfter{std::numeric_limits<std::int64_t>::max()};
    std::atomic<std::int64_t> handedAt{0};

    void note(std::int64_t entered, std::uint32_t asked) {
        const auto n = count.load(std::memory_order_relaxed);
        if (n < capacity) {
            entries[n] = entered;
            count.store(n + 1, std::memory_order_release);
        }
        frames.store(asked, std::memory_order_relaxed);
    }
};

// The system's sound server with the playback stream's feeder timed; everything else passes through.
class TimedBackend final : public platform::AudioBackend {
public:
    explicit TimedBackend(Probe& probe) : probe_(probe) {}
    std::optional<std::vector<platform::AudioNode>> devices() override { return inner().devices(); }
    std::optional<uint32_t> defaultInput() override { return inner().defaultInput(); }
    std::optional<uint32_t> defaultOutput() override { return inner().defaultOutput(); }
    std::optional<std::vector<platform::AudioProcessNode>> processNodes() override { return inner().processNodes(); }
    std::unique_ptr<platform::CaptureStream> openInput(std::optional<uint32_t> device,
                                                       platform::CaptureHandlers handlers) override {
        return inner().openInput(device, std::move(handlers));
    }
    std::unique_ptr<platform::CaptureStream> openTap(const std::vector<uint32_t>& nodes,
                                                     platform::CaptureHandlers handlers) override {
        return inner().openTap(nodes, std::move(handlers));
    }
    std::unique_ptr<platform::CaptureStream> openOutputMix(platform::CaptureHandlers handlers) override {
        return inner().openOutputMix(std::move(handlers));
    }
    std::unique_ptr<platform::PlaybackStream> openOutput(std::optional<uint32_t> device, platform::CaptureFormat format,
                                                         platform::PlaybackHandlers handlers) override {
        handlers.onRender = [render = std::move(handlers.onRender), probe = &probe_](float* out, std::uint32_t frames) {
            const std::int64_t entered = nanosNow();
            const std::uint32_t written = render(out, frames);
            probe->note(entered, frames);
            if (written > 0 && entered > probe->armedAfter.load(std::memory_order_acquire) &&
                probe->handedAt.load(std::memory_order_relaxed) == 0)
                probe->handedAt.store(nanosNow(), std::memory_order_release);
            return written;
        };
        return inner().openOutput(device, format, std::move(handlers));
    }
    int addChangeObserver(std::function<void()> observer) override { return inner().addChangeObserver(std::move(observer)); }
    void removeChangeObserver(int token) override { inner().removeChangeObserver(token); }

private:
    static platform::AudioBackend& inner() { return platform::AudioBackend::system(); }
    Probe& probe_;
};

// The player's main thread: the benchmark's own, running what the player posts while it waits.
class MainQueue {
public:
    void post(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        changed_.notify_one();
    }
    // Runs posted jobs until `done` holds or the time is up; whether it held.
    bool serveUntil(const std::function<bool()>& done, Clock::duration limit) {
        const auto deadline = Clock::now() + limit;
        while (!done()) {
            std::unique_lock lock(mutex_);
            if (jobs_.empty()) {
                if (Clock::now() >= deadline) return false;
                // Short waits: `done` is set by the audio thread, which does not notify.
                changed_.wait_for(lock, 200us);
                continue;
            }
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
        }
        return true;
    }
    void serveFor(Clock::duration span) { serveUntil([] { return false; }, span); }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;
};

struct Session {
    platform::testing::ScratchFolder scratch{"player-seek"};
    Probe probe;
    TimedBackend audio{probe};
    MainQueue main;
    LorvanCore::MeetingTranscript transcript;
    std::unique_ptr<LorvanApp::MeetingPlayer> player;

    Session() {
        transcript = ThreeHourMeeting::write(scratch.path() / "Transcripts", scratch.path() / "Recordings", true);
        LorvanApp::MeetingPlayer::Services p;
        p.audio = &audio;
        p.timers = &platform::TimerService::system();
        p.post = [this](std::function<void()> job) { main.post(std::move(job)); };
        p.recordings = scratch.path() / "Recordings";
        p.playback = scratch.path() / "Playback";
        p.fileLog = [](std::string_view line) { std::fprintf(stderr, "%.*s\n", int(line.size()), line.data()); };
        player = std::make_unique<LorvanApp::MeetingPlayer>(transcript, p);
    }
};

Session& session() {
    static Session s;
    return s;
}

// Microseconds from each seek to its position's first block at the server, one list per repetition.
std::vector<std::vector<double>> seekMicros;

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_SeekToFirstBlock(benchmark::State& state) {
    auto& s = session();
    auto& player = *s.player;
    if (!player.playing()) {
        player.play(0);
        if (!player.playing()) {
            state.SkipWithError(player.fetchError().value_or("the meeting did not play").c_str());
            return;
        }
        s.main.serveFor(500ms);  // the stream runs and the feeder is ahead
    }
    seekMicros.emplace_back();
    std::mt19937 random(unsigned(seekMicros.size()));
    std::uniform_real_distribution<double> where(0, player.duration() - 30);
    std::uniform_int_distribution<int> between(40, 120);
    for (auto _ : state) {
        // Playing on for a while between seeks puts each at another point of the graph's cycle.
        s.main.serveFor(std::chrono::milliseconds(between(random)));
        s.probe.armedAfter.store(std::numeric_limits<std::int64_t>::max(), std::memory_order_release);
        s.probe.handedAt.store(0, std::memory_order_release);
        const std::int64_t called = nanosNow();
        player.seek(where(random));
        s.probe.armedAfter.store(nanosNow(), std::memory_order_release);
        if (!s.main.serveUntil([&] { return s.probe.handedAt.load(std::memory_order_acquire) != 0; }, 2s)) {
            state.SkipWithError("no block of the new position reached the server within 2 s");
            return;
        }
        const double seconds = double(s.probe.handedAt.load() - called) * 1e-9;
        seekMicros.back().push_back(seconds * 1e6);
        state.SetIterationTime(seconds);
    }
}

BENCHMARK(BM_SeekToFirstBlock)
    ->UseManualTime()
    ->Iterations(150)
    ->Repetitions(3)
    ->ComputeStatistics("min", miravo::bench::fastest)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("MIRAVO_TEST_SESSION")) {
        std::fprintf(stderr, "player-seek needs a sound server: run it inside scripts/test-session\n");
        return 1;
    }
    session();  // the meeting and its tracks are written before anything is timed
    miravo::bench::runAllTimings(argc, argv);
    auto& s = session();
    s.player->pause();
    // The graph's period: the median time between two process calls of the stream.
    const std::size_t n = std::min(s.probe.count.load(), Probe::capacity);
    std::vector<double> gaps;
    for (std::size_t i = 1; i < n; ++i) gaps.push_back(double(s.probe.entries[i] - s.probe.entries[i - 1]) * 1e-3);
    const double period = median(gaps);
    if (period <= 0 || seekMicros.empty()) {
        std::fprintf(stderr, "player-seek: the stream never ran\n");
        return 1;
    }
    // The fastest repetition's median: other work on a shared machine only ever adds time.
    std::vector<double> medians;
    std::vector<double> all;
    for (const auto& r : seekMicros) {
        medians.push_back(median(r));
        all.insert(all.end(), r.begin(), r.end());
    }
    std::sort(all.begin(), all.end());
    const double fastest = miravo::bench::fastest(medians);
    std::printf("seek to the first block of the new position at the server: median %.0f us, 90th percentile %.0f us, "
                "slowest %.0f us over %zu seeks; the graph's period %.0f us (%u frames a call, %zu calls)\n",
                fastest, all[all.size() * 9 / 10], all.back(), all.size(), period, s.probe.frames.load(), n);
    std::printf("player-seek: %.2f graph periods from seek to the new position's first block at the server, median "
                "(goal <= 2)\n",
                fastest / period);
    return 0;
}
