#pragma once
#include <filesystem>
#include <optional>

namespace LorvanCore {

// Whether the application runs "from its bundle". Here that means: the executable lies in the bin
// folder of an installed tree (`cmake --install` into any prefix, or the package), not in a build tree.
// The prefix stands for the bundle; the folder that holds the prefix stands for the folder beside it.
struct AppBundle {
    AppBundle() = delete;

    // The installed prefix the executable runs from, or nothing.
    static std::optional<std::filesystem::path> installedPrefix();
    static bool runsFromApplicationBundle() { return installedPrefix().has_value(); }

    // The prefix of the installed tree that holds `executable`: its folder is the prefix's bin and the
    // prefix carries the application's desktop entry, which only an installation puts there.
    static std::optional<std::filesystem::path> prefixHolding(const std::filesystem::path& executable);

    // Tests decide the answer; nothing restores the real one.
    static void overrideInstalledPrefix(std::optional<std::filesystem::path> prefix);
    static void clearOverride();
};

}  // namespace LorvanCore
