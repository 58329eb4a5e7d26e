// launch-ready: time from starting Miravo to its tray item registered, its launch run and its event
// loop idle (the binary ends there when MIRAVO_QUIT_WHEN_READY is set), against the smallest Qt Quick
// program that shows one window and ends when idle. Both run on the offscreen platform in a scratch
// home, interleaved; the fastest of the repetitions counts for each.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchReport.h"
#include "platform/foundation/testing/TestPaths.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

fs::path scratch() {
    return fs::path(MIRAVO_BINARY_DIR) / "bench-scratch" / ("launch-ready-" + std::to_string(::getpid()));
}

// Runs the program once to its end and returns the wall seconds it took; negative on failure.
double runOnce(const char* program) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (text.starts_with("XDG_") || text.starts_with("DISPLAY=") || text.starts_with("WAYLAND_DISPLAY=") ||
            text.starts_with("QT_QPA_PLATFORM="))
            continue;
        environment.push_back(text);
    }
    const fs::path home = scratch();
    for (const char* name : {"config", "data", "state", "cache", "run"}) fs::create_directories(home / name);
    fs::permissions(home / "run", fs::perms::owner_all, fs::perm_options::replace);
    environment.insert(
        environment.end(),
        {"QT_QPA_PLATFORM=offscreen", "MIRAVO_QUIT_WHEN_READY=1", "XDG_CONFIG_HOME=" + (home / "config").string(),
         "XDG_DATA_HOME=" + (home / "data").string(), "XDG_STATE_HOME=" + (home / "state").string(),
         "XDG_CACHE_HOME=" + (home / "cache").string(), "XDG_RUNTIME_DIR=" + (home / "run").string()});
    std::vector<char*> envp;
    for (auto& text : environment) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

void launch(benchmark::State& state, const char* program) {
    for (auto _ : state) {
        const double seconds = runOnce(program);
        if (seconds < 0) {
            state.SkipWithError("the program did not end with status 0");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_Miravo(benchmark::State& state) {
    launch(state, MIRAVO_APP_BINARY);
}
void BM_QtQuickWindow(benchmark::State& state) {
    launch(state, MIRAVO_REFERENCE_BINARY);
}
BENCHMARK(BM_Miravo)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(4);
BENCHMARK(BM_QtQuickWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(4);

}  // namespace

int main(int argc, char** argv) {
    const auto timings = miravo::bench::runAllTimings(argc, argv);
    fs::remove_all(scratch());
    if (!timings.real.contains("BM_Miravo") || !timings.real.contains("BM_QtQuickWindow")) return 1;
    const double miravo = timings.real.at("BM_Miravo");
    const double reference = timings.real.at("BM_QtQuickWindow");
    std::printf("Miravo ready: %.1f ms; one Qt Quick window: %.1f ms\n", miravo * 1e3, reference * 1e3);
    std::printf("launch-ready: %.2f ratio to a minimal Qt Quick window (goal <= 1.5)\n", miravo / reference);
    return 0;
}
