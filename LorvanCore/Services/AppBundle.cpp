/*
 * Works out from the path behind /proc/self/exe whether the program runs from an installed tree,
 * and words the pointer to its manual accordingly. installedPrefix returns the override when one
 * is set, else it lets prefixHolding judge the executable's folder. manualPage and modelsManual
 * pass that answer with the executable's path to pageFor, which picks the page and checks that it
 * exists. The override is the one piece of state that changes, and it is touched only under
 * overrideMutex.
 */
#include "LorvanCore/Services/AppBundle.h"

#include <cstdlib>
#include <mutex>
#include <system_error>

namespace LorvanCore {

namespace {

std::mutex& overrideMutex() {
    static std::mutex m;
    return m;
}

// Two levels: an empty outer optional means no override, while a set outer one with an empty inner
// one is an override that says "not installed".
std::optional<std::optional<std::filesystem::path>>& overridden() {
    static std::optional<std::optional<std::filesystem::path>> value;
    return value;
}

}  // namespace

std::optional<std::filesystem::path> AppBundle::installedPrefix() {
    {
        std::lock_guard lock(overrideMutex());
        if (overridden()) return *overridden();
    }
    std::error_code ec;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return prefixHolding(executable);
}

std::optional<std::filesystem::path> AppBundle::prefixHolding(const std::filesystem::path& executable) {
    const auto bin = executable.parent_path();
    // For /usr/bin/app the folder is /usr/bin and the prefix /usr; an executable in a folder of
    // another name is never taken as installed.
    if (bin.filename() != "bin") return std::nullopt;
    auto prefix = bin.parent_path();
    std::error_code ec;
    // With the error_code overload an unreadable or absent path counts as "not installed" instead
    // of throwing.
    if (!std::filesystem::is_regular_file(prefix / "share" / "applications" / "miravo.desktop", ec)) return std::nullopt;
    return prefix;
}

namespace {

std::optional<std::filesystem::path> pageFor(const std::filesystem::path& executable,
                                             const std::optional<std::filesystem::path>& prefix) {
    const auto page = prefix ? *prefix / "share" / "man" / "man1" / "Miravo.1.gz"
                             : executable.parent_path() / "Install" / "Miravo.1.gz";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(page, ec)) return std::nullopt;
    return page;
}

bool onPath(const std::filesystem::path& folder, const std::string& path) {
    std::error_code ec;
    std::size_t start = 0;
    // The bound includes path.size(), so "/a:" ends with one empty entry at 3; empty entries are
    // skipped.
    while (start <= path.size()) {
        const auto colon = path.find(':', start);
        const std::string entry = path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        // Compares the folders themselves, not their spelling, so a symbolic link to the bin
        // folder matches; an entry that does not exist gives false and the search goes on.
        if (!entry.empty() && std::filesystem::equivalent(entry, folder, ec)) return true;
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return false;
}

}  // namespace

std::optional<std::filesystem::path> AppBundle::manualPage() {
    std::error_code ec;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return pageFor(executable, installedPrefix());
}

// The first call fixes the text for the life of the process, so an override set or cleared later
// does not change it.
std::string AppBundle::modelsManual() {
    // Where the binary lies and what the PATH holds do not change while it runs.
    static const std::string pointer = [] {
        std::error_code ec;
        const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
        const char* path = std::getenv("PATH");
        return modelsManual(ec ? std::filesystem::path() : executable, installedPrefix(), path ? path : "");
    }();
    return pointer;
}

std::string AppBundle::modelsManual(const std::filesystem::path& executable,
                                    const std::optional<std::filesystem::path>& prefix, const std::string& path) {
    const std::string section = ", \u201cMODELS\u201d";
    const auto page = executable.empty() ? std::nullopt : pageFor(executable, prefix);
    if (!page) return "the README, \u201cModels on Linux\u201d";
    // man-db looks for pages beside the folders of the PATH: an installed copy found there is `man Miravo`.
    if (prefix && onPath(*prefix / "bin", path)) return "man Miravo" + section;
    const std::string shown = page->string();
    if (shown.find_first_of(" '\"\\$`") == std::string::npos) return "man " + shown + section;
    // Quoted as the shell reads it, so that the command can be copied as it stands.
    std::string quoted = "'";
    // A single quote cannot stand inside single quotes, so each one closes the quotes, adds an
    // escaped quote and reopens them: /opt/it's becomes '/opt/it'\''s'.
    for (const char c : shown) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return "man " + quoted + "'" + section;
}

void AppBundle::overrideInstalledPrefix(std::optional<std::filesystem::path> prefix) {
    std::lock_guard lock(overrideMutex());
    // Passing nullopt still sets the outer optional, so it overrides with "not installed";
    // clearOverride is what brings the real lookup back.
    overridden() = std::move(prefix);
}

void AppBundle::clearOverride() {
    std::lock_guard lock(overrideMutex());
    overridden().reset();
}

}  // namespace LorvanCore
