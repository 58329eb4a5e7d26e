#pragma once
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "LorvanApp/tests/SpawnArguments.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/testing/ScratchFolder.h"


// The application binary run as a user runs a command-line job: in a home of its own (empty until a
// test writes settings there), standard output and error kept apart, or standard output on a
// pseudo-terminal as a user's shell gives it.
namespace cli_run {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;  // the exit status, or -1 when the process did not exit by itself
    std::string out, err;
};

// Runs `Miravo` with the arguments in the home whose folders are config, data, state and cache under
// `home`; `set` adds or replaces variables, `unset` removes them. With `terminal`, standard output is a
// pseudo-terminal and `out` is what it showed.
inline Outcome runMiravo(const fs::path& home, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& set = {},
                         const std::vector<std::string>& unset = {}, bool terminal = false) {
    std::map<std::string, std::string> variables{{"XDG_CONFIG_HOME", (home / "config").string()},
                                                 {"XDG_DATA_HOME", (home / "data").string()},
                                                 {"XDG_STATE_HOME", (home / "state").string()},
                                                 {"XDG_CACHE_HOME", (home / "cache").string()}};
    for (const auto& [name, value] : set) variables[name] = value;
    std::vector<std::string> words{MIRAVO_APP_BINARY};
    words.insert(words.end(), arguments.begin(), arguments.end());
    SpawnArguments spawn(std::move(words), variables, unset);

    const fs::path outFile = home / "stdout.txt", errFile = home / "stderr.txt";
    int master = -1, slave = -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (terminal) {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ::grantpt(master);
        ::unlockpt(master);
        // Held open here too, so the terminal does not hang up before the program has opened it.
        slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        posix_spawn_file_actions_addopen(&actions, 1, ::ptsname(master), O_WRONLY | O_NOCTTY, 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    Outcome outcome;
    const int spawned = posix_spawn(&pid, spawn.argv[0], &actions, nullptr, spawn.argv.data(), spawn.envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        outcome.err = "could not start the application";
        return outcome;
    }
    if (terminal) {
        // Read while it writes: a full terminal would block the program.
        char buffer[4096];
        while (true) {
            pollfd ready{master, POLLIN, 0};
            if (::poll(&ready, 1, 100) > 0) {
                const auto count = ::read(master, buffer, sizeof buffer);
                if (count <= 0) break;
                outcome.out.append(buffer, static_cast<std::size_t>(count));
                continue;
            }
            siginfo_t info{};
            if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0)
                break;
        }
        ::close(slave);
        ::close(master);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    auto slurp = [](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    if (!terminal) outcome.out = slurp(outFile);
    outcome.err = slurp(errFile);
    fs::remove(outFile);
    fs::remove(errFile);
    return outcome;
}

// What `--speaker-hints` prints after the voices when it compared the two voices of a call: their
// closeness, and whether a merge is offered (the figures depend on the model, the form does not).
inline const std::regex& speakerHintsComparison() {
    static const std::regex form(
        "  Speaker 1 ~ Speaker 2: -?\\d\\.\\d\\d\n"
        "Speaker 1 is closest to Speaker 2: -?\\d\\.\\d\\d \\((merge offered|kept apart)\\)\n");
    return form;
}

class CommandLineHome {
public:
    CommandLineHome() {
        for (const char* name : {"config", "data", "state", "cache", "run"}) fs::create_directories(home.path() / name);
        fs::permissions(home.path() / "run", fs::perms::owner_all, fs::perm_options::replace);
    }

    // Settings the binary reads, written as the application writes them, in place of earlier ones.
    void writeSettings(const std::map<std::string, std::string>& texts) const {
        fs::remove_all(home.path() / "config" / "Miravo");
        platform::UserDefaults defaults(platform::UserDefaults::standardDomain, home.path() / "config" / "Miravo");
        for (const auto& [key, value] : texts) defaults.set(key, value);
        defaults.synchronize();
    }

    // Every file and folder the run left under the home's folders.
    std::vector<std::string> contents() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(home.path()))
            if (entry.path().filename() != "run" && !entry.is_directory()) found.push_back(fs::relative(entry.path(), home.path()));
        std::sort(found.begin(), found.end());
        return found;
    }

    // Runs `Miravo` in this home (see runMiravo).
    Outcome run(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& set = {},
                const std::vector<std::string>& unset = {}, bool terminal = false) const {
        return runMiravo(home.path(), arguments, set, unset, terminal);
    }

    platform::testing::ScratchFolder home{"cli-home"};
};

}  // namespace cli_run
