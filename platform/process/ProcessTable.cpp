/*
 * Reads process facts from a procfs tree and turns them into parent links, liveness, start times
 * and application identities. The listing functions walk the numeric folders in pid order and look
 * at one process at a time. A process can vanish between any two reads, so a failed read gives an
 * empty result or skips that process instead of throwing. No state is kept between calls.
 */
#include "platform/process/ProcessTable.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/foundation/Trimming.h"

namespace platform {

namespace {

// The whole text must be a positive number that fits: "42" passes, while "self", "12a", "0" and an
// overflowing number give none. This is also what separates process folders from the other entries
// of procfs.
std::optional<int32_t> parsePid(std::string_view text) {
    int32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 1) return std::nullopt;
    return value;
}

// Reads to the end of the stream instead of asking for the size first, because procfs files report
// a size of 0. An empty file gives an empty string, not none.
std::optional<std::string> readSmallFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return out.str();
}

std::vector<int32_t> listPids(const std::filesystem::path& procRoot) {
    std::vector<int32_t> pids;
    std::error_code ec;
    // An error on opening or advancing ends the walk, keeping the pids found so far.
    for (std::filesystem::directory_iterator it(procRoot, ec), end; !ec && it != end; it.increment(ec)) {
        if (auto pid = parsePid(it->path().filename().string())) pids.push_back(*pid);
    }
    // Directory order is unspecified; sorting gives callers the ascending order they are promised.
    std::sort(pids.begin(), pids.end());
    return pids;
}

}  // namespace

std::optional<std::pair<int32_t, int32_t>> ProcessTable::parseStat(const std::string& line) {
    // "pid (comm) state ppid …": comm is free text, so the fields resume after the last ')'.
    auto open = line.find(" (");
    auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    auto pid = parsePid(std::string_view(line).substr(0, open));
    if (!pid) return std::nullopt;
    // For "42 (a) b) S 7" the last ')' is the one before " S", so the rest reads as state S and
    // parent 7.
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    int64_t ppid = -1;
    // Parent 0 is accepted: the kernel reports it for processes without a parent, such as init.
    if (!(rest >> state >> ppid) || ppid < 0 || ppid > INT32_MAX) return std::nullopt;
    return std::make_pair(*pid, static_cast<int32_t>(ppid));
}

std::optional<std::string> ProcessTable::flatpakID(const std::string& cgroup) {
    static constexpr std::string_view marker = "app-flatpak-";
    auto at = cgroup.find(marker);
    if (at == std::string::npos) return std::nullopt;
    // In "app-flatpak-org.example.My-App-123.scope" the id starts after the marker and ends at the
    // last dash before ".scope", giving "org.example.My-App".
    auto start = at + marker.size();
    auto scope = cgroup.find(".scope", start);
    if (scope == std::string::npos) return std::nullopt;
    // The scope ends in "-<instance number>"; the id itself may contain '-'.
    auto dash = cgroup.rfind('-', scope);
    // Without an instance number the search finds the marker's own dash, which lies before
    // `start`, and the text is refused.
    if (dash == std::string::npos || dash <= start) return std::nullopt;
    return cgroup.substr(start, dash - start);
}

std::map<int32_t, int32_t> ProcessTable::parentMap(const std::filesystem::path& procRoot) {
    std::map<int32_t, int32_t> map;
    for (int32_t pid : listPids(procRoot)) {
        auto stat = readSmallFile(procRoot / std::to_string(pid) / "stat");
        if (!stat) continue;  // exited meanwhile
        if (auto entry = parseStat(*stat)) map[entry->first] = entry->second;
    }
    return map;
}

bool ProcessTable::isAlive(int32_t pid, const std::filesystem::path& procRoot) {
    if (pid < 1) return false;
    auto stat = readSmallFile(procRoot / std::to_string(pid) / "stat");
    if (!stat) return false;
    // The state follows the command name, which ends at the last ')'.
    auto close = stat->rfind(')');
    // The state letter sits two past the ')', after one space; a line that ends sooner counts as
    // not alive.
    if (close == std::string::npos || close + 2 >= stat->size()) return false;
    const char state = (*stat)[close + 2];
    // Z is a zombie; X and x mark a dead process.
    return state != 'Z' && state != 'X' && state != 'x';
}

std::optional<std::uint64_t> ProcessTable::startTime(int32_t pid, const std::filesystem::path& procRoot) {
    if (pid < 1) return std::nullopt;
    auto stat = readSmallFile(procRoot / std::to_string(pid) / "stat");
    if (!stat) return std::nullopt;
    auto close = stat->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    // The start time is the stat line's 22nd field, the 20th after the command name.
    std::istringstream rest(stat->substr(close + 1));
    std::string field;
    // The first field here is the state, the line's 3rd, so skipping 19 passes fields 3 to 21. A
    // short line fails the stream, and the read below then gives none.
    for (int i = 0; i < 19 && rest >> field; ++i) {
    }
    std::uint64_t ticks = 0;
    if (!(rest >> ticks)) return std::nullopt;
    return ticks;
}

std::optional<RunningApplication> ProcessTable::runningApplication(int32_t pid, const std::filesystem::path& procRoot) {
    if (pid < 1) return std::nullopt;
    auto dir = procRoot / std::to_string(pid);
    auto comm = readSmallFile(dir / "comm");
    if (!comm) return std::nullopt;
    RunningApplication app;
    app.pid = pid;
    // The kernel ends comm with a newline, which is not part of the name.
    app.name = std::string(platform::text::trimmingEnd(*comm, "\r\n"));
    if (auto cgroup = readSmallFile(dir / "cgroup"); cgroup) {
        // A sandboxed process takes the Flatpak id for both fields and its exe link is not read,
        // so an unreadable link does not hide it.
        if (auto id = flatpakID(*cgroup)) app.bundleIdentifier = app.applicationId = *id;
    }
    if (app.bundleIdentifier.empty()) {
        std::error_code ec;
        auto exe = std::filesystem::read_symlink(dir / "exe", ec);
        if (ec) return std::nullopt;  // kernel threads and other users' processes
        // A replaced executable reads as "/path/name (deleted)".
        auto file = exe.filename().string();
        // The suffix is 10 characters long and is cut only at the very end: in "tool (deleted)" it
        // starts at 4, and 4 + 10 is the full length of 14.
        if (auto suffix = file.rfind(" (deleted)"); suffix != std::string::npos && suffix + 10 == file.size())
            file.erase(suffix);
        app.bundleIdentifier = file;
    }
    if (app.bundleIdentifier.empty()) return std::nullopt;
    return app;
}

std::vector<RunningApplication> ProcessTable::runningApplications(const std::filesystem::path& procRoot) {
    std::vector<RunningApplication> apps;
    for (int32_t pid : listPids(procRoot)) {
        if (auto app = runningApplication(pid, procRoot)) apps.push_back(std::move(*app));
    }
    return apps;
}

}  // namespace platform
