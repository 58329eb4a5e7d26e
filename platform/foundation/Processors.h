#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

namespace platform {

// How many processors this process may keep busy: the CPUs its affinity mask allows (taskset,
// container cpusets), further bounded by a CPU-time quota of its control group (cgroup v2
// "cpu.max", or v1 "cpu.cfs_quota_us" over "cpu.cfs_period_us"), rounded up. At least 1. The count
// is for the calling thread's affinity, which new threads inherit.
unsigned usableProcessorCount();

// The machine's load: the 1-minute average of runnable tasks, over all its processors, from
// /proc/loadavg; none when it cannot be read.
std::optional<double> machineLoad();
// The processors the machine has online, whatever this process may use; at least 1.
unsigned onlineProcessorCount();

// The threads for work that spreads over processors in lock step (a recogniser's steps, a model's
// operators) when this process may use `usable` processors and the machine runs `load` tasks on its
// `online` processors: usable − 2 on an idle machine (capture, echo cancelling and the desktop run
// beside it), and no more than the usable processors the others leave free (the load falls on them in
// proportion), for such threads wait for each other at every step and one that must share its
// processor holds up all; at least 1, at most `cap` when positive.
int workerThreadCount(unsigned usable, std::optional<double> load, unsigned online, int cap = 0);
// The same for this process and the machine now.
int workerThreadCount(int cap = 0);
// The threads of a pool made once and kept for the process's life: what an idle machine gives
// `usable` processors, whatever the load while it is made; a machine busy at that moment (a login's
// start-up) would otherwise keep its one thread for the whole session. Work chosen per call may follow
// the load (workerThreadCount); a pool cannot.
int poolThreadCount(unsigned usable);
// The same for this process.
int poolThreadCount();

// The quota of one cgroup v2 "cpu.max" text ("max 100000", "150000 100000") in processors; none
// for "max" or a text that does not parse.
std::optional<double> processorsOfCpuMax(std::string_view text);

// The smallest quota on the path from `cgroup` (a folder of the mounted hierarchy) up to `root`, in
// processors; none when no folder on the way sets one.
std::optional<double> cgroupProcessorQuota(const std::filesystem::path& root, const std::filesystem::path& cgroup);

}  // namespace platform
