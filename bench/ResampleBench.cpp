// 48 kHz to 16 kHz conversion of the same 10 minutes of mono audio: our libsoxr path against
// libsamplerate's best sinc converter (the reference of comparable quality).
#include <benchmark/benchmark.h>
#include <samplerate.h>

#include <ctime>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/audio/Resampler.h"

namespace {

// Ten minutes at 48 kHz is 48000 * 600 = 28,800,000 samples. Both tones lie below 8 kHz, half the
// output rate, so the conversion has to keep them, and 0.4 + 0.2 keeps the peak within 0.6.
std::vector<float> input() {
    std::vector<float> x(48000 * 600);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(0.4 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / 48000) +
                                  0.2 * std::sin(2 * M_PI * 3100 * static_cast<double>(i) / 48000));
    return x;
}

// Built on the first call and kept for the process, so both converters read the same samples.
const std::vector<float>& audio() {
    static const std::vector<float> x = input();
    return x;
}

// Mean CPU seconds per iteration. The library may call a benchmark function several times while it
// settles on an iteration count; each call overwrites the figure, so main prints the last one.
double soxrSeconds = 0, srcSeconds = 0;

// Thread CPU time: the work is single-threaded, and CPU time stays honest on a loaded machine.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Sums the CPU time of the calls to run alone and divides by the iteration count, which is final
// once the loop has ended.
template <typename F>
double timed(benchmark::State& state, F&& run) {
    double total = 0;
    for (auto _ : state) {
        const double start = threadSeconds();
        run();
        total += threadSeconds() - start;
    }
    return total / static_cast<double>(state.iterations());
}

void BM_Soxr(benchmark::State& state) {
    soxrSeconds = timed(state, [] {
        auto out = platform::Resampler::resample(audio(), 48000, 16000);
        benchmark::DoNotOptimize(out.data());
    });
}
BENCHMARK(BM_Soxr)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_LibSamplerate(benchmark::State& state) {
    // A third of the input is 9,600,000 samples; the 64 extra leave room for rounding at the end.
    // The buffer is allocated once, outside the timed part.
    std::vector<float> out(audio().size() / 3 + 64);
    srcSeconds = timed(state, [&] {
        SRC_DATA data{};
        data.data_in = audio().data();
        data.input_frames = static_cast<long>(audio().size());
        data.data_out = out.data();
        data.output_frames = static_cast<long>(out.size());
        // The ratio is output rate over input rate, here 1/3. With one channel a frame is one
        // sample, so the vector sizes serve as frame counts.
        data.src_ratio = 16000.0 / 48000.0;
        src_simple(&data, SRC_SINC_BEST_QUALITY, 1);
        benchmark::DoNotOptimize(out.data());
    });
}
BENCHMARK(BM_LibSamplerate)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Must follow the run, which fills both figures. The reference's time is on top, so 3.0 s
    // against 1.5 s prints 2.00x.
    std::printf(
        "resample: %.2fx faster than libsamplerate (CPU time, libsoxr very high quality %.3f s vs sinc best %.3f s "
        "for 10 min 48->16 kHz; goal >= 1)\n",
        srcSeconds / soxrSeconds, soxrSeconds, srcSeconds);
    return 0;
}
