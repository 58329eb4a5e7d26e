// acoustic-diarizer: the speaker diarizer every user without the speaker models gets, on calls of
// espeak-ng voices (2, 3 and 4 voices over 60, 120 and 180 s, the speech spans its voice activity
// detector finds): the worst cell's wrong-speaker share (goal ≤ 0.20, clusters within one of the
// truth), and its CPU time on a call against one pass of the MFCC filterbank it describes voices with
// (goal ≤ 3).
#include <cstdio>
#include <cstdlib>

#include "audio/Speakers/AcousticWindowDiarizer.h"
#include "audio/Voice/VoiceFeatures.h"
#include "audio/testing/DiarizerVoices.h"
#include "bench/BenchReport.h"

namespace {

using namespace LorvanAudio;

const testing::VoiceMeeting& call() {
    static const auto meeting = testing::voiceMeeting(4, 180, 1);
    return meeting;
}

void diarizer(benchmark::State& state) {
    AcousticWindowDiarizer acoustic(AcousticWindowDiarizer::defaultDiarizer(nullptr));
    const auto spans = testing::speechSpans(call());
    for (auto _ : state) benchmark::DoNotOptimize(acoustic.cluster(call().samples, 0, spans, 16000));
}

void filterbank(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(VoiceFeatures::mfccFrames(call().samples));
}

}  // namespace

BENCHMARK(diarizer)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(filterbank)->Unit(benchmark::kMillisecond)->Repetitions(3);

int main(int argc, char** argv) {
    if (!testing::diarizerVoicesAvailable()) {
        std::printf("acoustic-diarizer: the voices were not rendered (espeak-ng missing)\n");
        return 1;
    }
    double worst = 0;
    int worstVoices = 0, worstSeconds = 0;
    bool clustersHeld = true;
    AcousticWindowDiarizer acoustic(AcousticWindowDiarizer::defaultDiarizer(nullptr));
    for (int voices : {2, 3, 4})
        for (int seconds : {60, 120, 180}) {
            const auto meeting = testing::voiceMeeting(voices, seconds, 1);
            const auto result = testing::score(meeting, acoustic.cluster(meeting.samples, 0, testing::speechSpans(meeting), 16000));
            std::printf("%d voices, %3d s: speaker error %.3f, %zu clusters\n", voices, seconds, result.error,
                        result.clusters);
            if (std::abs(int(result.clusters) - voices) > 1) clustersHeld = false;
            if (result.error >= worst) {
                worst = result.error;
                worstVoices = voices;
                worstSeconds = seconds;
            }
        }
    const auto t = miravo::bench::runAll(argc, argv);
    const double diarizing = t.at("diarizer"), pass = t.at("filterbank");
    const double perHour = diarizing * 3600 / (double(call().samples.size()) / 16000);
    std::printf(
        "acoustic-diarizer: worst speaker error %.3f (%d voices, %d s; goal <= 0.20; clusters within one of the "
        "truth: %s); %.2f x one filterbank pass (goal <= 3), %.1f s CPU per hour of call\n",
        worst, worstVoices, worstSeconds, clustersHeld ? "yes" : "no", diarizing / pass, perHour);
    return worst <= 0.20 && clustersHeld ? 0 : 1;
}
