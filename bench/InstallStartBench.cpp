// install-start: time from starting Miravo to its launch run, its main window shown and its event
// loop idle, from a tree that `cmake --install` wrote into a scratch prefix against the same build's
// binary in the build folder. Both run on the offscreen platform in a scratch home, interleaved; the
// fastest repetition counts.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/BenchReport.h"
#include "bench/LaunchTiming.h"
#include "platform/foundation/testing/TestPaths.h"

namespace {

namespace fs = std::filesystem;

fs::path scratch() {
    return fs::path(MIRAVO_BINARY_DIR) / "bench-scratch" / ("install-start-" + std::to_string(::getpid()));
}

fs::path installedBinary() {
    return scratch() / "prefix" / "bin" / "Miravo";
}

bool installTree() {
    const std::string build = MIRAVO_BINARY_DIR;
    const std::string prefix = (scratch() / "prefix").string();
    const char* argv[] = {"cmake", "--install", build.c_str(), "--prefix", prefix.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned =
        posix_spawnp(&pid, "cmake", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return spawned == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_Installed(benchmark::State& state) {
    miravo::bench::timeStarts(state, installedBinary().string(), scratch() / "home");
}
void BM_BuildFolder(benchmark::State& state) {
    miravo::bench::timeStarts(state, MIRAVO_APP_BINARY, scratch() / "home");
}
BENCHMARK(BM_Installed)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(4);
BENCHMARK(BM_BuildFolder)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(4);

}  // namespace

int main(int argc, char** argv) {
    if (!installTree()) {
        std::fprintf(stderr, "cmake --install into %s failed\n", (scratch() / "prefix").c_str());
        return 1;
    }
    const auto timings = miravo::bench::runAllTimings(argc, argv);
    fs::remove_all(scratch());
    if (!timings.real.contains("BM_Installed") || !timings.real.contains("BM_BuildFolder")) return 1;
    const double installed = timings.real.at("BM_Installed");
    const double build = timings.real.at("BM_BuildFolder");
    std::printf("installed tree: %.1f ms; build folder: %.1f ms\n", installed * 1e3, build * 1e3);
    std::printf("install-start: %.2f ratio of the installed tree's start to the build folder's (goal <= 1.05)\n",
                installed / build);
    return 0;
}
