// One hour of the two espeak-ng voices diarized from memory through each streaming diarizer's
// processComplete (Sortformer fastV2_1 and LS-EEND ami at 100 ms, on the generated models): how far the
// resident set rises above where it stood with the samples already in memory, against the size of the
// samples themselves; and the same hour from a 16-bit WAV file on disk, its rise against the same
// reference. A whole recording goes the streaming way in blocks (a file is read as the model runs), so
// the rise is the diarizer's working buffers and its predictions, not the recording's features or a
// second copy of it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "BenchReport.h"
#include "TwoVoicesHour.h"
#include "DuzudAdeve/Audio/AudioWAV.h"
#include "DuzudAdeve/Diarizer/LSEEND/LSEENDDiarizer.h"
#include "DuzudAdeve/Diarizer/Sortformer/SortformerDiarizer.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/foundation/testing/TestPaths.h"

namespace {

namespace fs = std::filesystem;
using miravo::bench::statusKilobytes;

struct Measurement {
    double riseMegabytes = 0;
    double seconds = 0;
    int frames = 0;
};

// `run` diarizes the hour one way or the other.
Measurement measure(DuzudAdeve::Diarizer& diarizer, const std::function<void()>& run) {
    const auto& hour = miravo::bench::twoVoicesHour();
    // Sessions, arenas and buffers warm on the first minute first.
    diarizer.processComplete(std::span<const float>(hour).first(60 * 16000), std::nullopt, std::nullopt, true);
    diarizer.reset();
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak restarts from the present resident set
    const long before = statusKilobytes("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    run();
    Measurement out;
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    out.riseMegabytes = static_cast<double>(statusKilobytes("VmHWM") - before) / 1024.0;
    out.frames = diarizer.numFramesProcessed();
    return out;
}

}  // namespace

int main() {
    DuzudAdeve::AppLogger::setMinimumLevel(DuzudAdeve::AppLogger::Level::warning);
    const auto& hour = miravo::bench::twoVoicesHour();
    const double samplesMegabytes = static_cast<double>(hour.size() * sizeof(float)) / (1024.0 * 1024.0);

    const auto& config = DuzudAdeve::SortformerConfig::fastV2_1();
    DuzudAdeve::SortformerDiarizer sortformer(config);
    sortformer.initialize(DuzudAdeve::SortformerModels::load(
        config, fs::path(SORTFORMER_TEST_MODELS) / "diar-streaming-sortformer-coreml/v3/fp16/Sortformer_v2.1.mlmodelc",
        platform::ComputeUnits::cpuOnly));
    DuzudAdeve::LSEENDDiarizer lseend(
        std::make_shared<DuzudAdeve::LSEENDModel>(
            fs::path(LSEEND_TEST_MODELS) / "ls-eend-coreml/optimized/ami/100ms/ls_eend_ami_100ms.mlmodelc",
            platform::ComputeUnits::cpuOnly),
        std::nullopt);

    const platform::testing::ScratchFolder scratch("diarizer-complete-memory");
    const auto file = scratch.path() / "hour.wav";
    {
        const auto bytes = DuzudAdeve::AudioWAV::data(hour, 16000, false);
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    double worst = 0;
    for (const auto& [name, diarizer] : std::vector<std::pair<const char*, DuzudAdeve::Diarizer*>>{
             {"Sortformer", &sortformer}, {"LS-EEND", &lseend}}) {
        DuzudAdeve::Diarizer* d = diarizer;
        const auto fromMemory = measure(*d, [&] { d->processComplete(hour, std::nullopt, std::nullopt, true); });
        const auto fromFile = measure(*d, [&] { d->processComplete(file, std::nullopt, true); });
        for (const auto& [how, m] : {std::pair{"samples", fromMemory}, std::pair{"a WAV file", fromFile}}) {
            std::printf("%s from %s: 1 h (%.1f MB of samples) in %.1f s, %d frames; peak resident rise %.1f MB "
                        "(%.3f of the samples)\n",
                        name, how, samplesMegabytes, m.seconds, m.frames, m.riseMegabytes,
                        m.riseMegabytes / samplesMegabytes);
            worst = std::max(worst, m.riseMegabytes / samplesMegabytes);
        }
    }
    std::printf(
        "diarizer-complete-memory: %.3f ratio of the larger peak resident rise to the samples' size "
        "(reference: the samples themselves, %.0f MB; goal <= 0.3)\n",
        worst, samplesMegabytes);
    return 0;
}
