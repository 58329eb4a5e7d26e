#include "platform/desktop/DesktopServices.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string_view>
#include <thread>

#include "platform/foundation/URL.h"

extern char** environ;

namespace platform {

namespace {

// Splits what one opener prints into lines for `said`, keeping to the bounds of DesktopServices.
class LineSplitter {
public:
    LineSplitter(std::string program, DesktopServices::Said said)
        : program_(std::move(program)), said_(std::move(said)) {}
    void take(std::string_view bytes) {
        for (const char c : bytes) {
            if (c == '\n') {
                flush();
            } else if (c != '\r' && partial_.size() < DesktopServices::lineLength) {
                partial_ += c;
            }
        }
    }
    void flush() {
        if (partial_.empty()) return;
        if (lines_ < DesktopServices::linesSaid) said_(program_, partial_);
        else if (lines_ == DesktopServices::linesSaid) said_(program_, "(more lines left out)");
        ++lines_;
        partial_.clear();
    }

private:
    std::string program_;
    DesktopServices::Said said_;
    std::string partial_;
    int lines_ = 0;
};

// Reaps the opener and reads what it prints, until both are done. The outcome is told once the opener has
// ended and what it printed by then has been read, so its lines come first; a program it left running (a
// browser it started) may still print after that, and is read until it closes its end, never cut off.
void follow(pid_t pid, int reading, LineSplitter lines, const std::function<void(int status)>& done) {
    using Clock = std::chrono::steady_clock;
    std::optional<int> status;
    Clock::time_point ended;
    bool told = false;
    const auto tell = [&] {
        if (!told && done) done(*status);
        told = true;
    };
    while (reading >= 0 || !told) {
        if (!status) {
            int s = 0;
            const pid_t reaped = ::waitpid(pid, &s, reading >= 0 ? WNOHANG : 0);
            if (reaped == pid || (reaped < 0 && errno != EINTR)) {
                status = reaped == pid ? s : 0;
                ended = Clock::now();
            }
        }
        if (reading < 0) {
            if (status) tell();
            continue;
        }
        // What it printed before it ended is read within a moment of its end, however much follows.
        if (status && Clock::now() - ended > std::chrono::milliseconds(200)) tell();
        pollfd ready{reading, POLLIN, 0};
        // While it runs, a look every 100 ms at whether it ended; after that, a moment for what is on its way.
        const int timeout = !status ? 100 : told ? -1 : 50;
        const int polled = ::poll(&ready, 1, timeout);
        if (polled < 0 && errno == EINTR) continue;
        if (polled == 0) {
            if (status) tell();
            continue;
        }
        char buffer[4096];
        const ssize_t got = ::read(reading, buffer, sizeof buffer);
        if (got > 0) {
            lines.take(std::string_view(buffer, static_cast<std::size_t>(got)));
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
            lines.flush();
            ::close(reading);
            reading = -1;
        }
    }
}

// Starts the program with nothing to read, its output and errors to `said` (or nowhere), and follows it on a
// thread of its own; its exit status goes to `done`, when given.
bool start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
           std::function<void(int status)> done = {}, DesktopServices::Said said = {}) {
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int ends[2] = {-1, -1};
    if (said && ::pipe2(ends, O_CLOEXEC) != 0) said = {};
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (said) {
        posix_spawn_file_actions_adddup2(&files, ends[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&files, ends[1], STDERR_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
    }
    // The application ignores SIGPIPE, and an ignored signal would stay ignored in the opener.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &files, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    if (ends[1] >= 0) ::close(ends[1]);
    if (spawned != 0) {
        if (ends[0] >= 0) ::close(ends[0]);
        return false;
    }
    LineSplitter lines(program.filename().string(), said ? std::move(said) : DesktopServices::Said([](auto&, auto&) {}));
    std::thread(follow, pid, ends[0], std::move(lines), std::move(done)).detach();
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

bool DesktopServices::open(const std::string& link, Outcome outcome, Said said) {
    const auto opener = findProgram("xdg-open");
    std::function<void(int)> done;
    if (outcome) done = [outcome](int status) { outcome(WIFEXITED(status) && WEXITSTATUS(status) == 0); };
    if (opener && start(*opener, {link}, std::move(done), std::move(said))) return true;
    if (outcome) outcome(false);
    return false;
}

bool DesktopServices::openFolder(const std::filesystem::path& folder, Outcome outcome, Said said) {
    return open(fileLink(folder), std::move(outcome), std::move(said));
}

void DesktopServices::reveal(const std::filesystem::path& file, Outcome outcome, Said said) {
    std::error_code error;
    const auto folder = file.parent_path();
    if (!std::filesystem::exists(file, error)) {
        openFolder(folder, std::move(outcome), std::move(said));
        return;
    }
    const auto gdbus = findProgram("gdbus");
    // Without a file manager that answers on the session bus, its folder opens instead.
    const auto fallback = [folder, outcome, said](int status) {
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) openFolder(folder, outcome, said);
        else if (outcome) outcome(true);
    };
    const std::string items = "['" + fileLink(file) + "']";
    if (!gdbus ||
        !start(*gdbus,
               {"call", "--session", "--timeout", "3", "--dest", "org.freedesktop.FileManager1", "--object-path",
                "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems", items, ""},
               fallback, said))
        openFolder(folder, std::move(outcome), std::move(said));
}

}  // namespace platform
