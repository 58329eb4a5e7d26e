// hub-download: a 500 MB model file from a local hub through the resumable downloader, against
// `curl -o` on the same address, and a download resumed after the connection broke at 50 %.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "DuzudAdeve/ModelHub/FileDownloader.h"
#include "DuzudAdeve/ModelHub/HFClient.h"
#include "DuzudAdeve/ModelHub/HFTreeLister.h"
#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "DuzudAdeve/testing/LocalHub.h"
#include "bench/BenchReport.h"
#include "bench/CurlReference.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/testing/TestPaths.h"

namespace fs = std::filesystem;
using DuzudAdeve::testing::LocalHub;

namespace {

constexpr int64_t kSize = 500LL * 1000 * 1000;
const std::string kRepo = "VirelInference/bench-coreml";
const std::string kPath = "Encoder.mlmodelc/weights/weight.bin";

// Large files stay off /tmp (it may be memory): under the build tree.
fs::path scratch() {
    fs::path dir = fs::path(MIRAVO_BINARY_DIR) / "bench-scratch" / "hub-download";
    fs::create_directories(dir);
    return dir;
}

fs::path sourceFile() {
    fs::path file = scratch() / "source.bin";
    std::error_code ec;
    if (fs::file_size(file, ec) == static_cast<uintmax_t>(kSize)) return file;
    FILE* out = std::fopen(file.c_str(), "wb");
    std::vector<uint64_t> block(1 << 17);
    uint64_t state = 0x9E3779B97F4A7C15ULL;
    for (int64_t written = 0; written < kSize;) {
        for (auto& v : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            v = state;
        }
        size_t bytes = static_cast<size_t>(std::min<int64_t>(kSize - written, static_cast<int64_t>(block.size() * 8)));
        std::fwrite(block.data(), 1, bytes, out);
        written += static_cast<int64_t>(bytes);
    }
    std::fclose(out);
    return file;
}

struct Fixture {
    LocalHub hub;
    fs::path destination = scratch() / "models" / kPath;
    // Weights live in LFS storage on the hub: the listing names their SHA-256, which every download
    // checks while the file streams in.
    std::optional<std::string> lfsOid;
    Fixture() {
        hub.addFileFromDisk(kRepo, kPath, sourceFile());
        hub.storeInLfs(kRepo, kPath);
        DuzudAdeve::ModelRegistry::setBaseURL(hub.baseURL());
        auto listed = DuzudAdeve::HFTreeLister::listTree(
            kRepo, "main", "Encoder.mlmodelc/weights", [](const std::string&, bool) { return true; },
            DuzudAdeve::HFTreeLister::fetch(DuzudAdeve::HFClient::session()));
        if (listed.size() != 1 || !listed[0].lfsOid) std::abort();
        lfsOid = listed[0].lfsOid;
    }
    std::string url() const { return DuzudAdeve::ModelRegistry::resolveModel(kRepo, kPath, "main"); }
    void clear() {
        fs::remove_all(scratch() / "models");
        fs::remove(scratch() / "curl.bin");
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

double seconds(const std::function<void()>& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void ensure() {
    auto result = DuzudAdeve::FileDownloader::ensure(DuzudAdeve::RemoteFile{kPath, kSize, fixture().lfsOid}, kRepo,
                                                     fixture().destination, "main", false,
                                                     DuzudAdeve::DownloadConfig::standard(), std::nullopt, {});
    if (result != DuzudAdeve::FileDownloader::Outcome::downloaded) std::abort();
}

void curlDownload() {
    miravo::bench::curlDownload(fixture().url(), scratch() / "curl.bin", false);
}

void curlDurableDownload() {
    miravo::bench::curlDownload(fixture().url(), scratch() / "curl.bin", true);
}

int64_t resumedServed = 0;

// Each repetition is one timed download into an empty folder.
void timed(benchmark::State& state, void (*download)()) {
    for (auto _ : state) {
        fixture().clear();
        state.SetIterationTime(seconds(download));
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}

void BM_HubDownload(benchmark::State& state) {
    timed(state, ensure);
}
void BM_CurlReference(benchmark::State& state) {
    timed(state, curlDownload);
}
void BM_CurlDurableReference(benchmark::State& state) {
    timed(state, curlDurableDownload);
}

void BM_ResumedAfterCutAtHalf(benchmark::State& state) {
    for (auto _ : state) {
        fixture().clear();
        fixture().hub.inject(kPath, LocalHub::Fault::cutHalfway);
        int64_t before = fixture().hub.bytesServed();
        // The retry waits one second before it resumes; that wait is part of what a user sees.
        state.SetIterationTime(seconds(ensure));
        resumedServed = fixture().hub.bytesServed() - before;
    }
}

}  // namespace

// Wall time is what counts here (curl is another process): the fastest of five runs of each, the
// runs of both interleaved (see benchmarks.txt) so that a busy spell on the machine falls on either.
BENCHMARK(BM_CurlReference)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_CurlDurableReference)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_HubDownload)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_ResumedAfterCutAtHalf)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    const auto timings = miravo::bench::runAllTimings(argc, argv).real;
    fixture().clear();
    auto at = [&](const char* name) {
        auto it = timings.find(name);
        return it == timings.end() ? 0.0 : it->second;
    };
    const double ours = at("BM_HubDownload"), curl = at("BM_CurlReference"), resumed = at("BM_ResumedAfterCutAtHalf");
    const double durable = at("BM_CurlDurableReference");
    std::printf("500 MB: downloader %.2f s (%.0f MB/s), curl -o %.2f s (%.0f MB/s)\n", ours, kSize / ours / 1e6, curl,
                kSize / curl / 1e6);
    if (resumed > 0)
        std::printf("resumed after a cut at 50 %%: %.2f s in all, %.1f %% of the file sent again after the cut\n",
                    resumed, 100.0 * static_cast<double>(resumedServed - kSize) / static_cast<double>(kSize));
    std::printf(
        "hub-download: %.2f ratio to curl (goal <= 1.1; %.2f to curl followed by fdatasync, which our "
        "download does before the file counts as present)\n",
        ours / curl, ours / durable);
    return 0;
}
