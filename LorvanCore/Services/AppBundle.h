#pragma once
#include <filesystem>
#include <optional>
#include <string>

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

    // The manual page this copy can show, and where its notes point for what goes into the models folders:
    // "man Miravo, “MODELS”" where `man Miravo` finds the installed page (the prefix's bin is on PATH), the
    // page's own path where it is elsewhere (a prefix off the PATH, or the build tree, which writes the page
    // beside the binary in Install/), else the README's section.
    static std::optional<std::filesystem::path> manualPage();
    static std::string modelsManual();
    // The same for that executable, installed under `prefix` or not, with that PATH.
    static std::string modelsManual(const std::filesystem::path& executable,
                                    const std::optional<std::filesystem::path>& prefix, const std::string& path);

    // Tests decide the answer; nothing restores the real one.
    static void overrideInstalledPrefix(std::optional<std::filesystem::path> prefix);
    static void clearOverride();
};

}  // namespace LorvanCore
