#pragma once
#include <filesystem>
#include <optional>

namespace LorvanCore {

// Whether the application runs "from its bundle". Here that means: the executable lies in the
// installed prefix's bin folder (the CMake install tree), not in a build tree. The prefix stands for
// the bundle; the folder that holds the prefix stands for the folder beside the bundle.
struct AppBundle {
    AppBundle() = delete;

    // The installed prefix the executable runs from, or nothing.
    static std::optional<std::filesystem::path> installedPrefix();
    static bool runsFromApplicationBundle() { return installedPrefix().has_value(); }

    // Tests decide the answer; nothing restores the real one.
    static void overrideInstalledPrefix(std::optional<std::filesystem::path> prefix);
    static void clearOverride();
};

}  // namespace LorvanCore
