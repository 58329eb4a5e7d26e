#include "platform/desktop/DesktopServices.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <thread>

#include "platform/foundation/URL.h"

extern char** environ;

namespace platform {

namespace {

// Starts the program and reaps it on a thread of its own; its exit status goes to `done`, when given.
bool start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
           std::function<void(int status)> done = {}) {
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // The application ignores SIGPIPE, and an ignored signal would stay ignored in the opener.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) return false;
    std::thread([pid, done = std::move(done)] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (done) done(status);
    }).detach();
    return true;
}

}  // namespace

std::optional<std::filesystem::path> DesktopServices::findProgram(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!folders.empty()) {
        const auto colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
        if (folder.empty()) continue;
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

std::string DesktopServices::fileLink(const std::filesystem::path& path) {
    return "file://" + percentEncodedPath(path.native());
}

bool DesktopServices::open(const std::string& link, Outcome outcome) {
    const auto opener = findProgram("xdg-open");
    std::function<void(int)> done;
    if (outcome) done = [outcome](int status) { outcome(WIFEXITED(status) && WEXITSTATUS(status) == 0); };
    if (opener && start(*opener, {link}, std::move(done))) return true;
    if (outcome) outcome(false);
    return false;
}

bool DesktopServices::openFolder(const std::filesystem::path& folder, Outcome outcome) {
    return open(fileLink(folder), std::move(outcome));
}

void DesktopServices::reveal(const std::filesystem::path& file, Outcome outcome) {
    std::error_code error;
    const auto folder = file.parent_path();
    if (!std::filesystem::exists(file, error)) {
        openFolder(folder, std::move(outcome));
        return;
    }
    const auto gdbus = findProgram("gdbus");
    // Without a file manager that answers on the session bus, its folder opens instead.
    const auto fallback = [folder, outcome](int status) {
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) openFolder(folder, outcome);
        else if (outcome) outcome(true);
    };
    const std::string items = "['" + fileLink(file) + "']";
    if (!gdbus ||
        !start(*gdbus,
               {"call", "--session", "--timeout", "3", "--dest", "org.freedesktop.FileManager1", "--object-path",
                "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems", items, ""},
               fallback))
        openFolder(folder, std::move(outcome));
}

}  // namespace platform
