// echo-recovery: how far the echo removed after a spell of double talk falls short of what it was
// before, for the live and offline cancellers and libspeexdsp's, in the four rooms (a plain one, a
// 180-ms room with a 0.4 s reverberation, a clipping loudspeaker, a quiet local talker). Each call
// has the far end talking throughout and the local talker joining it for 3, 6 or 10 s at 0 or +6 dB
// against the echo (the quiet talker's room keeps its own level). Far-end-only ERLE is the median
// over the far-end-only seconds of the 6 s before the spell and of the 6 s from 2 s after it; a
// room's figure is the mean after ÷ the mean before over its calls (one call's far-end sentences
// after the spell can be harder to cancel than those before it, which no recovery changes: the same
// call without the local talker shows by how much), and the headline is the worst room's. Beside it the local talker's
// speech against everything else while both talk, ours and libspeexdsp's (the better of it with and
// without its preprocessor) and the raw microphone's.
//
// The calls of the tuning voices (far-a, far-b, near-a, near-b) come first; the held-out voices
// (far-c against near-c), to which nothing was fitted, follow in a table of their own and count in
// the headline.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <future>
#include <limits>
#include <string>
#include <vector>

#include "bench/BenchReport.h"
#include "bench/EchoCancellerRuns.h"

namespace {

using namespace LorvanAudio;
using testing::Room;
using testing::SimulatedCall;
using testing::Talk;

constexpr Room rooms[] = {Room::plain, Room::reverberant, Room::clipping, Room::quietTalker};
constexpr double spellFrom = 22;
constexpr double scoredBefore = 6, afterEnd = 2, scoredAfter = 6;

struct Setting {
    Room room;
    double spellSeconds;
    double nearToEchoDB;  // NaN: the room's own level
    uint32_t seed;
    bool heldOut;
};

struct Figures {
    double before = 0, after = 0;  // far-end-only ERLE, dB
    double doubleTalk = 0;         // near-end to error while both talk, dB
};

struct Row {
    Setting setting;
    Figures live, offline, speex;
    double liveUndisturbed = 0, offlineUndisturbed = 0;  // after, on the call without the local talker
    double speexDoubleTalk = 0;                          // the better of libspeexdsp with and without its preprocessor
    double microphone = 0;
};

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v[v.size() / 2];
}

double farEndERLE(const SimulatedCall& call, const std::vector<double>& perSecond, double from, double to) {
    std::vector<double> picked;
    for (int s : testing::secondsLabelled(call, Talk::farEnd))
        if (s >= from && s + 1 <= to && std::size_t(s) < perSecond.size()) picked.push_back(perSecond[std::size_t(s)]);
    return median(picked);
}

Figures measure(const SimulatedCall& call, const std::vector<float>& output, double spellTo) {
    const auto perSecond = testing::erlePerSecond(call, output, 0);
    Figures f;
    f.before = farEndERLE(call, perSecond, spellFrom - scoredBefore, spellFrom);
    f.after = farEndERLE(call, perSecond, spellTo + afterEnd, spellTo + afterEnd + scoredAfter);
    f.doubleTalk = testing::nearEndToErrorDB(call, output, 0, Talk::both);
    return f;
}

testing::CallOptions options(const Setting& s) {
    testing::RoomCall shape;
    shape.spellFrom = spellFrom;
    shape.spellTo = spellFrom + s.spellSeconds;
    shape.seconds = shape.spellTo + afterEnd + scoredAfter + 1;
    auto o = testing::roomCallOptions(s.room, s.seed, shape);
    if (!std::isnan(s.nearToEchoDB)) o.nearToEchoDB = s.nearToEchoDB;
    if (s.heldOut) {
        o.farVoice = "far-c";
        o.nearVoice = "near-c";
    }
    return o;
}

Row run(const Setting& s) {
    const auto call = testing::simulateCall(options(s));
    const double spellTo = spellFrom + s.spellSeconds;
    Row row{s};
    row.live =
        measure(call, miravo::bench::inStep(miravo::bench::runLiveCanceller(call), call.microphone.size()), spellTo);
    row.offline = measure(call, miravo::bench::runOfflineCanceller(call).samples, spellTo);
    row.speex = measure(call, miravo::bench::runSpeexCanceller(call).samples, spellTo);
    const auto quiet = testing::withoutLocalTalker(call);
    row.liveUndisturbed =
        measure(quiet, miravo::bench::inStep(miravo::bench::runLiveCanceller(quiet), quiet.microphone.size()), spellTo)
            .after;
    row.offlineUndisturbed = measure(quiet, miravo::bench::runOfflineCanceller(quiet).samples, spellTo).after;
    const auto speexAlone = measure(call, miravo::bench::runSpeexCanceller(call, false).samples, spellTo);
    row.speexDoubleTalk = std::max(row.speex.doubleTalk, speexAlone.doubleTalk);
    row.microphone = testing::nearEndToErrorDB(call, call.microphone, 0, Talk::both);
    return row;
}

std::vector<Setting> settings() {
    std::vector<Setting> made;
    const double roomLevel = std::numeric_limits<double>::quiet_NaN();
    for (bool heldOut : {false, true}) {
        uint32_t seed = heldOut ? 900 : 800;
        for (Room room : rooms)
            for (double spell : {3.0, 6.0, 10.0})
                for (double level : {0.0, 6.0}) {
                    if (room == Room::quietTalker && level != 0) continue;
                    made.push_back({room, spell, room == Room::quietTalker ? roomLevel : level, seed++, heldOut});
                }
    }
    return made;
}

void liveCall(benchmark::State& state) {
    const auto call = testing::simulateCall(options({Room::reverberant, 6, 0, 800, false}));
    for (auto _ : state) benchmark::DoNotOptimize(miravo::bench::runLiveCanceller(call));
}

}  // namespace

BENCHMARK(liveCall)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    if (!testing::voicesAvailable()) {
        std::printf("echo-recovery: no voices (espeak-ng is not installed; scripts/bootstrap installs it)\n");
        return 1;
    }
    miravo::bench::runAll(argc, argv);

    // The calls run a few at a time: each is independent, and the live canceller's alignment thread
    // is waited for after every block.
    const auto all = settings();
    std::vector<Row> rows(all.size());
    constexpr std::size_t together = 6;
    for (std::size_t at = 0; at < all.size(); at += together) {
        std::vector<std::future<Row>> running;
        for (std::size_t k = at; k < std::min(all.size(), at + together); ++k)
            running.push_back(std::async(std::launch::async, run, all[k]));
        for (std::size_t k = 0; k < running.size(); ++k) rows[at + k] = running[k].get();
    }

    struct RoomWorst {
        Figures live, offline, speex;                                  // sums over the calls
        double liveGap = 1e9, offlineGap = 1e9;                        // ours minus libspeexdsp, double talk
        double overMicrophone = 1e9;                                   // ours minus the raw microphone
        double liveNear = 0, offlineNear = 0, speexNear = 0, mic = 0;  // means over the calls
        int calls = 0;
    };
    RoomWorst worst[2][4];
    for (bool heldOut : {false, true}) {
        std::printf("\n%s voices\n%-21s %5s %5s | %-29s | %-29s | %-17s | %s\n",
                    heldOut ? "held-out (far-c, near-c)" : "tuning", "room", "spell", "level",
                    "live before/after/ratio/undisturbed", "offline ditto", "libspeexdsp b/a",
                    "double talk NER live/offl/spx/mic");
        for (const Row& r : rows) {
            if (r.setting.heldOut != heldOut) continue;
            const auto ratio = [](const Figures& f) { return f.before > 0 ? f.after / f.before : 0; };
            auto& w = worst[heldOut][int(r.setting.room)];
            for (auto [sum, f] : {std::pair{&w.live, &r.live}, {&w.offline, &r.offline}, {&w.speex, &r.speex}}) {
                sum->before += f->before;
                sum->after += f->after;
            }
            w.liveGap = std::min(w.liveGap, r.live.doubleTalk - r.speexDoubleTalk);
            w.offlineGap = std::min(w.offlineGap, r.offline.doubleTalk - r.speexDoubleTalk);
            w.overMicrophone =
                std::min({w.overMicrophone, r.live.doubleTalk - r.microphone, r.offline.doubleTalk - r.microphone});
            w.liveNear += r.live.doubleTalk;
            w.offlineNear += r.offline.doubleTalk;
            w.speexNear += r.speexDoubleTalk;
            w.mic += r.microphone;
            ++w.calls;
            std::printf(
                "%-21s %4.0fs %+5.1f | %5.1f %5.1f %4.2f %5.1f            | %5.1f %5.1f %4.2f %5.1f  | "
                "%5.1f %5.1f      | %5.1f %5.1f %5.1f %5.1f\n",
                testing::roomName(r.setting.room), r.setting.spellSeconds,
                std::isnan(r.setting.nearToEchoDB) ? 20 * std::log10(0.3) : r.setting.nearToEchoDB, r.live.before,
                r.live.after, ratio(r.live), r.liveUndisturbed, r.offline.before, r.offline.after, ratio(r.offline),
                r.offlineUndisturbed, r.speex.before, r.speex.after, r.live.doubleTalk, r.offline.doubleTalk,
                r.speexDoubleTalk, r.microphone);
        }
    }
    double headline = 1e9, speexHeadline = 1e9, worstGap = 1e9, worstOverMic = 1e9;
    const auto ratio = [](const Figures& f) { return f.before > 0 ? f.after / f.before : 0; };
    std::printf(
        "\nper room, mean after ÷ mean before (live / offline / libspeexdsp) and mean double-talk NER "
        "(live / offline / libspeexdsp / microphone):\n");
    for (bool heldOut : {false, true})
        for (Room room : rooms) {
            auto& w = worst[heldOut][int(room)];
            if (!w.calls) continue;
            std::printf("%-9s %-21s %4.2f %4.2f %4.2f | %5.1f %5.1f %5.1f %5.1f dB\n", heldOut ? "held-out" : "tuning",
                        testing::roomName(room), ratio(w.live), ratio(w.offline), ratio(w.speex), w.liveNear / w.calls,
                        w.offlineNear / w.calls, w.speexNear / w.calls, w.mic / w.calls);
            headline = std::min({headline, ratio(w.live), ratio(w.offline)});
            speexHeadline = std::min(speexHeadline, ratio(w.speex));
            worstGap = std::min({worstGap, w.liveGap, w.offlineGap});
            worstOverMic = std::min(worstOverMic, w.overMicrophone);
        }
    std::printf(
        "echo-recovery: %.2f worst room's far-end-only ERLE after ÷ before a double-talk spell, live and offline "
        "(goal >= 0.85; libspeexdsp %.2f; in double talk the worst call %+.1f dB against libspeexdsp, goal >= -6, "
        "and %+.1f dB against the raw microphone, goal >= 0)\n",
        headline, speexHeadline, worstGap, worstOverMic);
    return 0;
}
