// One hour of generated speech transcribed from memory with the default worker pool: how far the
// resident set rises above where it stood with the samples already in memory, against the size of
// the samples themselves. The long-audio path reads the caller's samples where they lie, one chunk
// at a time, so the rise is the pool's working buffers and the transcript, not a second copy.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "bench/BenchReport.h"
#include "DuzudAdeve/ASR/Parakeet/AsrManager.h"
#include "DuzudAdeve/testing/GeneratedSpeech.h"
#include "platform/foundation/testing/TestPaths.h"

namespace {

using namespace DuzudAdeve;
using DuzudAdeve::testing::GeneratedSpeech;
using DuzudAdeve::testing::generatedSpeech;

constexpr int framesPerHour = 60 * 60 * 1000 / 80;

using miravo::bench::statusKilobytes;

struct Measurement {
    double samplesMegabytes = 0;
    double riseMegabytes = 0;
    double seconds = 0;
    bool complete = false;
};

Measurement measure() {
    AsrManager manager(
        ASRConfig::standard(),
        AsrModels::loadLocal(std::string(PARAKEET_TEST_MODELS) + "/parakeet-tdt-0.6b-v3", AsrModelVersion::v3));
    const GeneratedSpeech hour = generatedSpeech(framesPerHour);
    {
        // Sessions, arenas and the array cache warm on a short recording first.
        const GeneratedSpeech minute = generatedSpeech(framesPerHour / 60, 2);
        TdtDecoderState state(manager.decoderLayerCount());
        manager.transcribe(minute.samples, state);
    }
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak restarts from the present resident set
    const long before = statusKilobytes("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    TdtDecoderState state(manager.decoderLayerCount());
    const ASRResult result = manager.transcribe(hour.samples, state);
    Measurement out;
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    out.riseMegabytes = static_cast<double>(statusKilobytes("VmHWM") - before) / 1024.0;
    out.samplesMegabytes = static_cast<double>(hour.samples.size() * sizeof(float)) / (1024.0 * 1024.0);
    out.complete = result.tokenTimings && result.tokenTimings->size() == hour.tokens.size();
    return out;
}

}  // namespace

int main() {
    const Measurement m = measure();
    std::printf("1 h of audio (%.1f MB of samples) in %.1f s with the default pool; peak resident rise %.1f MB%s\n",
                m.samplesMegabytes, m.seconds, m.riseMegabytes, m.complete ? "" : " (the transcript lost tokens)");
    std::printf(
        "long-audio-memory: %.3f ratio of the peak resident rise to the samples' size "
        "(reference: the samples themselves, %.0f MB; goal <= 0.1)\n",
        m.riseMegabytes / m.samplesMegabytes, m.samplesMegabytes);
    return m.complete ? 0 : 1;
}
