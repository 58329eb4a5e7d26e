#pragma once
// One start of a Qt program to its end, timed: on the offscreen platform, in a scratch home of its
// own, with MIRAVO_QUIT_WHEN_READY set so Miravo ends once its launch has run, the window it opened is shown
// and its loop is idle.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace miravo::bench {

// The wall seconds the program took to its end; negative when it did not end with status 0.
inline double timeOneStart(const std::string& program, const std::filesystem::path& home,
                           const std::vector<std::string>& arguments = {}) {
    namespace fs = std::filesystem;
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (text.starts_with("XDG_") || text.starts_with("DISPLAY=") || text.starts_with("WAYLAND_DISPLAY=") ||
            text.starts_with("QT_QPA_PLATFORM="))
            continue;
        environment.push_back(text);
    }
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
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

// Each iteration of the benchmark is one start; a start that fails ends the benchmark with an error.
inline void timeStarts(benchmark::State& state, const std::string& program, const std::filesystem::path& home,
                       const std::vector<std::string>& arguments = {}) {
    for (auto _ : state) {
        const double seconds = timeOneStart(program, home, arguments);
        if (seconds < 0) {
            state.SkipWithError("the program did not end with status 0");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

}  // namespace miravo::bench
