// Per-block cost of turning captured blocks (48 kHz stereo, 1024-frame quanta as PipeWire delivers
// them) into 16 kHz mono on the capture worker, as a fraction of the block's real-time duration.
// Reference: the same mix-down followed by libsamplerate's streaming sinc converter.
#include <benchmark/benchmark.h>
#include <samplerate.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "bench/BenchReport.h"
#include "platform/audio/CaptureConverter.h"

namespace {

constexpr double kRate = 48000;
constexpr uint32_t kChannels = 2;
constexpr uint32_t kBlock = 1024;

// Returns interleaved stereo: frame f sits at indices 2f and 2f + 1, so the vector holds twice as
// many floats as frames. The two tones together never exceed 0.4 in magnitude.
std::vector<float> signal(std::size_t frames) {
    std::vector<float> out(frames * kChannels);
    for (std::size_t f = 0; f < frames; ++f) {
        float v = 0.3f * float(std::sin(2 * std::numbers::pi * 440 * double(f) / kRate)) +
                  0.1f * float(std::sin(2 * std::numbers::pi * 3100 * double(f) / kRate));
        out[f * 2] = v;
        out[f * 2 + 1] = -v;
    }
    return out;
}

struct Ours {
    platform::CaptureConverter converter{{kRate, kChannels}, 16000};
    std::vector<float> out;
    // The output vector is a member, so the same one is handed to the converter for every block.
    void block(const float* in) { converter.convert(in, kBlock, out); }
};

// The libsamplerate state lives as long as the object, so the filter carries over from one block
// to the next, as a stream needs.
struct Reference {
    SRC_STATE* state;
    std::vector<float> mono = std::vector<float>(kBlock);
    // One block yields about 1024 / 3 = 341 output frames, so room for 1024 never limits the
    // converter.
    std::vector<float> out = std::vector<float>(kBlock);
    Reference() {
        int error = 0;
        state = src_new(SRC_SINC_MEDIUM_QUALITY, 1, &error);
    }
    ~Reference() { src_delete(state); }
    void block(const float* in) {
        for (uint32_t f = 0; f < kBlock; ++f) mono[f] = (in[2 * f] + in[2 * f + 1]) / 2.0f;
        // Zeroing the struct leaves end_of_input at 0, which tells libsamplerate that more blocks
        // follow.
        SRC_DATA data{};
        data.data_in = mono.data();
        data.input_frames = kBlock;
        data.data_out = out.data();
        data.output_frames = long(out.size());
        // The ratio is output rate over input rate, here 16000 / 48000 = 1/3.
        data.src_ratio = 16000.0 / kRate;
        src_process(state, &data);
    }
};

// Converter needs a default constructor and block(const float*), which reads kBlock interleaved
// stereo frames. It is built once, outside the timed loop.
template <class Converter>
void BM_Convert(benchmark::State& state) {
    const auto input = signal(kBlock * 64);
    Converter converter;
    std::size_t i = 0;
    for (auto _ : state) {
        // Steps through the 64 prepared blocks and wraps round. A block spans 1024 * 2 = 2048
        // floats, so i = 65 reads block 1 at offset 2048.
        converter.block(input.data() + (i++ % 64) * kBlock * kChannels);
        benchmark::ClobberMemory();
    }
}
BENCHMARK_TEMPLATE(BM_Convert, Ours);
BENCHMARK_TEMPLATE(BM_Convert, Reference);

}  // namespace

int main(int argc, char** argv) {
    auto seconds = miravo::bench::runAll(argc, argv);
    // CPU seconds per block over the block's duration.
    const double blockSeconds = kBlock / kRate;
    // The keys must match the names that BENCHMARK_TEMPLATE gives the two instantiations. A block
    // lasts 1024 / 48000 s = 21.3 ms, so the goal of 0.01 allows about 0.21 ms per block.
    const double ours = seconds["BM_Convert<Ours>"] / blockSeconds;
    const double reference = seconds["BM_Convert<Reference>"] / blockSeconds;
    std::printf("capture-convert: %.5f of real time (libsamplerate medium sinc %.5f, ratio %.2f; goal <= 0.01)\n", ours,
                reference, ours / reference);
    return 0;
}
