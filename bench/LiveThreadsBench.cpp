// The live road's recogniser on a busy machine: a generated Whisper model of the base model's size
// transcribes 10 s of espeak-ng speech while this program is pinned to two processors with a busy loop
// on each, as other programs keep a shared machine's processors busy. The engine's own choice (from the
// usable processors and the machine's load, at most the live road's cap) against "processors − 2" of
// the whole machine, the choice before; runs alternate pairwise so drift in the machine's speed cancels.
// Headline: the median of the per-pair ratios of the real-time factors.
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "audio/testing/DiarizerVoices.h"
#include "platform/foundation/Processors.h"
#include "platform/foundation/testing/TestPaths.h"
#include "stt/WhisperEngine.h"

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const auto n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void pinTo(const std::vector<int>& cpus) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cpus) CPU_SET(cpu, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

}  // namespace

int main(int argc, char** argv) {
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    if (!LorvanAudio::testing::diarizerVoicesAvailable()) {
        std::fprintf(stderr, "live-threads needs espeak-ng (scripts/bootstrap)\n");
        return 1;
    }
    const auto before = int32_t(std::max(1u, std::thread::hardware_concurrency()) - 2);
    const auto speech = LorvanAudio::testing::voiceMeeting(2, 10).samples;
    const double seconds = double(speech.size()) / 16000;

    // Two processors of those this program may use; the loops and the recogniser share them.
    cpu_set_t mask;
    CPU_ZERO(&mask);
    sched_getaffinity(0, sizeof mask, &mask);
    std::vector<int> cpus;
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && cpus.size() < 2; --cpu)
        if (CPU_ISSET(cpu, &mask)) cpus.push_back(cpu);
    if (cpus.size() < 2) {
        std::fprintf(stderr, "live-threads needs two processors\n");
        return 1;
    }
    pinTo(cpus);
    std::atomic<bool> running{true};
    std::vector<std::jthread> loops;
    for (int cpu : cpus)
        loops.emplace_back([&running, cpu] {
            pinTo({cpu});
            volatile unsigned long spin = 0;
            while (running.load(std::memory_order_relaxed)) spin = spin + 1;
        });

    const auto model = std::string(BENCH_MODELS) + "/ggml-live-bench.bin";
    LorvanSTT::WhisperEngine chosen(model, std::nullopt, LorvanSTT::WhisperEngine::liveThreadCap);
    LorvanSTT::WhisperEngine previous(model, before);
    chosen.load();
    previous.load();
    auto rtf = [&](LorvanSTT::WhisperEngine& engine) {
        const auto start = Clock::now();
        engine.transcribe(speech, LorvanCore::AudioTrack::systemAudio, 0, std::nullopt,
                          LorvanCore::TranscriptionLanguage::english, false);
        return std::chrono::duration<double>(Clock::now() - start).count() / seconds;
    };
    rtf(chosen);  // warm-up: the first call sets up the library's buffers
    std::vector<double> ratios, chosenRtf, previousRtf;
    int32_t threads = 0;
    for (int pair = 0; pair < pairs; ++pair) {
        double a, b;
        threads = chosen.threadCount();
        if (pair % 2 == 0) {
            a = rtf(chosen);
            b = rtf(previous);
        } else {
            b = rtf(previous);
            a = rtf(chosen);
        }
        chosenRtf.push_back(a);
        previousRtf.push_back(b);
        ratios.push_back(a / b);
        std::printf("pair %d: chosen %d threads RTF %.2f, %d threads RTF %.2f, load %.1f\n", pair + 1, threads, a,
                    before, b, platform::machineLoad().value_or(-1));
        std::fflush(stdout);
    }
    running = false;
    loops.clear();
    std::printf("live-threads: %.3f x (chosen %d threads RTF %.2f vs processors - 2 = %d threads RTF %.2f on 2 "
                "pinned processors with 2 busy loops, median of %d pairs; goal <= 0.8)\n",
                median(ratios), threads, median(chosenRtf), before, median(previousRtf), pairs);
    return 0;
}
