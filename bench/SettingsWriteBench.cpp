// One settings assignment into a 0.8 MB document (5,000 filing records stored as JSON bytes), timed
// on the calling thread, against writing the same document's bytes once with write + rename.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/foundation/JsonLibrary.h"

#include "BenchReport.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/testing/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The folder object is a function-local static, made on the first call and shared by both
// benchmarks, so their documents and reference files sit in one directory.
const fs::path& scratch() {
    static const platform::testing::ScratchFolder folder("settings-write");
    return folder.path();
}

// The stored form of 5,000 filed meetings: meeting id -> customer, note path and digest.
const std::string& filingsJSON() {
    // Built once on the first call and returned by reference afterwards, so the cost of making the
    // JSON stays out of the timed spans.
    static const std::string text = [] {
        nlohmann::json filings = nlohmann::json::object();
        for (int i = 0; i < 5000; ++i) {
            char id[40];
            // The prefix has 24 characters and the counter is padded to 12 digits, so an id takes
            // 36 characters plus the terminator and fits the 40-byte buffer.
            std::snprintf(id, sizeof id, "6F9619FF-8B86-D011-B42D-%012d", i);
            filings[id] = {{"customer", "Customer " + std::to_string(i % 97)},
                           {"path", "/home/user/Vault/Meetings/2026/" + std::to_string(i) + " Weekly sync.md"},
                           {"digest", std::string(24, 'a' + i % 26)}};
        }
        return filings.dump();
    }();
    return text;
}

void BM_Assignment(benchmark::State& state) {
    platform::UserDefaults store("bench.settings", scratch());
    store.setData("obsidianFilings", filingsJSON());
    store.set("hotkeyTrigger", "rightOption");
    store.synchronize();
    for (auto _ : state) {
        // Made before the clock starts, so the timed span holds the move into set() and the work
        // set() does on this thread, not the building of the value.
        auto value = platform::DefaultsValue::bytes(filingsJSON());
        auto start = Clock::now();
        store.set("obsidianFilings", std::move(value));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    store.synchronize();
}

void BM_WriteAndRename(benchmark::State& state) {
    // The same document the assignments write: made here, since this reference runs first.
    platform::UserDefaults store("bench.settings", scratch());
    store.setData("obsidianFilings", filingsJSON());
    store.set("hotkeyTrigger", "rightOption");
    store.synchronize();
    std::string bytes;
    {
        // A file that cannot be opened leaves bytes empty, which shows as a document_bytes counter
        // of 0.
        FILE* f = std::fopen(store.documentPath().c_str(), "rb");
        char buffer[65536];
        for (std::size_t n; f && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
        if (f) std::fclose(f);
    }
    state.counters["document_bytes"] = static_cast<double>(bytes.size());
    const fs::path target = scratch() / "reference.json";
    // The temporary file sits beside its target because rename() replaces a file in one step only
    // within a single filesystem.
    const fs::path temp = scratch() / ".reference.json.tmp";
    for (auto _ : state) {
        auto start = Clock::now();
        // The rename at the end of each pass takes the temporary name away, so this creates a new
        // file each time. Nothing forces the data to disk: the time covers open, write, close and
        // rename.
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // A short write counts as a failure too. Aborting keeps a ratio from being printed against
        // a partly written document.
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
        ::close(fd);
        if (::rename(temp.c_str(), target.c_str()) != 0) std::abort();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

BENCHMARK(BM_WriteAndRename)
    ->UseManualTime()
    ->MinTime(0.2)
    ->Repetitions(5)
    ->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_Assignment)
    ->UseManualTime()
    ->MinTime(0.2)
    ->Repetitions(5)
    ->ComputeStatistics("min", miravo::bench::fastest);

}  // namespace

int main(int argc, char** argv) {
    const auto timings = miravo::bench::runAllTimings(argc, argv);
    const double reference = timings.real.at("BM_WriteAndRename");
    const double assignment = timings.real.at("BM_Assignment");
    std::printf("one assignment: %.1f us on the calling thread; write + rename of the document: %.1f us\n",
                assignment * 1e6, reference * 1e6);
    // Three significant digits in plain decimals: the ratio lies far below 0.01, where a fixed three
    // decimals showed a single digit.
    const double ratio = assignment / reference;
    // The decimals follow from the magnitude: for 0.00234, log10 is about -2.63, its floor is -3,
    // and 2 + 3 gives five decimals. A ratio of 2.5 would give two and is raised to three; tiny
    // ratios stop at nine. Zero is handled apart because its logarithm is not finite.
    const int decimals = ratio > 0 ? std::clamp(2 - static_cast<int>(std::floor(std::log10(ratio))), 3, 9) : 3;
    std::printf("settings-write: %.*f ratio to write+rename of the 0.8 MB document (goal <= 0.1)\n", decimals, ratio);
    return 0;
}
