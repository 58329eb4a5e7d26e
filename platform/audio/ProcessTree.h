#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/audio/AudioBackend.h"

namespace platform {

// Turns one process id into the sound server's stream objects that make up that application's
// audio: the process, all its descendants, and, when the application has a real application id
// (Flatpak, portal, or the id its client gives), every process of the same id family.
// Reads the process table and the server afresh on every call; never throws.
struct ProcessTree {
    ProcessTree() = delete;

    using Backend = AudioBackend;

    static std::vector<uint32_t> audioProcesses(int32_t pid, Backend& backend = Backend::system(),
                                                const std::filesystem::path& procRoot = "/proc");
    // The same over a list of stream objects read before.
    static std::vector<uint32_t> audioProcesses(int32_t pid, const std::vector<AudioProcessNode>& nodes,
                                                const std::filesystem::path& procRoot = "/proc");
    static std::set<int32_t> descendants(int32_t pid, const std::filesystem::path& procRoot = "/proc");
    // The walk over a given parent map (child → parent).
    static std::set<int32_t> descendants(int32_t pid, const std::map<int32_t, int32_t>& parents);
    // Every client stream object; empty when the server cannot be asked.
    static std::vector<uint32_t> processObjects(Backend& backend = Backend::system());

    static std::string browserPrefix(const std::string& bundleIdentifier);
    static bool related(const std::string& bundleIdentifier, const std::string& prefix);
};

}  // namespace platform
