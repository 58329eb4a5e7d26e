// echo-rooms: the live and offline echo cancellers against libspeexdsp's on four rooms (a plain one, a
// 180-ms room with a 0.4 s reverberation, a clipping loudspeaker, a quiet local talker), each a call
// where the local talker joins the far end for a spell. Quality, not speed: the local talker's
// speech against everything else while both talk (the raw microphone beside it), the echo removed per
// 0.5 s before and after the spell, and when the live canceller starts removing echo. Two sets of
// calls (different voices and rooms' random parts); the headline is the worst over both.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "bench/BenchReport.h"
#include "bench/EchoCancellerRuns.h"

namespace {

using namespace LorvanAudio;
using testing::Room;
using testing::SimulatedCall;
using testing::Talk;

constexpr testing::RoomCall shape{};

struct Figures {
    double doubleTalk = 0;    // near-end to error ratio in the double-talk seconds, dB
    double before = 0;        // median echo removed per 0.5 s in the 5 s before the spell
    double worstAfter2s = 0;  // the least echo removed in a 0.5 s window from 2 s after the spell on
    std::vector<double> afterSpell;  // per 0.5 s from the spell's end
};

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v[v.size() / 2];
}

Figures measure(const SimulatedCall& call, const std::vector<float>& output) {
    Figures f;
    f.doubleTalk = testing::nearEndToErrorDB(call, output, 0, Talk::both);
    std::vector<double> before;
    for (const auto& r : testing::echoRemovedPerWindow(call, output, 0, shape.spellFrom - 5, shape.spellFrom, 0.5))
        before.push_back(r.dB);
    f.before = median(before);
    f.worstAfter2s = std::numeric_limits<double>::infinity();
    for (const auto& r : testing::echoRemovedPerWindow(call, output, 0, shape.spellTo, shape.seconds, 0.5)) {
        f.afterSpell.push_back(r.dB);
        if (r.at >= shape.spellTo + 2) f.worstAfter2s = std::min(f.worstAfter2s, r.dB);
    }
    return f;
}

void liveRoom(benchmark::State& state) {
    const auto call = testing::simulateCall(testing::roomCallOptions(Room::reverberant, 500));
    for (auto _ : state) benchmark::DoNotOptimize(miravo::bench::runLiveCanceller(call));
}

}  // namespace

BENCHMARK(liveRoom)->Unit(benchmark::kMillisecond)->Iterations(1);

// The least, over the 0.5 s windows from 2 s after the spell on, of the echo removed with the spell
// minus the echo removed in the same window without it.
double worstAftermath(const SimulatedCall& call, const std::vector<float>& with, const SimulatedCall& quiet,
                      const std::vector<float>& without) {
    const auto a = testing::echoRemovedPerWindow(call, with, 0, shape.spellTo + 2, shape.seconds, 0.5);
    const auto b = testing::echoRemovedPerWindow(quiet, without, 0, shape.spellTo + 2, shape.seconds, 0.5);
    double worst = std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < std::min(a.size(), b.size()); ++k) worst = std::min(worst, a[k].dB - b[k].dB);
    return worst;
}

int main(int argc, char** argv) {
    if (!testing::voicesAvailable()) {
        std::printf("echo-rooms: no voices (espeak-ng is not installed; scripts/bootstrap installs it)\n");
        return 1;
    }
    miravo::bench::runAll(argc, argv);

    double worstGap = std::numeric_limits<double>::infinity();     // ours minus libspeexdsp's best, double talk
    double worstOverMic = std::numeric_limits<double>::infinity();  // ours minus the raw microphone
    double worstRecovery = std::numeric_limits<double>::infinity(); // from 2 s after the spell, against no spell
    double latestSwitch = 0;
    std::printf("\n%-21s %4s | %-40s | %-17s | %-17s | %s\n", "room", "seed",
                "double talk NER: live/offl/mic/spx/spx-ec", "before (l/o/s)", "2 s after vs none",
                "live removed per 0.5 s after the spell; start");
    for (uint32_t seed : {500u, 510u}) {
        for (Room room : {Room::plain, Room::reverberant, Room::clipping, Room::quietTalker}) {
            const auto call = testing::simulateCall(testing::roomCallOptions(room, seed + uint32_t(room)));
            // Without the local talker: what the far end's own speech lets a canceller remove in each 0.5 s.
            const auto quiet = testing::withoutLocalTalker(call);
            const auto liveRun = miravo::bench::runLiveCanceller(call);
            const auto liveOut = miravo::bench::inStep(liveRun, call.microphone.size());
            const auto liveQuiet = miravo::bench::inStep(miravo::bench::runLiveCanceller(quiet), call.microphone.size());
            const auto offlineOut = miravo::bench::runOfflineCanceller(call).samples;
            const auto offlineQuiet = miravo::bench::runOfflineCanceller(quiet).samples;
            const auto live = measure(call, liveOut);
            const auto offline = measure(call, offlineOut);
            const auto speex = measure(call, miravo::bench::runSpeexCanceller(call).samples);
            const auto speexEcho = measure(call, miravo::bench::runSpeexCanceller(call, false).samples);
            const double mic = testing::nearEndToErrorDB(call, call.microphone, 0, Talk::both);
            const double liveAfter = worstAftermath(call, liveOut, quiet, liveQuiet);
            const double offlineAfter = worstAftermath(call, offlineOut, quiet, offlineQuiet);
            const double reference = std::max(speex.doubleTalk, speexEcho.doubleTalk);
            for (const Figures* ours : {&live, &offline}) {
                worstGap = std::min(worstGap, ours->doubleTalk - reference);
                worstOverMic = std::min(worstOverMic, ours->doubleTalk - mic);
            }
            worstRecovery = std::min({worstRecovery, liveAfter, offlineAfter});
            latestSwitch = std::max(latestSwitch, liveRun.alignedAt);
            std::printf("%-21s %4u | %5.1f %5.1f %5.1f %5.1f %5.1f dB      | %4.0f %4.0f %4.0f dB | %+5.1f %+5.1f dB   |",
                        testing::roomName(room), seed + uint32_t(room), live.doubleTalk, offline.doubleTalk, mic,
                        speex.doubleTalk, speexEcho.doubleTalk, live.before, offline.before, speex.before, liveAfter,
                        offlineAfter);
            for (std::size_t k = 0; k < std::min<std::size_t>(8, live.afterSpell.size()); ++k)
                std::printf(" %.0f", live.afterSpell[k]);
            std::printf("; %.2f s\n", liveRun.alignedAt);
        }
    }
    std::printf(
        "echo-rooms: %.1f dB worst double-talk gap to libspeexdsp (goal >= -6; worst against the raw microphone "
        "%+.1f dB, goal >= 0; worst echo removed per 0.5 s from 2 s after a spell against the same call without it "
        "%+.1f dB, goal >= -6; the live canceller starts removing echo at %.2f s at the latest)\n",
        worstGap, worstOverMic, worstRecovery, latestSwitch);
    return 0;
}
