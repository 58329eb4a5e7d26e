/*
 * Works out how many threads this process should run. The affinity mask gives a first count, and
 * the smallest CPU-time quota between the process's own control group and the root can lower it.
 * `workerThreadCount` then leaves room for other work and the current load, while
 * `poolThreadCount` uses the same formula without a load. The system is asked afresh on each call
 * and no state is kept; a quota or load that cannot be read counts as no limit, not as an error.
 */
#include "platform/foundation/Processors.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

namespace platform {

namespace {

std::optional<long long> integer(std::string_view text) {
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: "100000" parses, "100000 " does not. A missing file reads
    // as an empty line and so also gives none.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string firstLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The quota one folder sets, from whichever interface it has.
std::optional<double> folderQuota(const std::filesystem::path& folder) {
    std::error_code ec;
    if (std::filesystem::exists(folder / "cpu.max", ec)) return processorsOfCpuMax(firstLine(folder / "cpu.max"));
    const auto quota = integer(firstLine(folder / "cpu.cfs_quota_us"));
    const auto period = integer(firstLine(folder / "cpu.cfs_period_us"));
    if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;  // -1: no quota
    return static_cast<double>(*quota) / static_cast<double>(*period);
}

// This process's cgroup folder under the mounted hierarchy (v2, or v1's cpu controller).
std::optional<std::pair<std::filesystem::path, std::filesystem::path>> ownCgroup() {
    std::ifstream in("/proc/self/cgroup");
    for (std::string line; std::getline(in, line);) {
        // "0::/user.slice/…" (v2) or "4:cpu,cpuacct:/…" (v1)
        const auto first = line.find(':');
        const auto second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        std::filesystem::path root;
        if (controllers.empty()) root = "/sys/fs/cgroup";
        else if (("," + controllers + ",").find(",cpu,") != std::string::npos) root = "/sys/fs/cgroup/" + controllers;
        else continue;
        // The kernel's path starts with a slash, and joining an absolute path would discard
        // `root`; `relative_path` drops the slash, so "/user.slice" becomes
        // "/sys/fs/cgroup/user.slice".
        return std::make_pair(root, root / std::filesystem::path(path).relative_path());
    }
    return std::nullopt;
}

}  // namespace

std::optional<double> processorsOfCpuMax(std::string_view text) {
    std::istringstream fields{std::string(text)};
    std::string quota, period;
    if (!(fields >> quota >> period) || quota == "max") return std::nullopt;
    const auto q = integer(quota);
    const auto p = integer(period);
    if (!q || !p || *q <= 0 || *p <= 0) return std::nullopt;
    return static_cast<double>(*q) / static_cast<double>(*p);
}

std::optional<double> cgroupProcessorQuota(const std::filesystem::path& root, const std::filesystem::path& cgroup) {
    std::optional<double> smallest;
    for (auto folder = cgroup;; folder = folder.parent_path()) {
        if (auto quota = folderQuota(folder)) smallest = std::min(smallest.value_or(*quota), *quota);
        // Tested after the read, so the quota of `root` itself counts too. The other two
        // conditions end the climb when `cgroup` does not lie below `root`.
        if (folder == root || !folder.has_relative_path() || folder == folder.parent_path()) break;
    }
    return smallest;
}

unsigned usableProcessorCount() {
    unsigned count = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) count = static_cast<unsigned>(CPU_COUNT(&set));
    if (count == 0) count = 1;
    if (const auto cgroup = ownCgroup()) {
        if (const auto quota = cgroupProcessorQuota(cgroup->first, cgroup->second))
            count = std::min(count, static_cast<unsigned>(std::max(1.0, std::ceil(*quota))));
    }
    return count;
}

std::optional<double> machineLoad() {
    std::ifstream in("/proc/loadavg");
    double load = 0;
    if (!(in >> load) || !std::isfinite(load) || load < 0) return std::nullopt;
    return load;
}

unsigned onlineProcessorCount() {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1u;
}

int workerThreadCount(unsigned usable, std::optional<double> load, unsigned online, int cap) {
    double free = double(usable) - 2;
    if (load && *load > 0) {
        // With 8 usable of 16 online processors and a load of 8, 8 * 8 / 16 = 4 are taken to be
        // busy here, so `free` drops from 6 to 4. The 1 in the maximum keeps the divisor above
        // zero.
        const double busyHere = *load * double(usable) / double(std::max({online, usable, 1u}));
        free = std::min(free, double(usable) - busyHere);
    }
    // Two usable processors leave `free` at 0, and a high load can make it negative; both give one
    // thread.
    int count = free >= 1 ? static_cast<int>(std::floor(free)) : 1;
    if (cap > 0) count = std::min(count, cap);
    return count;
}

int workerThreadCount(int cap) {
    return workerThreadCount(usableProcessorCount(), machineLoad(), onlineProcessorCount(), cap);
}

int poolThreadCount(unsigned usable) {
    return workerThreadCount(usable, std::nullopt, usable);
}

int poolThreadCount() {
    return poolThreadCount(usableProcessorCount());
}

}  // namespace platform
