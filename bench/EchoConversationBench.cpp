// echo-conversation: the offline and live echo cancellers against libspeexdsp's canceller with its
// preprocessor, on the same simulated calls (spoken voices through a synthetic room, the local talker
// from 6 dB below to 6 dB above the echo, delays 40–200 ms). Quality, not speed: median echo return
// loss enhancement over far-end-only seconds, the share of those seconds below 10 dB, the local
// talker's speech-to-error ratio in double talk, and the echo removed in the 10 s after a spell of
// double talk; beside it, how far that falls from the 10 s before (and, on the same calls without the
// local talker, how far the far end's speech alone moves it), and how fast the filter alone
// converges on a call's first seconds against the literal filter. The timings of the three on one
// call are context.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "audio/Echo/EchoCanceller.h"
#include "audio/Echo/LiveEchoCanceller.h"
#include "audio/testing/ConversationSimulator.h"
#include "audio/testing/LiteralEchoFilter.h"
#include "bench/BenchReport.h"
#include "bench/EchoCancellerRuns.h"

namespace {

using namespace LorvanAudio;
using testing::CallOptions;
using testing::SimulatedCall;
using testing::Talk;

// Every canceller needs a little time to find its footing; seconds before this one are not scored.
constexpr int scoredFrom = 15;

using Output = miravo::bench::EchoOutput;
using miravo::bench::inStep;

Output runOffline(const SimulatedCall& call) {
    return miravo::bench::runOfflineCanceller(call);
}
Output runLive(const SimulatedCall& call) {
    return miravo::bench::runLiveCanceller(call);
}
Output runSpeex(const SimulatedCall& call) {
    return miravo::bench::runSpeexCanceller(call);
}

struct Scores {
    std::vector<double> farEndERLE;  // one per scored far-end-only second
    double nearSpeech = 0, nearError = 0;
    int corrections = 0;

    void add(const SimulatedCall& call, const Output& out) {
        const auto aligned = inStep(out, call.microphone.size());
        const auto erle = testing::erlePerSecond(call, aligned, 0);
        for (int s : testing::secondsLabelled(call, Talk::farEnd))
            if (s >= scoredFrom && std::size_t(s) < erle.size()) farEndERLE.push_back(erle[std::size_t(s)]);
        for (int s : testing::secondsLabelled(call, Talk::both)) {
            if (s < scoredFrom) continue;
            for (std::size_t i = std::size_t(s) * 16000; i < std::size_t(s + 1) * 16000; ++i) {
                const double v = call.nearEnd[i], e = aligned[i] - v;
                nearSpeech += v * v;
                nearError += e * e;
            }
        }
        corrections += out.corrections;
    }
    double medianERLE() const {
        auto v = farEndERLE;
        std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    }
    double shareBelow10dB() const {
        if (farEndERLE.empty()) return 0;
        return double(std::count_if(farEndERLE.begin(), farEndERLE.end(), [](double e) { return e < 10; })) /
               double(farEndERLE.size());
    }
    double nearEndToErrorDB() const { return nearError > 0 ? 10 * std::log10(nearSpeech / nearError) : 0; }
};

std::vector<SimulatedCall> calls() {
    struct Setting {
        double nearToEchoDB;
        int delay;
    };
    const Setting settings[] = {{-6, 640}, {-3, 1280}, {0, 1920}, {3, 2560}, {6, 3200}, {0, 960}};
    std::vector<SimulatedCall> made;
    uint32_t seed = 100;
    for (const auto& s : settings) {
        CallOptions options;
        options.pattern = CallOptions::Pattern::turns;
        options.seconds = 60;
        options.delaySamples = s.delay;
        options.nearToEchoDB = s.nearToEchoDB;
        options.seed = seed++;
        made.push_back(testing::simulateCall(options));
    }
    return made;
}

// Calls in which the local talker joins the far end for a while: the far-end-only echo removed in
// the 10 s before that spell and in the 10 s after it.
struct DoubleTalkCall {
    SimulatedCall call;
    int from = 0, to = 0;
};

std::vector<DoubleTalkCall> doubleTalkCalls() {
    struct Setting {
        double nearToEchoDB;
        int delay;
        int from, to;
    };
    const Setting settings[] = {{0, 1600, 30, 36}, {6, 2560, 32, 40}, {-6, 960, 28, 33}, {3, 3200, 34, 42}};
    std::vector<DoubleTalkCall> made;
    uint32_t seed = 300;
    for (const auto& s : settings) {
        CallOptions options;
        options.pattern = CallOptions::Pattern::doubleTalk;
        options.seconds = s.to + 12;
        options.delaySamples = s.delay;
        options.nearToEchoDB = s.nearToEchoDB;
        options.doubleTalkFrom = s.from;
        options.doubleTalkTo = s.to;
        options.seed = seed++;
        made.push_back({testing::simulateCall(options), s.from, s.to});
    }
    return made;
}

// Median ERLE of the far-end-only seconds in [from, to).
double medianERLE(const SimulatedCall& call, const std::vector<double>& perSecond, int from, int to) {
    std::vector<double> picked;
    for (int s : testing::secondsLabelled(call, Talk::farEnd))
        if (s >= from && s < to && std::size_t(s) < perSecond.size()) picked.push_back(perSecond[std::size_t(s)]);
    if (picked.empty()) return 0;
    std::nth_element(picked.begin(), picked.begin() + long(picked.size() / 2), picked.end());
    return picked[picked.size() / 2];
}

struct Recovery {
    std::vector<double> before, after;
    void add(const DoubleTalkCall& c, const Output& out) {
        const auto erle = testing::erlePerSecond(c.call, inStep(out, c.call.microphone.size()), 0);
        before.push_back(medianERLE(c.call, erle, c.from - 10, c.from));
        after.push_back(medianERLE(c.call, erle, c.to, c.to + 10));
    }
    double worstChange() const {
        double worst = std::numeric_limits<double>::infinity();
        for (std::size_t k = 0; k < after.size(); ++k) worst = std::min(worst, after[k] - before[k]);
        return worst;
    }
    double meanAfter() const {
        double sum = 0;
        for (double v : after) sum += v;
        return after.empty() ? 0 : sum / double(after.size());
    }
};

// The first seconds of a call on the filter alone, the reference already in step: ERLE of the
// far-end-active samples of each 2.5 s, ours against the literal filter.
struct FirstConvergence {
    std::vector<double> ours, literal;  // per 2.5 s window, summed over the calls
    int calls = 0;
};

FirstConvergence firstConvergence() {
    constexpr std::size_t window = 40000;
    constexpr int windows = 4;
    FirstConvergence result;
    result.ours.assign(windows, 0);
    result.literal.assign(windows, 0);
    for (uint32_t seed : {400u, 401u, 402u}) {
        CallOptions options;
        options.pattern = CallOptions::Pattern::farEndAlone;
        options.seconds = 10;
        options.delaySamples = 1600 + 640 * int(seed - 400);
        options.seed = seed;
        const auto call = testing::simulateCall(options);
        std::vector<float> aligned(call.microphone.size(), 0.0f);
        for (std::size_t i = std::size_t(call.delaySamples); i < aligned.size(); ++i)
            aligned[i] = call.reference[i - std::size_t(call.delaySamples)];
        EchoCanceller ours(miravo::bench::echoSettings());
        testing::LiteralEchoFilter literal(miravo::bench::echoSettings().taps());
        const auto oursOut = ours.process(call.microphone, aligned);
        const auto literalOut = literal.process(call.microphone, aligned);
        for (int w = 0; w < windows; ++w) {
            const auto part = [&](const std::vector<float>& x) {
                return std::span(x).subspan(std::size_t(w) * window, window);
            };
            result.ours[std::size_t(w)] +=
                EchoCanceller::measureERLE(part(call.microphone), part(aligned), part(oursOut));
            result.literal[std::size_t(w)] +=
                EchoCanceller::measureERLE(part(call.microphone), part(aligned), part(literalOut));
        }
        ++result.calls;
    }
    for (auto* v : {&result.ours, &result.literal})
        for (double& x : *v) x /= result.calls;
    return result;
}

const SimulatedCall& firstCall() {
    static const SimulatedCall call = calls().front();
    return call;
}

void offlineCanceller(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(runOffline(firstCall()));
}
void liveCanceller(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(runLive(firstCall()));
}
void speexCanceller(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(runSpeex(firstCall()));
}

// A ratio where higher is better for us; dB figures at or below 0 on the reference's side count as
// met when ours is at least as high.
double higherIsBetter(double ours, double reference) {
    if (reference > 0) return ours / reference;
    return ours >= reference ? 1.0 : 0.0;
}

}  // namespace

BENCHMARK(offlineCanceller)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(liveCanceller)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(speexCanceller)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    if (!testing::voicesAvailable()) {
        std::printf("echo-conversation: no voices (espeak-ng is not installed; scripts/bootstrap installs it)\n");
        return 1;
    }
    miravo::bench::runAll(argc, argv);

    Scores offline, live, speex;
    for (const auto& call : calls()) {
        offline.add(call, runOffline(call));
        live.add(call, runLive(call));
        speex.add(call, runSpeex(call));
    }
    // A 3-minute conversation in which the delay never changes: the live canceller must not move it.
    CallOptions longCall;
    longCall.pattern = CallOptions::Pattern::turns;
    longCall.seconds = 180;
    longCall.delaySamples = 2240;
    longCall.nearToEchoDB = 3;
    longCall.seed = 200;
    const auto longRun = runLive(testing::simulateCall(longCall));

    struct Row {
        const char* name;
        const Scores& scores;
    };
    std::printf("\n%-10s %12s %16s %22s\n", "canceller", "median ERLE", "share < 10 dB", "near-end SER (double talk)");
    for (const Row& row : {Row{"offline", offline}, Row{"live", live}, Row{"speexdsp", speex}})
        std::printf("%-10s %9.1f dB %15.0f%% %19.1f dB\n", row.name, row.scores.medianERLE(),
                    100 * row.scores.shareBelow10dB(), row.scores.nearEndToErrorDB());
    std::printf("far-end-only seconds scored: %zu per canceller; live delay corrections in a 3-minute call: %d\n",
                speex.farEndERLE.size(), longRun.corrections);

    // Double talk and after.
    Recovery offlineRecovery, liveRecovery, speexRecovery;
    // The same calls with the local talker taken out of the microphone: how far the far end's own
    // speech moves the figure from one 10 s to the next, which no recovery can make up.
    Recovery offlineQuiet, liveQuiet;
    const auto spells = doubleTalkCalls();
    std::printf("\nfar-end-only ERLE before / after double talk (median of the 10 s on each side):\n");
    for (std::size_t k = 0; k < spells.size(); ++k) {
        offlineRecovery.add(spells[k], runOffline(spells[k].call));
        liveRecovery.add(spells[k], runLive(spells[k].call));
        speexRecovery.add(spells[k], runSpeex(spells[k].call));
        DoubleTalkCall quiet = spells[k];
        quiet.call = testing::withoutLocalTalker(spells[k].call);
        offlineQuiet.add(quiet, runOffline(quiet.call));
        liveQuiet.add(quiet, runLive(quiet.call));
        std::printf(
            "call %zu (%d-%d s): offline %5.1f / %5.1f  live %5.1f / %5.1f  libspeexdsp %5.1f / %5.1f dB; "
            "without the local talker: offline %5.1f / %5.1f  live %5.1f / %5.1f dB\n",
            k + 1, spells[k].from, spells[k].to, offlineRecovery.before[k], offlineRecovery.after[k],
            liveRecovery.before[k], liveRecovery.after[k], speexRecovery.before[k], speexRecovery.after[k],
            offlineQuiet.before[k], offlineQuiet.after[k], liveQuiet.before[k], liveQuiet.after[k]);
    }
    const auto start = firstConvergence();
    std::printf("first convergence, ERLE per 2.5 s (ours / literal filter):");
    for (std::size_t w = 0; w < start.ours.size(); ++w) std::printf("  %.1f / %.1f", start.ours[w], start.literal[w]);
    std::printf(" dB\n");
    const double recovery = std::min(offlineRecovery.worstChange(), liveRecovery.worstChange());
    const double quietChange = std::min(offlineQuiet.worstChange(), liveQuiet.worstChange());
    // What the double talk itself cost: each call's change against the same call's without the local talker,
    // which takes out how much harder its far end's sentences after the spell are to cancel than those before.
    double worstCost = std::numeric_limits<double>::infinity();
    for (const auto& [with, without] :
         {std::pair{&offlineRecovery, &offlineQuiet}, std::pair{&liveRecovery, &liveQuiet}})
        for (std::size_t k = 0; k < with->after.size(); ++k)
            worstCost =
                std::min(worstCost, (with->after[k] - with->before[k]) - (without->after[k] - without->before[k]));
    const double firstWindow = start.ours.front() - start.literal.front();

    double worst = std::numeric_limits<double>::infinity();
    for (const Recovery* ours : {&offlineRecovery, &liveRecovery})
        worst = std::min(worst, higherIsBetter(ours->meanAfter(), speexRecovery.meanAfter()));
    for (const Scores* ours : {&offline, &live}) {
        worst = std::min(worst, higherIsBetter(ours->medianERLE(), speex.medianERLE()));
        // Lower is better: the reference's share over ours, with one second's worth of slack on each side.
        const double slack = 1.0 / double(std::max<std::size_t>(1, speex.farEndERLE.size()));
        worst = std::min(worst, (speex.shareBelow10dB() + slack) / (ours->shareBelow10dB() + slack));
        worst = std::min(worst, higherIsBetter(ours->nearEndToErrorDB(), speex.nearEndToErrorDB()));
    }
    std::printf(
        "echo-conversation: %.2f worst ratio to libspeexdsp (goal >= 1.0; median ERLE offline %.1f / live "
        "%.1f / libspeexdsp %.1f dB, share below 10 dB %.0f%% / %.0f%% / %.0f%%, near-end SER %.1f / %.1f / "
        "%.1f dB; after double talk: mean ERLE offline %.1f / live %.1f / libspeexdsp %.1f dB, worst change from "
        "before %.1f dB (goal >= -3; %.1f dB without the local talker; the double talk's own cost at worst %+.1f dB), "
        "first 2.5 s against the literal filter %+.1f dB (goal >= -3))\n",
        worst, offline.medianERLE(), live.medianERLE(), speex.medianERLE(), 100 * offline.shareBelow10dB(),
        100 * live.shareBelow10dB(), 100 * speex.shareBelow10dB(), offline.nearEndToErrorDB(), live.nearEndToErrorDB(),
        speex.nearEndToErrorDB(), offlineRecovery.meanAfter(), liveRecovery.meanAfter(), speexRecovery.meanAfter(),
        recovery, quietChange, worstCost, firstWindow);
    return 0;
}
