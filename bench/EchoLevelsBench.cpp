// echo-levels: the echo cancellers on calls a user makes but the kit's do not: the same calls played
// quietly or loudly, turned up or down halfway, with a stretch of digital silence on a track, with a muted
// microphone, and with a broken sample.
//
// Levels: each call's whole scene (far end, echo, local talker, noise) scaled so that its far end plays at
// -14 down to -60 dBFS, its first 32 s (the far end alone); the gap's goal holds down to -54 dBFS, and at
// -60 the delay must be found. ERLE over 1-2, 4-5 and 15-20 s: for the
// offline canceller and libspeexdsp's (frame 160, tail 8192) from the call's start, for the live one (20 ms
// blocks) from the moment it lines the tracks up, libspeexdsp's beside it over the same seconds. A call
// whose delay is not found keeps all its echo (0 dB).
//
// Turned up or down: the whole call at -54 dBFS until 30 s and at -14 from then on, and the other way round;
// ERLE over the far end alone at 61-75 s against the same call played at its second level throughout.
//
// Silence: 0.1, 1 and 5 s of exact zeros on the microphone (a mute, a device switch) while the local talker
// talks alone, and on the microphone, the far end or both while both talk. False double talk is what the
// detector judges double talk over the far end alone after it (59-76 s), against the same call without the
// silence, for the bare filter and the live canceller.
//
// Muted microphone: the call with its far end alone played three times over (93 s) before the rest, its
// microphone muted from 25 s for 0.4, 5 or 60 s while the far end talks; muted, it gives exact zeros, its
// converter's noise at -110 to -80 dBFS or 16-bit dither. 2 s after it a local talker at -40 dBFS speaks for
// 1.5 s. Against the same call with the muted seconds cut out (a mute that leaves the canceller as it was:
// a canceller still learning when the mute began is no further on after it): false double talk over the far
// end alone from 0.5 s after the mute (his 1.5 s and 0.5 s after them left out), how soon he is judged double
// talk, and the ERLE of the 1.5 s before him.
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
#include <optional>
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

constexpr std::array farEndLevels = {-14.0, -24.0, -34.0, -44.0, -49.0, -54.0, -60.0};
// The gap's goal holds down to -54 dBFS; at -60 the delay must be found on both roads.
constexpr double gapGoalDownTo = -54;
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
    std::array<bool, roads.size()> delayFound{};
};

LevelFigures levelFigures(const EchoCall& call) {
    LevelFigures f;
    const auto offline = EchoCanceller::cancel(call.microphone, call.far, miravo::bench::echoSettings());
    const auto live = testing::liveEchoCallRun(call, 320, miravo::bench::echoSettings());
    const auto speex = miravo::bench::kitSpeexOutput(call.microphone, call.far);
    f.cancellingFrom = live.cancellingFrom;
    f.delayFound = {offline.has_value(), live.cancellingFrom < double(call.microphone.size()) / 16000};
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

// The far end turned up or down at 30 s: ERLE over the far end alone at 61-75 s, [road], against the same
// call at the second level throughout.
struct LevelChange {
    double before, after;
};
constexpr LevelChange levelChanges[] = {{-54, -14}, {-14, -54}};
constexpr double changeAt = 30;
struct ChangeFigures {
    std::array<double, roads.size()> changed{}, steady{};
    double cancellingFrom = 0, steadyCancellingFrom = 0;  // the live canceller
};

ChangeFigures changeFigures(const EchoCall& call, const LevelChange& change) {
    ChangeFigures f;
    const auto settings = miravo::bench::echoSettings();
    const EchoCall changed = testing::atFarEndLevels(call, change.before, change.after, changeAt);
    const EchoCall steady = testing::atFarEndLevel(call, change.after);
    for (const auto& [c, erle, from] : {std::tuple{&changed, &f.changed, &f.cancellingFrom},
                                        std::tuple{&steady, &f.steady, &f.steadyCancellingFrom}}) {
        const auto offline = EchoCanceller::cancel(c->microphone, c->far, settings);
        const auto live = testing::liveEchoCallRun(*c, 320, settings);
        (*erle)[0] = testing::echoCallERLE(*c, offline ? offline->cleaned : c->microphone, 61, 75);
        (*erle)[1] = testing::echoCallERLE(*c, live.output, 61, 75);
        *from = live.cancellingFrom;
    }
    return f;
}

// The muted microphone: the far end's first stretch three times over, muted from 12 s.
constexpr int farEndTimes = 3;
// From 25 s: the live canceller has cancelled for some 15 s, as it has before anyone mutes in a call.
constexpr double muteFrom = 25, farEndUntil = 31.0 * farEndTimes;
const testing::MicrophoneMute mutes[] = {
    {testing::MicrophoneMute::Kind::zeros},       {testing::MicrophoneMute::Kind::noise, -110},
    {testing::MicrophoneMute::Kind::noise, -100}, {testing::MicrophoneMute::Kind::noise, -90},
    {testing::MicrophoneMute::Kind::noise, -80},  {testing::MicrophoneMute::Kind::dither}};
constexpr double muteSeconds[] = {0.4, 5, 60};
constexpr double talkerAfter = 2, talkerSeconds = 1.5, talkerDBFS = -40, settleAfter = 0.5;
constexpr double detectedWithin = 0.3;

struct MuteFigures {
    // [road]: false double talk over the far end alone from 0.5 s after the mute, samples; how soon the local
    // talker after it was judged double talk (none: never), s; ERLE of the 1.5 s before him, dB.
    std::array<int64_t, roads.size()> falseDoubleTalk{};
    std::array<std::optional<double>, roads.size()> detectedAfter{};
    std::array<double, roads.size()> erle{};
};

// The call muted for `seconds`, with the local talker 2 s after the mute; or (no mute) the same call with
// those seconds cut out, as a mute that left the canceller as it was would have it.
MuteFigures muteFigures(const EchoCall& call, std::optional<testing::MicrophoneMute> mute, double seconds) {
    const EchoCall longCall = testing::withLongerFarEnd(call, farEndTimes);
    const auto settings = miravo::bench::echoSettings();
    const double cutOut = mute ? 0 : seconds;
    const double back = muteFrom + seconds - cutOut, end = farEndUntil - cutOut;
    const EchoCall muted = mute ? testing::withMutedMicrophone(longCall, muteFrom, seconds, *mute)
                                : testing::withStretchCut(longCall, muteFrom, seconds);
    const auto talker = testing::withLocalTalker(muted, call, back + talkerAfter, talkerSeconds, talkerDBFS);
    const auto filter = testing::filterEchoCallRun(talker.call, settings);
    const auto live = testing::liveEchoCallRun(talker.call, 320, settings);
    MuteFigures f;
    std::size_t road = 0;
    for (const auto* run : {&filter, &live}) {
        const double talkerEnd = back + talkerAfter + talkerSeconds + settleAfter;
        // The far end alone: until the talker, after him to the end of its stretch, and the call's last one.
        f.falseDoubleTalk[road] = run->doubleTalkBetween(back + settleAfter, back + talkerAfter) +
                                  run->doubleTalkBetween(talkerEnd, end) + run->doubleTalkBetween(end + 30, end + 44);
        if (const auto at = run->firstDoubleTalkFrom(talker.onset)) f.detectedAfter[road] = *at - talker.onset;
        f.erle[road] = testing::echoCallERLE(talker.call, run->output, back + settleAfter, back + talkerAfter);
        ++road;
    }
    return f;
}

struct CallResults {
    std::array<LevelFigures, farEndLevels.size()> levels;
    std::array<ChangeFigures, std::size(levelChanges)> changes;
    DoubleTalkAfter undisturbed;
    std::array<DoubleTalkAfter, std::size(silences)> silenced;
    // [duration] with the muted seconds cut out, and [duration][mute].
    std::array<MuteFigures, std::size(muteSeconds)> unmuted;
    std::array<std::array<MuteFigures, std::size(mutes)>, std::size(muteSeconds)> muted;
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
                for (std::size_t k = 0; k < std::size(levelChanges); ++k)
                    jobs.push_back([&call, &r, k] { r.changes[k] = changeFigures(call, levelChanges[k]); });
                for (std::size_t d = 0; d < std::size(muteSeconds); ++d) {
                    jobs.push_back([&call, &r, d] { r.unmuted[d] = muteFigures(call, {}, muteSeconds[d]); });
                    for (std::size_t m = 0; m < std::size(mutes); ++m)
                        jobs.push_back(
                            [&call, &r, d, m] { r.muted[d][m] = muteFigures(call, mutes[m], muteSeconds[d]); });
                }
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
    // Below the gap's goal: the worst gap there, and the delays found over every level, call and road.
    double quietestGap = inf;
    int delaysFound = 0, delaysSought = 0;
    bool allFinite = true;
    double worstBrokenLoss = -inf;
    // The far end turned up or down: the worst ERLE against the steady call, and the latest the live canceller
    // lined up after the steady call did.
    std::array<double, 2> worstChange{inf, inf}, latestLineUp{-inf, -inf};
    std::array<std::string, 2> changeWorstAt;
    // The muted microphone: false double talk after it by the same allowance as after a silence, the latest a
    // local talker after it was judged double talk (as the ratio to the goal's 0.3 s, or to the time on the call
    // with the muted seconds cut out where that is longer), and the worst ERLE before him against that call.
    std::array<double, 2> worstMuteExcess{-inf, -inf}, worstMuteSeconds{0, 0}, worstDetection{-inf, -inf},
        worstDetectionSeconds{0, 0}, worstMuteLoss{-inf, -inf};
    std::array<std::string, 2> muteExcessAt, detectionAt, muteLossAt;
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
                        if (w > 0 && farEndLevels[l] >= gapGoalDownTo && gap < worstGap[held])
                            worstGap[held] = gap, gapAt[held] = at;
                        if (w > 0 && farEndLevels[l] < gapGoalDownTo) quietestGap = std::min(quietestGap, gap);
                    }
                    ++delaysSought;
                    delaysFound += r.levels[l].delayFound[road];
                    std::printf(road == 1 ? "  %5.2f s\n" : "\n", r.levels[l].cancellingFrom);
                }
            }
        }
        std::printf(
            "\n%s calls: the far end turned up or down at %.0f s: ERLE 61-75 s (dB; the call at its second "
            "level throughout in brackets) and when the live canceller lined up\n",
            sets[s].name.c_str(), changeAt);
        for (std::size_t c = 0; c < sets[s].calls.size(); ++c) {
            const auto& r = results[s][c];
            for (std::size_t k = 0; k < std::size(levelChanges); ++k) {
                const auto& f = r.changes[k];
                std::printf(
                    "  %-24s %4.0f to %4.0f dBFS  offline %5.1f [%5.1f]  live %5.1f [%5.1f]  lined up %5.2f s "
                    "[%5.2f]\n",
                    k == 0 ? sets[s].calls[c].first.c_str() : "", levelChanges[k].before, levelChanges[k].after,
                    f.changed[0], f.steady[0], f.changed[1], f.steady[1], f.cancellingFrom, f.steadyCancellingFrom);
                for (std::size_t road = 0; road < roads.size(); ++road)
                    if (f.changed[road] - f.steady[road] < worstChange[held]) {
                        worstChange[held] = f.changed[road] - f.steady[road];
                        changeWorstAt[held] = sets[s].name + " " + sets[s].calls[c].first + " " + roads[road] + " " +
                                              std::to_string(int(levelChanges[k].before)) + " to " +
                                              std::to_string(int(levelChanges[k].after)) + " dBFS";
                    }
                latestLineUp[held] = std::max(latestLineUp[held], f.cancellingFrom - f.steadyCancellingFrom);
            }
        }
        std::printf(
            "\n%s calls: the microphone muted at %.0f s while the far end talks: false double talk over the far end "
            "alone from %.1f s after it (samples; filter / live), when a local talker at %.0f dBFS %.0f s after it "
            "was judged double talk (s after his onset; filter / live) and the ERLE before him (dB; filter / live); "
            "with the muted seconds cut out in brackets\n",
            sets[s].name.c_str(), muteFrom, settleAfter, talkerDBFS, talkerAfter);
        auto seconds = [inf](const std::optional<double>& at) { return at ? *at : inf; };
        for (std::size_t c = 0; c < sets[s].calls.size(); ++c) {
            const auto& r = results[s][c];
            for (std::size_t d = 0; d < std::size(muteSeconds); ++d) {
                const auto& without = r.unmuted[d];
                for (std::size_t m = 0; m < std::size(mutes); ++m) {
                    const auto& f = r.muted[d][m];
                    std::printf(
                        "  %-24s %4.1f s %-18s %7lld / %7lld [%7lld / %7lld]  %5.2f / %5.2f [%5.2f / %5.2f]  "
                        "%5.1f / %5.1f [%5.1f / %5.1f]\n",
                        d == 0 && m == 0 ? sets[s].calls[c].first.c_str() : "", muteSeconds[d],
                        testing::microphoneMuteName(mutes[m]).c_str(), (long long)f.falseDoubleTalk[0],
                        (long long)f.falseDoubleTalk[1], (long long)without.falseDoubleTalk[0],
                        (long long)without.falseDoubleTalk[1], seconds(f.detectedAfter[0]), seconds(f.detectedAfter[1]),
                        seconds(without.detectedAfter[0]), seconds(without.detectedAfter[1]), f.erle[0], f.erle[1],
                        without.erle[0], without.erle[1]);
                    for (std::size_t road = 0; road < roads.size(); ++road) {
                        const std::string at = sets[s].name + " " + sets[s].calls[c].first + " " + roads[road] + ", " +
                                               std::to_string(muteSeconds[d]).substr(0, 3) + " s of " +
                                               testing::microphoneMuteName(mutes[m]);
                        const double allowed = std::max(0.1 * double(without.falseDoubleTalk[road]), allowedSamples);
                        const double excess = double(f.falseDoubleTalk[road] - without.falseDoubleTalk[road]);
                        if (excess / allowed > worstMuteExcess[held])
                            worstMuteExcess[held] = excess / allowed, worstMuteSeconds[held] = excess / 16000,
                            muteExcessAt[held] = at;
                        // As soon as with the muted seconds cut out: on either road, since a talker that quiet against the
                        // room's noise is heard at one syllable or the next by small turns of the filter.
                        const double detected = seconds(f.detectedAfter[road]);
                        const double goal = std::max(
                            {detectedWithin, seconds(without.detectedAfter[0]), seconds(without.detectedAfter[1])});
                        if (detected / goal > worstDetection[held])
                            worstDetection[held] = detected / goal, worstDetectionSeconds[held] = detected,
                            detectionAt[held] = at;
                        if (without.erle[road] - f.erle[road] > worstMuteLoss[held])
                            worstMuteLoss[held] = without.erle[road] - f.erle[road], muteLossAt[held] = at;
                    }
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
            "at %s; worst false double talk after a silence %+.2f s (%+.0f %%) at %s; turned up or down: ERLE %.1f "
            "dB against the steady call at worst at %s, lined up %+.2f s later at worst; muted microphone: false "
            "double talk %+.2f s at worst at %s, a local talker judged double talk after %.2f s at worst at %s, ERLE "
            "before him %.1f dB lower at worst at %s\n",
            held ? "held out" : "tuning set", worstGap[held], gapAt[held].c_str(), worstMargin[held],
            marginAt[held].c_str(), worstExcessSeconds[held], worstExcessShare[held], excessAt[held].c_str(),
            worstChange[held], changeWorstAt[held].c_str(), latestLineUp[held], worstMuteSeconds[held],
            muteExcessAt[held].c_str(), worstDetectionSeconds[held], detectionAt[held].c_str(), worstMuteLoss[held],
            muteLossAt[held].c_str());
    const int worse = worstExcess[1] >= worstExcess[0] ? 1 : 0;
    const int worseMute = worstMuteExcess[1] >= worstMuteExcess[0] ? 1 : 0;
    const int slower = worstDetection[1] >= worstDetection[0] ? 1 : 0;
    std::printf(
        "echo-levels: %.1f dB worst gap to the loudest far end from the fourth second on, over levels down to "
        "%.0f dBFS, rooms and roads (goal >= -3; tuning set %.1f; at %.0f dBFS %.1f); delays found in %d of %d "
        "calls, levels and roads (goal: all); worst margin to libspeexdsp %.1f dB (goal >= -1 "
        "on the kit's calls; tuning set %.1f); turned up or down halfway %.1f dB against the steady call at worst "
        "(goal >= -3); false double talk after a silence at worst %+.2f s (%+.0f %%) against the same call without "
        "it (goal: within 10 %% or 0.2 s); a muted microphone (exact zeros, noise at -110 to -80 dBFS, dither; 0.4 "
        "to 60 s): false double talk from 0.5 s after it at worst %+.2f s (same goal), a local talker at -40 dBFS "
        "after it judged double talk within %.2f s at worst (goal <= 0.3, or as soon as with the muted seconds cut "
        "out, the figures' reference), ERLE before him %.1f dB lower at worst (goal <= 1); broken samples: output %s, "
        "far-end-only ERLE after them "
        "%.1f dB lower at worst (goal <= 1)\n",
        std::min(worstGap[0], worstGap[1]), gapGoalDownTo, worstGap[0], farEndLevels.back(), quietestGap, delaysFound,
        delaysSought, worstMargin[1], worstMargin[0], std::min(worstChange[0], worstChange[1]),
        worstExcessSeconds[worse], worstExcessShare[worse], worstMuteSeconds[worseMute], worstDetectionSeconds[slower],
        std::max(worstMuteLoss[0], worstMuteLoss[1]), allFinite ? "finite" : "NOT FINITE", worstBrokenLoss);
    return 0;
}
