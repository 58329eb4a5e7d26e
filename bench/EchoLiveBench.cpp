// echo-live: the adaptive echo filter's real time on one core against libspeexdsp's frequency-domain
// canceller's on the same run, as their ratio; a plain scalar build of the same loops (the transforms are
// shared) and the live canceller end to end as context.
#include <speex/speex_echo.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "audio/Echo/EchoCanceller.h"
#include "audio/Echo/EchoFilterKernel.h"
#include "audio/Echo/LiveEchoCanceller.h"
#include "bench/BenchReport.h"

namespace LorvanAudio::scalarBuild {
// Declared by hand, so the parameter list must stay identical to the definition's; a mismatch
// compiles here and only fails at link time.
void runEchoFilter(EchoFilterState& s, const float* microphone, const float* reference, float* output, float* estimate,
                   std::size_t n);
}

namespace {

using namespace LorvanAudio;

constexpr std::size_t seconds = 20;
// 20 s at 16 kHz, so 320000 samples.
constexpr std::size_t count = seconds * 16000;
// 4800 samples at 16 kHz put the echo 300 ms behind the reference.
constexpr std::size_t delay = 4800;

struct Signals {
    std::vector<float> reference, microphone;
    Signals() : reference(count), microphone(count, 0.0f) {
        // The fixed seed gives the same noise on every run of a build, so timings are compared on
        // identical input.
        std::mt19937 random(7);
        std::normal_distribution<float> noise(0, 1);
        float previous = 0;
        for (std::size_t i = 0; i < count; ++i) {
            // The level swings between 0.05 and 0.35 three times a second, so the filters do not
            // see a steady signal.
            const float envelope = 0.2f + 0.15f * float(std::sin(2 * M_PI * 3 * double(i) / 16000));
            // One-pole smoothing whose deviation settles at 0.4 / sqrt(1 - 0.36) = 0.5. At the
            // envelope's peak that is 0.175, so even five deviations (0.875) stay inside the ±1
            // that the 16-bit conversion below relies on.
            previous = 0.6f * previous + 0.4f * noise(random);
            reference[i] = envelope * previous;
        }
        const float response[] = {0.6f, 0.3f, -0.15f, 0.07f};
        // The microphone holds echo only: sample i is 0.6 of reference[i - 4800] plus 0.3 of the
        // one before it, and so on. The k + delay <= i test stops the unsigned index wrapping: at
        // i = 4800 only k = 0 is taken.
        for (std::size_t i = delay; i < count; ++i)
            for (std::size_t k = 0; k < 4 && k + delay <= i; ++k)
                microphone[i] += response[k] * reference[i - delay - k];
    }
};

const Signals& signals() {
    // Built on the first call and shared from then on, so every benchmark reads the same samples.
    static const Signals s;
    return s;
}

// The aligned pair the filter sees once the live canceller knows the delay.
std::vector<float> alignedReference() {
    std::vector<float> aligned(count, 0.0f);
    for (std::size_t i = delay; i < count; ++i) aligned[i] = signals().reference[i - delay];
    return aligned;
}

void vectorisedFilter(benchmark::State& state) {
    const auto aligned = alignedReference();
    for (auto _ : state) {
        // A new canceller each iteration starts unadapted, so no iteration benefits from what an
        // earlier one learned.
        EchoCanceller filter;
        benchmark::DoNotOptimize(filter.process(signals().microphone, aligned));
    }
    // Audio seconds handled divided by measured time: three iterations of 20 s in 0.15 s give 400.
    state.counters["xRealTime"] =
        benchmark::Counter(double(seconds) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void scalarFilter(benchmark::State& state) {
    const auto aligned = alignedReference();
    const EchoSettings settings;
    const int taps = settings.taps();
    for (auto _ : state) {
        std::vector<float> out(count), estimate(count);
        EchoFilterMemory memory(taps, settings.partitionTaps);
        EchoFilterState s;
        memory.wire(s);
        EchoFilterMemory::configure(s, settings);
        for (std::size_t done = 0; done < count;) {
            // A run ends at the block boundary or the end of the signal, whichever is nearer, so
            // no call crosses a block.
            const std::size_t run = std::min<std::size_t>(count - done, EchoCanceller::blockLength - s.blockSamples);
            scalarBuild::runEchoFilter(s, signals().microphone.data() + done, aligned.data() + done, out.data() + done,
                                       estimate.data() + done, run);
            done += run;
            // The full block has to be cleared here: left at blockLength, the next run would be 0
            // samples and the loop would never end.
            if (s.blockSamples == EchoCanceller::blockLength) s.blockSamples = 0;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["xRealTime"] =
        benchmark::Counter(double(seconds) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void liveCanceller(benchmark::State& state) {
    constexpr std::size_t block = 1024;
    for (auto _ : state) {
        LiveEchoCanceller canceller;
        // Only whole blocks are fed: 312 of them, leaving the last 512 samples out.
        for (std::size_t at = 0; at + block <= count; at += block) {
            canceller.pushReference(std::span(signals().reference).subspan(at, block));
            benchmark::DoNotOptimize(canceller.process(std::span(signals().microphone).subspan(at, block)));
        }
        // Waiting inside the loop charges work still pending to the iteration that caused it.
        canceller.waitUntilIdle();
        benchmark::DoNotOptimize(canceller.finish());
    }
    state.counters["xRealTime"] =
        benchmark::Counter(double(seconds) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void speexCanceller(benchmark::State& state) {
    constexpr int frame = 256;
    const int tail = EchoSettings().taps();
    std::vector<spx_int16_t> mic(count), ref(count), out(frame);
    // Converted before the timed loop, so the change to 16-bit samples does not count against
    // libspeexdsp.
    for (std::size_t i = 0; i < count; ++i) {
        mic[i] = spx_int16_t(std::lround(signals().microphone[i] * 32767));
        ref[i] = spx_int16_t(std::lround(signals().reference[i] * 32767));
    }
    for (auto _ : state) {
        SpeexEchoState* echo = speex_echo_state_init(frame, tail);
        int rate = 16000;
        speex_echo_ctl(echo, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
        // 320000 / 256 is exactly 1250 frames, so nothing is left over; out is overwritten by
        // each.
        for (std::size_t at = 0; at + frame <= count; at += frame)
            speex_echo_cancellation(echo, mic.data() + at, ref.data() + at, out.data());
        benchmark::DoNotOptimize(out.data());
        speex_echo_state_destroy(echo);
    }
    state.counters["xRealTime"] =
        benchmark::Counter(double(seconds) * double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

// The function's name is also the key main looks its time up by, so renaming one means changing
// both.
BENCHMARK(vectorisedFilter)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(scalarFilter)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(liveCanceller)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(speexCanceller)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", miravo::bench::fastest);

int main(int argc, char** argv) {
    auto t = miravo::bench::runAll(argc, argv);
    const double filter = t["vectorisedFilter"], scalar = t["scalarFilter"];
    // These times become divisors below, so a zero ends the run with a failure code and no
    // headline.
    if (filter <= 0 || scalar <= 0) return 1;
    const double speex = t["speexCanceller"];
    if (speex <= 0) return 1;
    // Both are times, so the ratio is above 1 when the filter is faster: 0.10 s against 0.05 s
    // prints 2.00.
    std::printf(
        "echo-live: %.2f times libspeexdsp's speed on one core (filter %.0fx real time, libspeexdsp's canceller "
        "%.0fx on the same run; goal: the filter >= 100x; a scalar build of the filter, which shares the transforms, "
        "%.0fx; the live canceller %.0fx on its capture threads)\n",
        speex / filter, double(seconds) / filter, double(seconds) / speex, double(seconds) / scalar,
        double(seconds) / t["liveCanceller"]);
    // The goal is only printed; falling short of it does not change the exit code.
    return 0;
}
