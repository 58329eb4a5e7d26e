// cli-hosted-start: from starting Miravo to the first line of `--test-formats none` (a hosted job
// that needs no network and no model, run on the event loop without a display), against the first
// line of `--help` (the immediate path, which builds nothing), interleaved, medians of 20 runs each.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/foundation/testing/TestPaths.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Seconds to the first line feed on standard output; negative when the run produced none.
double timeToFirstLine(const std::string& program, const std::string& switchText, const std::string& operand,
                       const fs::path& home) {
    // The child inherits this process's environment without its display variables and XDG folders.
    // Dropping the old XDG entries first means those added below do not end up as duplicates.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (text.starts_with("XDG_") || text.starts_with("DISPLAY=") || text.starts_with("WAYLAND_DISPLAY=")) continue;
        environment.push_back(text);
    }
    // Each name already ends in "=", so appending the path gives a complete entry such as
    // XDG_DATA_HOME=<home>/data.
    for (const auto& [variable, folder] : {std::pair{"XDG_CONFIG_HOME=", "config"}, {"XDG_DATA_HOME=", "data"},
                                           {"XDG_STATE_HOME=", "state"}, {"XDG_CACHE_HOME=", "cache"}})
        environment.push_back(variable + (home / folder).string());
    // envp points into the strings of environment, which must therefore stay unchanged until the
    // spawn. The same holds for argv and words.
    std::vector<char*> envp;
    for (auto& text : environment) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<std::string> words{program, switchText};
    // An empty operand is left out, so --help runs with a single argument and not with an extra
    // empty one.
    if (!operand.empty()) words.push_back(operand);
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    int pipeEnds[2];
    // Close-on-exec keeps both original pipe ends out of the child. The copy that dup2 makes on
    // descriptor 1 does not carry the flag, so standard output stays open.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The clock starts before the spawn, so creating the process and loading the program count
    // towards the result.
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    double seconds = -1;
    if (spawned == 0) {
        char buffer[4096];
        ssize_t count = 0;
        // Reads on to end of file even after the line is timed, so the child can write the rest of
        // its output. End of file can arrive only because the parent has closed its own write end
        // above.
        while ((count = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
            // Only the first chunk holding a line feed sets the time: if "ab" arrives and then
            // "c\n", the second read is the one timed.
            if (seconds < 0 && std::find(buffer, buffer + count, '\n') != buffer + count)
                seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        // Waiting for the child here means that one run has ended before the next is started.
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    ::close(pipeEnds[0]);
    return seconds;
}

// Takes a copy, so sorting leaves the caller's order alone. The list must not be empty. With 20
// values the result is the mean of those at indices 9 and 10.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const auto n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main() {
    // The process id in the folder name keeps two benches running at once from sharing or deleting
    // each other's folders.
    const fs::path home = fs::path(MIRAVO_BINARY_DIR) / "bench-scratch" / ("cli-hosted-start-" + std::to_string(::getpid()));
    for (const char* name : {"config", "data", "state", "cache"}) fs::create_directories(home / name);
    std::vector<double> hosted, immediate;
    for (int run = 0; run < 20; ++run) {
        const double job = timeToFirstLine(MIRAVO_APP_BINARY, "--test-formats", "none", home);
        const double help = timeToFirstLine(MIRAVO_APP_BINARY, "--help", "", home);
        // A negative time means that the pipe, the spawn or the output failed. One such run ends
        // the bench, as a median over the remaining runs would hide it.
        if (job < 0 || help < 0) {
            std::fprintf(stderr, "a run printed no line\n");
            fs::remove_all(home);
            return 1;
        }
        hosted.push_back(job);
        immediate.push_back(help);
    }
    fs::remove_all(home);
    const double job = median(hosted), help = median(immediate);
    std::printf("--test-formats none, first line: %.1f ms; --help, first line: %.1f ms (medians of 20)\n", job * 1e3,
                help * 1e3);
    std::printf("cli-hosted-start: %.2f ratio to --help (goal <= 1.5)\n", job / help);
    return 0;
}
