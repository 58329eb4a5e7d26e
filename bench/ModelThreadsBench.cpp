// The application's neural models on a busy machine: Parakeet's transcriber on its generated bundle and
// the offline diarizer on its generated set, loaded as the application loads them (no thread count of
// their own; the diarizer fetched from a local hub through the package's front door), while this program
// is pinned to two processors with a busy loop on each, as other programs keep a shared machine busy.
// Against the same engines with one intra-op thread per model; runs alternate pairwise, so drift in the
// machine's speed weighs on both. CPU figures leave out the two busy loops, which stand for the others.
// Also: the CPU/wall of the whole run, the threads of a process with Parakeet, the offline diarizer and
// a streaming diarizer loaded, and the headline, the CPU seconds in the second after the last call (a
// pool that spins between calls keeps burning processors there).
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "DuzudAdeve/ASR/Parakeet/AsrModels.h"
#include "DuzudAdeve/ASR/Parakeet/ParakeetFamily.h"
#include "DuzudAdeve/Diarizer/Offline/OfflineDiarizerManager.h"
#include "DuzudAdeve/Diarizer/OfflineDiarizer.h"
#include "DuzudAdeve/Diarizer/Sortformer/SortformerModels.h"
#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/testing/GeneratedOfflineDiarizerSet.h"
#include "DuzudAdeve/testing/GeneratedParakeetSet.h"
#include "DuzudAdeve/testing/LocalHub.h"
#include "LorvanVirel/ParakeetTranscriber.h"
#include "bench/BenchReport.h"
#include "platform/foundation/Processors.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/foundation/testing/TestPaths.h"

namespace {

namespace fs = std::filesystem;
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

double clockSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

std::size_t threadCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// Two busy loops, each on one of the processors; the process's CPU time without theirs.
class BusyLoops {
public:
    explicit BusyLoops(const std::vector<int>& cpus) {
        for (int cpu : cpus) {
            loops_.emplace_back([this, cpu] {
                pinTo({cpu});
                volatile unsigned long spin = 0;
                while (running_.load(std::memory_order_relaxed)) spin = spin + 1;
            });
            clockid_t clock;
            pthread_getcpuclockid(loops_.back().native_handle(), &clock);
            clocks_.push_back(clock);
        }
    }
    ~BusyLoops() { running_ = false; }
    std::size_t size() const { return loops_.size(); }
    // The loops' clocks first: they run on while the process's clock is read, so the difference can
    // only count a little of theirs, never less than the others'.
    double othersCpu() const {
        double loops = 0;
        for (clockid_t clock : clocks_) loops += clockSeconds(clock);
        return miravo::bench::processCpuSeconds() - loops;
    }

private:
    std::atomic<bool> running_{true};
    std::vector<std::jthread> loops_;
    std::vector<clockid_t> clocks_;
};

struct Cost {
    double cpu = 0;
    double wall = 0;
};

Cost measure(const BusyLoops& loops, const std::function<void()>& work) {
    const double cpu = loops.othersCpu();
    const auto start = Clock::now();
    work();
    return {loops.othersCpu() - cpu, std::chrono::duration<double>(Clock::now() - start).count()};
}

std::shared_ptr<LorvanVirel::ParakeetTranscriber::Engine> parakeetEngine(
    const std::optional<platform::ModelConfiguration>& configuration) {
    auto manager = std::make_shared<DuzudAdeve::AsrManager>();
    manager->loadModels(DuzudAdeve::AsrModels::loadLocal(fs::path(PARAKEET_TEST_MODELS) / "parakeet-tdt-0.6b-v3",
                                                         DuzudAdeve::AsrModelVersion::v3, configuration));
    return std::make_shared<LorvanVirel::ParakeetTranscriber::Engine>([manager](const auto&) {
        return std::shared_ptr<DuzudAdeve::OfflineRecognizer>(DuzudAdeve::makeParakeetFamily(manager));
    });
}

}  // namespace

int main(int argc, char** argv) {
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    DuzudAdeve::AppLogger::setMinimumLevel(DuzudAdeve::AppLogger::Level::warning);

    // Two processors of those this program may use; the loops and the models share them. The models'
    // threads start on this thread, so they get the two as well.
    cpu_set_t mask;
    CPU_ZERO(&mask);
    sched_getaffinity(0, sizeof mask, &mask);
    std::vector<int> cpus;
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && cpus.size() < 2; --cpu)
        if (CPU_ISSET(cpu, &mask)) cpus.push_back(cpu);
    if (cpus.size() < 2) {
        std::fprintf(stderr, "model-threads needs two processors\n");
        return 1;
    }
    pinTo(cpus);
    std::freopen("/dev/null", "w", stderr);  // the diarizer's profiling lines
    const unsigned usable = platform::usableProcessorCount();
    const BusyLoops loops(cpus);
    const std::size_t threadsBefore = threadCount();

    platform::ModelConfiguration oneThread;
    oneThread.intraOpThreads = 1;
    LorvanVirel::ParakeetTranscriber transcriber("en", parakeetEngine(std::nullopt));
    LorvanVirel::ParakeetTranscriber transcriberOne("en", parakeetEngine(oneThread));

    const fs::path set = OFFLINE_DIARIZER_TEST_MODELS;
    std::unique_ptr<DuzudAdeve::OfflineDiarizer> diarizer;
    platform::testing::ScratchFolder scratch("model-threads");
    {
        DuzudAdeve::testing::LocalHub hub;
        DuzudAdeve::ModelRegistry::setBaseURL(hub.baseURL());
        DuzudAdeve::testing::serveOfflineDiarizerSet(hub, set);
        diarizer = DuzudAdeve::makeOfflineDiarizer({.family = "offline-diarizer", .modelsDirectory = scratch.path()});
        diarizer->loadModels();
    }
    const auto loadOne = [&](const char* bundle) { return platform::loadModel(set / bundle, oneThread); };
    DuzudAdeve::OfflineDiarizerManager diarizerOne;
    diarizerOne.initialize({loadOne("Segmentation.mlmodelc"), loadOne("FBank.mlmodelc"), loadOne("Embedding.mlmodelc"),
                            loadOne("PldaRho.mlmodelc"), DuzudAdeve::OfflineDiarizerModels::loadPLDAPsi(set), 0});

    const auto& sortformerConfig = DuzudAdeve::SortformerConfig::fastV2_1();
    [[maybe_unused]] const auto sortformer = DuzudAdeve::SortformerModels::load(
        sortformerConfig,
        fs::path(SORTFORMER_TEST_MODELS) / "diar-streaming-sortformer-coreml/v3/fp16/Sortformer_v2.1.mlmodelc");
    // The bench's own threads (this one and the loops) left out.
    const std::size_t modelThreads = threadCount() - loops.size() - 1;
    std::printf("threads: %zu before the models, %zu with Parakeet (twice), the offline diarizer (twice) and a "
                "streaming diarizer loaded (busy loops and main thread left out: %zu)\n",
                threadsBefore, threadCount(), modelThreads);

    constexpr int windows = 5;  // 10-s windows per round
    const std::vector<float> window = DuzudAdeve::testing::spokenAudio(DuzudAdeve::testing::knownSentence(), 125);
    const double windowSeconds = double(window.size()) / 16000;
    const std::vector<float> meeting = DuzudAdeve::testing::alternatingVoices(60);
    const double meetingSeconds = double(meeting.size()) / 16000;
    const auto transcribe = [&](LorvanVirel::ParakeetTranscriber& t) {
        return [&] {
            for (int i = 0; i < windows; ++i) (void)t.transcribe(window, LorvanCore::AudioTrack::microphone, 0);
        };
    };
    const auto diarizeChosen = [&] { (void)diarizer->diarize(meeting); };
    const auto diarizeOne = [&] { (void)diarizerOne.process(std::span<const float>(meeting)); };

    // Warm-up: first calls set up the runtime's buffers.
    transcribe(transcriber)();
    transcribe(transcriberOne)();
    diarizeChosen();
    diarizeOne();

    std::vector<double> pCpu, pWall, pCpuOne, pWallOne, dCpu, dWall, dCpuOne, dWallOne;
    const double runCpu = loops.othersCpu();
    const auto runStart = Clock::now();
    for (int pair = 0; pair < pairs; ++pair) {
        Cost p, pOne, d, dOne;
        if (pair % 2 == 0) {
            pOne = measure(loops, transcribe(transcriberOne));
            dOne = measure(loops, diarizeOne);
            p = measure(loops, transcribe(transcriber));
            d = measure(loops, diarizeChosen);
        } else {
            p = measure(loops, transcribe(transcriber));
            d = measure(loops, diarizeChosen);
            pOne = measure(loops, transcribe(transcriberOne));
            dOne = measure(loops, diarizeOne);
        }
        const double pAudio = windows * windowSeconds;
        pCpu.push_back(p.cpu / pAudio), pWall.push_back(p.wall / pAudio);
        pCpuOne.push_back(pOne.cpu / pAudio), pWallOne.push_back(pOne.wall / pAudio);
        dCpu.push_back(d.cpu / meetingSeconds), dWall.push_back(d.wall / meetingSeconds);
        dCpuOne.push_back(dOne.cpu / meetingSeconds), dWallOne.push_back(dOne.wall / meetingSeconds);
        std::printf("pair %d: Parakeet CPU %.4f / %.4f s, wall %.4f / %.4f s per audio second; offline diarizer "
                    "CPU %.4f / %.4f s, wall %.4f / %.4f s per audio second (default / one thread), load %.1f\n",
                    pair + 1, pCpu.back(), pCpuOne.back(), pWall.back(), pWallOne.back(), dCpu.back(), dCpuOne.back(),
                    dWall.back(), dWallOne.back(), platform::machineLoad().value_or(-1));
        std::fflush(stdout);
    }
    transcribe(transcriber)();  // the last call is one of the default models'
    const double wholeCpu = loops.othersCpu() - runCpu;
    const double wholeWall = std::chrono::duration<double>(Clock::now() - runStart).count();

    const double idleStart = loops.othersCpu();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double idleCpu = loops.othersCpu() - idleStart;

    std::printf("Parakeet: CPU %.4f s (one thread %.4f s, %.2f x), wall %.4f s (one thread %.4f s, %.2f x) per "
                "audio second, medians of %d pairs\n",
                median(pCpu), median(pCpuOne), median(pCpu) / median(pCpuOne), median(pWall), median(pWallOne),
                median(pWall) / median(pWallOne), pairs);
    std::printf("offline diarizer: CPU %.4f s (one thread %.4f s, %.2f x), wall %.4f s (one thread %.4f s, %.2f x) "
                "per audio second, medians of %d pairs\n",
                median(dCpu), median(dCpuOne), median(dCpu) / median(dCpuOne), median(dWall), median(dWallOne),
                median(dWall) / median(dWallOne), pairs);
    std::printf("whole run: CPU %.2f s over wall %.2f s = %.2f processors (goal <= %zu, the processors given)\n",
                wholeCpu, wholeWall, wholeCpu / wholeWall, cpus.size());
    std::printf("threads with the models loaded: %zu (goal <= usable processors %u + 8 = %u)\n", modelThreads, usable,
                usable + 8);
    std::printf("model-threads: %.4f s (CPU seconds of the process in the second after the last call, busy loops "
                "left out, on 2 pinned processors with 2 busy loops; goal <= 0.01)\n",
                idleCpu);
    return 0;
}
