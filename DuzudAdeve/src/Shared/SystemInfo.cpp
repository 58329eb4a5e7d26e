/*
 * Gathers facts about the host from uname, sysconf, /proc and /sys, and formats them as a one-line
 * summary. A source that cannot be read leaves its field empty or at its default instead of
 * failing the call. logOnce writes the summary once per process, while the memory queries read
 * /proc afresh on each call.
 */
#include "DuzudAdeve/Shared/SystemInfo.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/foundation/Text.h"

namespace DuzudAdeve::SystemInfo {

namespace {

// A text value of the system, with what a missing or empty value means: none.
std::optional<std::string> readTextFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    std::string value = text.str();
    // Without a zero byte find returns npos and the whole text is kept.
    value = value.substr(0, value.find('\0'));  // device-tree strings end in a zero byte
    value = platform::text::trimmed(value);
    if (value.empty()) return std::nullopt;
    return value;
}

// Takes the first non-empty "model name", so one processor speaks for all. Systems whose cpuinfo
// lacks that line give none.
std::optional<std::string> cpuModelName() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) != 0) continue;
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string value = platform::text::trimmed(line.substr(colon + 1));
        if (!value.empty()) return value;
    }
    return std::nullopt;
}

// A "Vm…:   1234 kB" line of /proc/self/status, in bytes.
std::optional<std::uint64_t> statusKilobytes(const std::string& key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        // The colon makes the whole field name match, not just a prefix of a longer one.
        if (line.rfind(key + ":", 0) != 0) continue;
        unsigned long long kilobytes = 0;
        // %llu skips the blanks before the number, so "VmRSS:   1234 kB" yields 1234 and a result
        // of 1263616 bytes.
        if (std::sscanf(line.c_str() + key.size() + 1, "%llu", &kilobytes) != 1) return std::nullopt;
        return static_cast<std::uint64_t>(kilobytes) * 1024;
    }
    return std::nullopt;
}

}  // namespace

HostFacts hostFacts() {
    HostFacts facts;
    utsname name{};
    if (uname(&name) == 0) {
        facts.osVersion = std::string(name.sysname) + " " + name.release;
        facts.architecture = name.machine;
    }
    facts.cpuBrand = cpuModelName();
    facts.hardwareModel = readTextFile("/sys/firmware/devicetree/base/model");
    // The DMI name is consulted only when the device tree gives no model.
    if (!facts.hardwareModel) facts.hardwareModel = readTextFile("/sys/class/dmi/id/product_name");
    facts.activeProcessors = sysconf(_SC_NPROCESSORS_ONLN);
    facts.processors = sysconf(_SC_NPROCESSORS_CONF);
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    // sysconf returns -1 on failure, which would turn into a huge unsigned number without this
    // check.
    if (pages > 0 && pageSize > 0) facts.physicalMemoryBytes = static_cast<std::uint64_t>(pages) * pageSize;
    return facts;
}

// Divides by 1024 until the value drops below it or the units run out. Whole results lose the
// decimal: 1023 gives "1023 bytes", 1536 gives "1.5 KB" and 1073741824 gives "1 GB".
std::string formatMemory(std::uint64_t bytes) {
    static const char* const units[] = {"bytes", "KB", "MB", "GB", "TB", "PB"};
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    if (unit == 0 || value == static_cast<double>(static_cast<std::uint64_t>(value))) {
        std::snprintf(text, sizeof text, "%.0f %s", value, units[unit]);
    } else {
        std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    }
    return text;
}

std::string summary(const HostFacts& facts) {
    // Prefers the processor name, then the hardware model, then a fixed placeholder.
    const std::string chip = facts.cpuBrand ? *facts.cpuBrand : facts.hardwareModel.value_or("UnknownChip");
    return facts.osVersion + ", arch=" + facts.architecture + ", chip=" + chip +
           ", cores=" + std::to_string(facts.activeProcessors) + "/" + std::to_string(facts.processors) +
           ", mem=" + formatMemory(facts.physicalMemoryBytes) + ", rosetta=" + (facts.translated ? "true" : "false");
}

std::string summary() {
    return summary(hostFacts());
}

// The flag is shared by all loggers, so only the first successful call writes, through its own
// logger. The host is not queried again after that.
void logOnce(const AppLogger& logger) {
    static std::once_flag logged;
    std::call_once(logged, [&] { logger.info("Host environment: " + summary()); });
}

std::optional<std::uint64_t> currentResidentMemoryBytes() {
    return statusKilobytes("VmRSS");
}
// VmHWM is the kernel's high-water mark of the resident size.
std::optional<std::uint64_t> peakResidentMemoryBytes() {
    return statusKilobytes("VmHWM");
}

}  // namespace DuzudAdeve::SystemInfo
