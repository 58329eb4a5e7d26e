// echo-sim-room: the simulated room echo of a 20-minute far end (a spoken call looped six times, with
// the loudspeaker's clock drifting) against one plain FFT overlap-add convolution of the same samples
// with the same taps, each side's fastest of alternating rounds in CPU seconds. Beside it, the seconds
// of one whole drift scenario of the echo-canceller simulation without the feed's pauses.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <vector>

#include "LorvanApp/CommandLine/EchoSimulation.h"
#include "audio/Files/AudioFileWriter.h"
#include "audio/testing/ConversationSimulator.h"
#include "bench/BenchReport.h"
#include "platform/dsp/RealFFT.h"
#include "platform/foundation/testing/TestPaths.h"

namespace {

namespace fs = std::filesystem;
namespace sim = LorvanApp::EchoSimulation;

// The convolution the room echo has to be measured against: blocks of the input zero-padded to the
// transform size, multiplied by the taps' spectrum, added back at their offset.
std::vector<float> overlapAdd(const std::vector<float>& input, const std::vector<float>& taps) {
    constexpr std::size_t size = 8192;
    const std::size_t hop = size - taps.size() + 1;
    platform::RealFFT fft(size);
    std::vector<float> padded(size, 0.0f), hr(size / 2), hi(size / 2);
    std::copy(taps.begin(), taps.end(), padded.begin());
    fft.forward(padded.data(), hr.data(), hi.data());
    std::vector<float> output(input.size() + size, 0.0f), frame(size), re(size / 2), im(size / 2), back(size);
    const float scale = 1.0f / (4.0f * static_cast<float>(size));
    for (std::size_t at = 0; at < input.size(); at += hop) {
        const std::size_t count = std::min(hop, input.size() - at);
        std::fill(std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(at), count, frame.begin()), frame.end(), 0.0f);
        fft.forward(frame.data(), re.data(), im.data());
        // Bin 0 packs the DC and Nyquist values, each real.
        re[0] *= hr[0];
        im[0] *= hi[0];
        for (std::size_t k = 1; k < size / 2; ++k) {
            const float r = re[k] * hr[k] - im[k] * hi[k];
            im[k] = re[k] * hi[k] + im[k] * hr[k];
            re[k] = r;
        }
        fft.inverse(re.data(), im.data(), back.data());
        for (std::size_t i = 0; i < size; ++i) output[at + i] += back[i] * scale;
    }
    output.resize(input.size());
    return output;
}

void write(const fs::path& file, const std::vector<float>& samples) {
    LorvanAudio::AudioFileWriter writer(file, 16000);
    writer.append(samples);
    writer.close();
}

}  // namespace

int main() {
    if (!LorvanAudio::testing::voicesAvailable()) {
        std::fprintf(stderr, "echo-sim-room: the espeak-ng voices were not rendered\n");
        return 1;
    }
    // 200 s of a spoken call taking turns, six loops of it in the 20-minute scenarios.
    LorvanAudio::testing::CallOptions options;
    options.seconds = 200;
    const auto call = LorvanAudio::testing::simulateCall(options);
    const auto& scenarios = sim::scenarios();
    const auto drift = std::find_if(scenarios.begin(), scenarios.end(), [](const auto& s) { return s.driftPPM > 0; });
    if (drift == scenarios.end() || drift->loops != 6) {
        std::fprintf(stderr, "echo-sim-room: no six-loop drift scenario\n");
        return 1;
    }
    std::vector<float> far;
    for (int loop = 0; loop < drift->loops; ++loop) far.insert(far.end(), call.reference.begin(), call.reference.end());

    const auto figures = miravo::bench::alternatingFastest(
        3,
        [&] {
            auto echo = sim::roomEcho(far, *drift);
            benchmark::DoNotOptimize(echo);
        },
        [&] {
            auto convolved = overlapAdd(far, sim::roomResponse());
            benchmark::DoNotOptimize(convolved);
        });
    const double ratio = figures.first / figures.second;

    // One whole scenario as `--echo-sim far near "drift +120"` runs it, less the 4 ms after each block.
    const fs::path scratch = fs::path(MIRAVO_BINARY_DIR) / "bench-scratch" / ("echo-sim-room-" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    write(scratch / "far.wav", call.reference);
    write(scratch / "near.wav", call.nearEnd);
    std::ostringstream report;
    sim::Options run;
    run.pause = std::chrono::milliseconds(0);
    const auto start = std::chrono::steady_clock::now();
    sim::run(scratch / "far.wav", scratch / "near.wav", drift->name, report, run);
    const double scenarioSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fs::remove_all(scratch);

    std::printf("%s", report.str().c_str());
    std::printf("far end %.0f s: room echo %.3f CPU-s, one overlap-add convolution %.3f CPU-s (fastest of 3 each)\n",
                static_cast<double>(far.size()) / 16000.0, figures.first, figures.second);
    std::printf("one whole scenario (\"%s\") without the feed's waits: %.1f s\n", drift->name.c_str(), scenarioSeconds);
    std::printf("echo-sim-room: %.2f ratio to one overlap-add convolution (goal <= 1.2)\n", ratio);
    return 0;
}
