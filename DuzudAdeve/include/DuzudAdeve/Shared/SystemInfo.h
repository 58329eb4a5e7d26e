#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "DuzudAdeve/Shared/AppLogger.h"

namespace DuzudAdeve::SystemInfo {

// What the host line is built from; hostFacts() reads them from the running system.
struct HostFacts {
    std::string osVersion;                     // kernel name and release, e.g. "Linux 6.1.0-18-amd64"
    std::string architecture;                  // e.g. "x86_64", "aarch64"
    std::optional<std::string> cpuBrand;       // the processor's model name
    std::optional<std::string> hardwareModel;  // the machine's model identifier
    long activeProcessors = 0;
    long processors = 0;
    std::uint64_t physicalMemoryBytes = 0;
    bool translated = false;  // running under binary translation
};

HostFacts hostFacts();

// "<os>, arch=<arch>, chip=<brand, else model, else UnknownChip>, cores=<active>/<total>,
// mem=<memory in 1024-based units>, rosetta=<true|false>".
std::string summary(const HostFacts& facts);
std::string summary();

// "16 GB": memory sizes in the 1024-based count style.
std::string formatMemory(std::uint64_t bytes);

// Logs "Host environment: " + summary() at info level, once per process, through whichever
// logger asks first.
void logOnce(const AppLogger& logger);

std::optional<std::uint64_t> currentResidentMemoryBytes();
std::optional<std::uint64_t> peakResidentMemoryBytes();

}  // namespace DuzudAdeve::SystemInfo
