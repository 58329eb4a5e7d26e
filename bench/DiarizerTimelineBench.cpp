// diarizer-timeline: one hour of four-slot predictions at 80 ms (45,000 frames of two voices with pauses
// and overlaps) fed to the timeline in chunks of 6 finalized and 7 tentative frames, with pads and
// minimum on and off set, against a plain pass over the same chunks that applies the same per-slot
// hysteresis and writes segment bounds into a preallocated array: the arithmetic any segmentation does,
// without objects, locks or identifiers.
#include <cstdio>
#include <random>
#include <vector>

#include "DuzudAdeve/Diarizer/Timeline/DiarizerTimeline.h"
#include "bench/BenchReport.h"

namespace {

// The same score table and settings go through two segmenters: the real DiarizerTimeline, and a
// hand-written hysteresis pass that serves as the reference. Each walks the hour in 7,500 chunks,
// finalizing 6 frames and looking at the next 7 tentatively, so most frames are read first as
// tentative and later as finalized. The table is built once and only read after that. main turns
// the two times into a cost per chunk and a ratio. The frame count must stay a multiple of the
// finalized chunk size for the last chunk to fit the table.
constexpr int slots = 4;
constexpr int frames = 45000;
constexpr int finalizedPerChunk = 6;
constexpr int tentativePerChunk = 7;

// Two voices taking turns of 2 to 12 s, with pauses and stretches where both speak; slots 2 and 3 near 0.
const std::vector<float>& predictions() {
    static const std::vector<float> values = [] {
        std::mt19937 random(40);
        std::uniform_real_distribution<float> unit(0, 1);
        // The last chunk starts at frame 44994 and its tentative part reads frames 45000 to 45006,
        // hence the 7 rows beyond the hour.
        std::vector<float> v(static_cast<std::size_t>(frames + tentativePerChunk) * slots);
        int f = 0, speaker = 0;
        while (f < frames + tentativePerChunk) {
            const int turn = 25 + static_cast<int>(random() % 125);
            const bool pause = random() % 6 == 0, overlap = random() % 8 == 0;
            for (int i = 0; i < turn && f < frames + tentativePerChunk; ++i, ++f) {
                for (int s = 0; s < slots; ++s) {
                    // A pause silences the whole turn yet still hands over to the other voice. An
                    // overlap adds the other voice for the first 15 frames only, 1.2 s.
                    const bool on = !pause && (s == speaker || (overlap && s == 1 - speaker && i < 15));
                    // Speech scores lie from 0.6 up and silence below about 0.3, so noise alone
                    // does not carry a score from one band into the other.
                    v[static_cast<std::size_t>(f * slots + s)] = on ? 0.6f + 0.4f * unit(random) : 0.3f * unit(random);
                }
            }
            speaker = 1 - speaker;
        }
        return v;
    }();
    return values;
}

// Both benchmarks take their pads, minimums and thresholds from here, so a change applies to both
// sides of the ratio.
DuzudAdeve::DiarizerTimelineConfig config() {
    auto c = DuzudAdeve::DiarizerTimelineConfig::defaults(slots, 0.08f);
    c.onsetPadFrames = 1;
    c.offsetPadFrames = 2;
    c.minFramesOn = 3;
    c.minFramesOff = 4;
    c.maxStoredFrames = 3000;
    return c;
}

void timeline(benchmark::State& state) {
    const auto& p = predictions();
    const auto c = config();
    std::vector<float> finalized(finalizedPerChunk * slots), tentative(tentativePerChunk * slots);
    for (auto _ : state) {
        DuzudAdeve::DiarizerTimeline t(c);
        for (int start = 0; start < frames; start += finalizedPerChunk) {
            const auto* row = p.data() + static_cast<std::size_t>(start) * slots;
            finalized.assign(row, row + finalizedPerChunk * slots);
            // The chunk at 0 passes frames 6 to 12 as tentative; the chunk at 6 then passes 6 to
            // 11 again as finalized.
            tentative.assign(row + finalizedPerChunk * slots, row + (finalizedPerChunk + tentativePerChunk) * slots);
            benchmark::DoNotOptimize(t.addPredictions(finalized, tentative));
        }
        t.finalize();
    }
}

// The same hysteresis, held segments and trailing tentative tails, on plain arrays.
void plainHysteresis(benchmark::State& state) {
    const auto& p = predictions();
    const auto c = config();
    struct Slot {
        bool speaking = false, held = false;
        long start = 0, end = 0, runStart = 0;
    };
    std::vector<long> bounds(static_cast<std::size_t>(frames) * 2 * slots);
    std::vector<long> tentativeBounds(2 * slots);
    // 1 + 2 + 3 = 6 frames: the least length of a run once its pads are included.
    const long minRun = c.onsetPadFrames + c.offsetPadFrames + c.minFramesOn;
    for (auto _ : state) {
        Slot state4[slots];
        std::size_t written = 0;
        for (int start = 0; start < frames; start += finalizedPerChunk) {
            const long end = start + finalizedPerChunk;
            for (int s = 0; s < slots; ++s) {
                Slot w = state4[s];
                for (long t = start; t < end; ++t) {
                    const float v = p[static_cast<std::size_t>(t * slots + s)];
                    if (!w.speaking) {
                        if (!(v > c.onsetThreshold)) continue;
                        w.runStart = t - c.onsetPadFrames;
                        w.speaking = true;
                        // With a held segment ending at 22, a run starting at 26 joins it and
                        // keeps the old start, while one starting at 27 writes the old segment out
                        // and begins its own.
                        if (w.held && w.end + c.minFramesOff < w.runStart) {
                            bounds[written++] = w.start, bounds[written++] = w.end;
                            w.start = w.runStart;
                        } else if (!w.held) {
                            w.start = w.runStart;
                        }
                        w.held = false;
                    } else if (v < c.offsetThreshold) {
                        w.speaking = false;
                        const long runEnd = t + c.offsetPadFrames;
                        // Speech on frames 10 and 11 gives a run from 9 to 14, shorter than 6, and
                        // is dropped; a third frame makes it 9 to 15 and it is kept. After a
                        // dropped run, end still belongs to the earlier segment, so that segment
                        // is held again if the run had joined it, but not if the run had set a new
                        // start.
                        if (runEnd < w.runStart + minRun) w.held = w.end >= w.start + minRun;
                        else w.end = runEnd, w.held = true;
                    }
                }
                // A held segment is written once no later onset can join it. One ending at 22 goes
                // out when the chunk ends at 30, since 22 < 23; the earliest next run would start
                // at 29, past the joining limit of 26.
                if (w.held && w.end < end - c.minFramesOff - c.onsetPadFrames - c.offsetPadFrames) {
                    bounds[written++] = w.start, bounds[written++] = w.end;
                    w.held = false;
                }
                state4[s] = w;
                // The tentative tail: the same pass over the next 7 frames on a copy.
                Slot u = w;
                // Works on the copy and leaves the saved slot alone, since the next chunk reads
                // six of these frames again as finalized.
                for (long t = end; t < end + tentativePerChunk; ++t) {
                    const float v = p[static_cast<std::size_t>(t * slots + s)];
                    if (!u.speaking && v > c.onsetThreshold) u.speaking = true, u.runStart = t;
                    else if (u.speaking && v < c.offsetThreshold) u.speaking = false, u.end = t;
                }
                tentativeBounds[2 * s] = u.start, tentativeBounds[2 * s + 1] = u.end;
            }
            // Starts over at the front when fewer than 8 entries remain, so the array does not
            // grow during the timed loop.
            if (written + 2 * slots > bounds.size()) written = 0;
        }
        // Exposing the arrays keeps the compiler from discarding the writes as unused.
        benchmark::DoNotOptimize(bounds.data());
        benchmark::DoNotOptimize(tentativeBounds.data());
    }
}

}  // namespace

BENCHMARK(timeline)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(plainHysteresis)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", miravo::bench::fastest);

int main(int argc, char** argv) {
    auto t = miravo::bench::runAll(argc, argv);
    const double ours = t["timeline"], reference = t["plainHysteresis"];
    const double chunks = double(frames / finalizedPerChunk);
    // Seconds for the hour over 7,500 chunks, in microseconds: 75 ms would print as 10.00.
    std::printf("microseconds per chunk: %.2f (timeline) vs %.3f (plain pass), %.0f chunks\n", ours / chunks * 1e6,
                reference / chunks * 1e6, chunks);
    std::printf(
        "diarizer-timeline: %.2f ratio to a plain hysteresis pass over the same chunks (%.1f ms vs %.1f ms for "
        "an hour of four-slot predictions in chunks of 6 + 7 frames; goal <= 10)\n",
        ours / reference, ours * 1e3, reference * 1e3);
    return 0;
}
