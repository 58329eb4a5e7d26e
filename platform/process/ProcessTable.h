#pragma once
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// One running process as an application: what the desktop knows it by.
struct RunningApplication {
    int32_t pid = 0;
    // The Flatpak application id when the process runs in a Flatpak sandbox, otherwise the file name
    // of its executable (the same name PipeWire reports as `application.process.binary`).
    std::string bundleIdentifier;
    // The kernel's short command name.
    std::string name;
    // The Flatpak application id; empty for a plain executable.
    std::string applicationId;
    bool operator==(const RunningApplication&) const = default;
};

// The kernel's process table, read from procfs on every call; nothing is cached.
// `procRoot` exists so tests can hand in a fabricated table; production passes nothing.
class ProcessTable {
public:
    ProcessTable() = delete;

    // Process id → parent process id, one entry per process that could be read. Processes that exit
    // while the table is read are left out; an unreadable table gives the empty map.
    static std::map<int32_t, int32_t> parentMap(const std::filesystem::path& procRoot = "/proc");

    // None when the process does not exist (any more) or cannot be read.
    static std::optional<RunningApplication> runningApplication(int32_t pid,
                                                                const std::filesystem::path& procRoot = "/proc");

    // Every process with an executable we may read, in ascending pid order.
    static std::vector<RunningApplication> runningApplications(const std::filesystem::path& procRoot = "/proc");

    // False when the process is gone or a zombie (it exited and waits for its parent to reap it).
    static bool isAlive(int32_t pid, const std::filesystem::path& procRoot = "/proc");
    // When the process started, in clock ticks since boot: with the pid, what tells it from a later process
    // that was given the same pid. None when it is gone or cannot be read.
    static std::optional<std::uint64_t> startTime(int32_t pid, const std::filesystem::path& procRoot = "/proc");

    // Parses one /proc/<pid>/stat line into (pid, ppid); the command name may hold spaces and ')'.
    static std::optional<std::pair<int32_t, int32_t>> parseStat(const std::string& line);
    // The Flatpak id from /proc/<pid>/cgroup text ("…/app-flatpak-<id>-<n>.scope"), if any.
    static std::optional<std::string> flatpakID(const std::string& cgroup);
};

}  // namespace platform
