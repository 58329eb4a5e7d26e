// echo-levels: the echo cancellers on calls a user makes but the kit's do not: the same calls played
// quietly or loudly, with a stretch of digital silence on a track, and with a broken sample.
//
// Levels: each call's whole scene (far end, echo, local talker, noise) scaled so that its far end plays at
// -14, -24, -34 and -44 dBFS, its first 32 s (the far end alone). ERLE over 1-2, 4-5 and 15-20 s: for the
// offline canceller and libspeexdsp's (frame 160, tail 8192) from the call's start, for the live one (20 ms
// blocks) from the moment it lines the tracks up, libspeexdsp's beside it over the same seconds.
//
// Silence: 0.1, 1 and 5 s of exact zeros on the microphone (a mute, a device switch) while the local talker
// talks alone, and on the microphone, the far end or both while both talk. False double talk is what the
// detector judges double talk over the far end alone after it (59-76 s), against the same call without the
// silence, for the bare filter and the live canceller.
//
// Broken samples: a NaN and an infinity on each track; the output must stay finite, and the far end alone
// after them must lose as much echo as without them.
//
// The calls: the conversation simulator's four rooms laid out as the kit's calls (the tuning voices; the
// set the canceller is tuned on), and the kit's own calls with flite's and espeak-ng's voices, held out.
// The headline is the worst gap to the loudest level from the fourth second on.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <atomic>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "audio/Echo/EchoCanceller.h"
#include "audio/testing/EchoCalls.h"
#include "bench/BenchReport.h"
#include "bench/EchoCancellerRuns.h"

namespace {

using namespace LorvanAudio;
using testing::EchoCall;
using testing::EchoTrack;

constexpr std::array farEndLevels = {-14.0, -24.0, -34.0, -44.0};
struct Window {
    double from, to;
};
constexpr std::array<Window, 3> windows = {{{1, 2}, {4, 5}, {15, 20}}};
constexpr double levelSeconds = 32;
constexpr std::array roads = {"offline", "live"};

struct CallSet {
    std::string name;
    bool heldOut;
    std::vector<std::pair<std::string, EchoCall>> calls;  // room, call
};

std::vector<CallSet> callSets() {
    std::vector<CallSet> sets;
    CallSet simulated{"simulated", false, {}};
    constexpr testing::Room rooms[] = {testing::Room::plain, testing::Room::reverberant, testing::Room::clipping,
                                       testing::Room::quietTalker};
    for (const auto room : rooms) {
        if (!testing::voicesAvailable()) break;
        auto options = testing::roomCallOptions(room, 1);
        options.pattern = testing::CallOptions::Pattern::eachInTurn;
        options.seconds = 76;
        simulated.calls.emplace_back(testing::roomName(room), testing::echoCallOf(testing::simulateCall(options)));
    }
    sets.push_back(std::move(simulated));
    for (const char* voices : {"flite", "espeak"}) {
        CallSet kit{voices, true, {}};
        for (const auto& room : testing::echoCallRooms)
            if (auto call = testing::loadEchoCall(voices, room.name))
                kit.calls.emplace_back(std::string(1, room.name) + " " + room.what, std::move(*call));
        sets.push_back(std::move(kit));
    }
    return sets;
}

// ERLE per window: [road][window], and libspeexdsp's over the same seconds: [road][window].
struct LevelFigures {
    std::array<std::array<double, windows.size()>, roads.size()> ours{}, speex{};
    double cancellingFrom = 0;
};

LevelFigures levelFigures(const EchoCall& call) {
    LevelFigures f;
    const auto offline = EchoCanceller::cancel(call.microphone, call.far, miravo::bench::echoSettings());
    const auto live = testing::liveEchoCallRun(call, 320, miravo::bench::echoSettings());
    const auto speex = miravo::bench::kitSpeexOutput(call.microphone, call.far);
    f.cancellingFrom = live.cancellingFrom;
    const std::vector<float>& offlineOut = offline ? offline->cleaned : call.microphone;
    for (std::size_t w = 0; w < windows.size(); ++w) {
        const double start = live.cancellingFrom;
        f.ours[0][w] = testing::echoCallERLE(call, offlineOut, windows[w].from, windows[w].to);
        f.speex[0][w] = testing::echoCallERLE(call, speex, windows[w].from, windows[w].to);
        f.ours[1][w] = testing::echoCallERLE(call, live.output, start + windows[w].from, start + windows[w].to);
        f.speex[1][w] = testing::echoCallERLE(call, speex, start + windows[w].from, start + windows[w].to);
    }
    return f;
}

struct SilenceCase {
    EchoTrack track;
    const char* where;
    double from, seconds;
};
constexpr double pauseAt = 34, bothAt = 47;
constexpr SilenceCase silences[] = {
    {EchoTrack::microphone, "local talker alone", pauseAt, 0.1},
    {EchoTrack::microphone, "local talker alone", pauseAt, 1},
    {EchoTrack::microphone, "local talker alone", pauseAt, 5},
    {EchoTrack::microphone, "both talk", bothAt, 0.1},
    {EchoTrack::microphone, "both talk", bothAt, 1},
    {EchoTrack::microphone, "both talk", bothAt, 5},
    {EchoTrack::farEnd, "both talk", bothAt, 0.1},
    {EchoTrack::farEnd, "both talk", bothAt, 1},
    {EchoTrack::farEnd, "both talk", bothAt, 5},
    {EchoTrack::both, "both talk", bothAt, 5},
};
constexpr int afterFrom = 59, afterTo = 76;
constexpr double allowedSamples = 0.2 * 16000;

struct DoubleTalkAfter {
    int64_t filter = 0, live = 0;
    double liveERLE = 0;  // far end alone 61-75 s
};

DoubleTalkAfter doubleTalkAfter(const EchoCall& call) {
    const auto filter = testing::filterEchoCallRun(call, miravo::bench::echoSettings());
    const auto live = testing::liveEchoCallRun(call, 320, miravo::bench::echoSettings());
    return {filter.doubleTalkBetween(afterFrom, afterTo), live.doubleTalkBetween(afterFrom, afterTo),
            testing::echoCallERLE(call, live.output, 61, 75)};
}

// A NaN on the microphone and an infinity on the far end while the far end talks alone, an infinity on the
// microphone and a NaN on the far end while both talk.
EchoCall withBrokenSamples(EchoCall call) {
    call.microphone[std::size_t(20.5 * 16000)] = std::nanf("");
    call.far[std::size_t(25.25 * 16000)] = std::numeric_limits<float>::infinity();
    call.microphone[std::size_t(50.1 * 16000)] = -std::numeric_limits<float>::infinity();
    call.far[std::size_t(52.3 * 16000)] = std::nanf("");
    return call;
}

struct BrokenFigures {
    bool finite = true;
    double offlineLoss = 0, liveLoss = 0;  // ERLE 61-75 s without the broken samples minus with them
};

BrokenFigures brokenFigures(const EchoCall& call) {
    const auto broken = withBrokenSamples(call);
    BrokenFigures f;
    const auto settings = miravo::bench::echoSettings();
    const auto offline = EchoCanceller::cancel(call.microphone, call.far, settings);
    const auto offlineBroken = EchoCanceller::cancel(broken.microphone, broken.far, settings);
    const auto live = testing::liveEchoCallOutput(call, 320, settings);
    const auto liveBroken = testing::liveEchoCallOutput(broken, 320, settings);
    if (!offline || !offlineBroken) {
        f.finite = false;
        return f;
    }
    for (const auto* out : {&offlineBroken->cleaned, &liveBroken})
        for (float x : *out) f.finite = f.finite && std::isfinite(x);
    f.offlineLoss = testing::echoCallERLE(call, offline->cleaned, 61, 75) -
                    testing::echoCallERLE(call, offlineBroken->cleaned, 61, 75);
    f.liveLoss = testing::echoCallERLE(call, live, 61, 75) - testing::echoCallERLE(call, liveBroken, 61, 75);
    return f;
}

struct CallResults {
    std::array<LevelFigures, farEndLevels.size()> levels;
    DoubleTalkAfter undisturbed;
    std::array<DoubleTalkAfter, std::size(silences)> silenced;
    BrokenFigures broken;
};

std::vector<CallSet> sets;
std::vector<std::vector<CallResults>> results;  // [set][call]

// Runs the jobs on a few threads: each holds copies of a 76 s call, so all at once would not fit in memory.
void runAll(const std::vector<std::function<void()>>& jobs) {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    const unsigned count = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    for (unsigned t = 0; t < count; ++t)
        workers.emplace_back([&] {
            for (std::size_t j; (j = next++) < jobs.size();) jobs[j]();
        });
    for (auto& w : workers) w.join();
}

void levelsAndSilences(benchmark::State& state) {
    for (auto _ : state) {
        sets = callSets();
        results.assign(sets.size(), {});
        std::vector<std::function<void()>> jobs;
        for (std::size_t s = 0; s < sets.size(); ++s) {
            results[s].resize(sets[s].calls.size());
            for (std::size_t c = 0; c < sets[s].calls.size(); ++c) {
                const EchoCall& call = sets[s].calls[c].second;
                CallResults& r = results[s][c];
                for (std::size_t l = 0; l < farEndLevels.size(); ++l)
                    jobs.push_back([&call, &r, l] {
                        r.levels[l] = levelFigures(testing::atFarEndLevel(call, farEndLevels[l], levelSeconds));
                    });
                jobs.push_back([&call, &r] { r.undisturbed = doubleTalkAfter(call); });
                for (std::size_t k = 0; k < std::size(silences); ++k)
                    jobs.push_back([&call, &r, k] {
                        const auto& c = silences[k];
                        r.silenced[k] = doubleTalkAfter(testing::withSilence(call, c.track, c.from, c.seconds));
                    });
                jobs.push_back([&call, &r] { r.broken = brokenFigures(call); });
            }
        }
        runAll(jobs);
    }
}

}  // namespace

BENCHMARK(levelsAndSilences)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    miravo::bench::runAll(argc, argv);
    const double inf = std::numeric_limits<double>::infinity();
    // Worst over the tuning set and over the held-out calls: [0] tuning, [1] held out.
    std::array<double, 2> worstGap{inf, inf}, worstMargin{inf, inf};
    // False double talk after a silence, against what it may exceed the same call without it by: 10 % of
    // it, or 0.2 s of the 17 s scored (single alarms of the detector, 50 ms each, come and go with any
    // change to how a spell of double talk went).
    std::array<double, 2> worstExcess{-inf, -inf}, worstExcessSeconds{0, 0}, worstExcessShare{0, 0};
    std::array<std::string, 2> gapAt, marginAt, excessAt;
    bool allFinite = true;
    double worstBrokenLoss = -inf;
    for (std::size_t s = 0; s < sets.size(); ++s) {
        const int held = sets[s].heldOut ? 1 : 0;
        if (sets[s].calls.empty()) {
            const std::string why =
                sets[s].name == "simulated"
                    ? std::string("no simulated calls: espeak-ng is not installed (scripts/bootstrap installs it)")
                    : testing::echoCallMissing(sets[s].name);
            std::printf("echo-levels: %s\n", why.c_str());
            return 1;
        }
        std::printf(
            "\n%s calls%s: ERLE at each far-end level (dB; the live canceller from when it lines up, "
            "libspeexdsp over the same seconds in brackets)\n",
            sets[s].name.c_str(), sets[s].heldOut ? " (held out)" : " (tuning set)");
        std::printf("  %-24s %5s %-8s %21s %21s %21s  lined up\n", "room", "dBFS", "road", "1-2 s", "4-5 s", "15-20 s");
        for (std::size_t c = 0; c < sets[s].calls.size(); ++c) {
            const auto& room = sets[s].calls[c].first;
            const auto& r = results[s][c];
            for (std::size_t l = 0; l < farEndLevels.size(); ++l) {
                for (std::size_t road = 0; road < roads.size(); ++road) {
                    std::printf("  %-24s %5.0f %-8s", l == 0 && road == 0 ? room.c_str() : "", farEndLevels[l],
                                roads[road]);
                    for (std::size_t w = 0; w < windows.size(); ++w) {
                        const double ours = r.levels[l].ours[road][w], speex = r.levels[l].speex[road][w];
                        std::printf(" %6.1f [%5.1f] %+5.1f", ours, speex, ours - speex);
                        const std::string at = sets[s].name + " " + room + " " + roads[road] + " " +
                                               std::to_string(int(farEndLevels[l])) + " dBFS " +
                                               std::to_string(int(windows[w].from)) + "-" +
                                               std::to_string(int(windows[w].to)) + " s";
                        if (ours - speex < worstMargin[held]) worstMargin[held] = ours - speex, marginAt[held] = at;
                        const double gap = ours - r.levels[0].ours[road][w];
                        if (w > 0 && gap < worstGap[held]) worstGap[held] = gap, gapAt[held] = at;
                    }
                    std::printf(road == 1 ? "  %5.2f s\n" : "\n", r.levels[l].cancellingFrom);
                }
            }
        }
        std::printf(
            "\n%s calls: false double talk over the far end alone after a silence (samples, 59-76 s; "
            "filter / live) and the live canceller's ERLE 61-75 s\n",
            sets[s].name.c_str());
        for (std::size_t c = 0; c < sets[s].calls.size(); ++c) {
            const auto& r = results[s][c];
            std::printf("  %-24s without            %7lld / %7lld  %5.1f dB\n", sets[s].calls[c].first.c_str(),
                        (long long)r.undisturbed.filter, (long long)r.undisturbed.live, r.undisturbed.liveERLE);
            for (std::size_t k = 0; k < std::size(silences); ++k) {
                const auto& silence = silences[k];
                const auto& d = r.silenced[k];
                std::printf("  %-24s %-10s %4.1f s %-18s %7lld / %7lld  %5.1f dB\n", "",
                            testing::echoTrackName(silence.track), silence.seconds, silence.where, (long long)d.filter,
                            (long long)d.live, d.liveERLE);
                // The excess in per cent of the call without it, where a call without any counts as one sample.
                for (const auto& [with, without, road] : {std::tuple{d.filter, r.undisturbed.filter, "filter"},
                                                          std::tuple{d.live, r.undisturbed.live, "live"}}) {
                    const double allowed = std::max(0.1 * double(without), allowedSamples);
                    const double excess = double(with - without) / allowed;
                    if (excess > worstExcess[held]) {
                        worstExcess[held] = excess;
                        worstExcessSeconds[held] = double(with - without) / 16000;
                        worstExcessShare[held] = 100.0 * double(with - without) / double(std::max<int64_t>(without, 1));
                        excessAt[held] = sets[s].name + " " + sets[s].calls[c].first + " " + road + ", " +
                                         testing::echoTrackName(silence.track) + " " +
                                         std::to_string(silence.seconds).substr(0, 3) + " s while " + silence.where;
                    }
                }
            }
            allFinite = allFinite && r.broken.finite;
            worstBrokenLoss = std::max({worstBrokenLoss, r.broken.offlineLoss, r.broken.liveLoss});
            std::printf("  %-24s broken samples: output %s, ERLE 61-75 s lost offline %.1f dB, live %.1f dB\n", "",
                        r.broken.finite ? "finite" : "NOT FINITE", r.broken.offlineLoss, r.broken.liveLoss);
        }
    }
    for (int held : {1, 0})
        std::printf(
            "%s: worst gap to -14 dBFS from the fourth second %.1f dB at %s; worst margin to libspeexdsp %.1f dB "
            "at %s; worst false double talk after a silence %+.2f s (%+.0f %%) at %s\n",
            held ? "held out" : "tuning set", worstGap[held], gapAt[held].c_str(), worstMargin[held],
            marginAt[held].c_str(), worstExcessSeconds[held], worstExcessShare[held], excessAt[held].c_str());
    const int worse = worstExcess[1] >= worstExcess[0] ? 1 : 0;
    std::printf(
        "echo-levels: %.1f dB worst gap to the loudest far end from the fourth second on, over levels, rooms and "
        "roads (goal >= -3; tuning set %.1f); worst margin to libspeexdsp %.1f dB (goal >= -1 on the kit's calls; "
        "tuning set %.1f); false double talk after a silence at worst %+.2f s (%+.0f %%) against the same call "
        "without it (goal: within 10 %% or 0.2 s); broken samples: output %s, far-end-only ERLE after them %.1f dB "
        "lower at worst (goal <= 1)\n",
        std::min(worstGap[0], worstGap[1]), worstGap[0], worstMargin[1], worstMargin[0], worstExcessSeconds[worse],
        worstExcessShare[worse], allFinite ? "finite" : "NOT FINITE", worstBrokenLoss);
    return 0;
}
