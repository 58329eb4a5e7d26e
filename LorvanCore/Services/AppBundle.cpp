#include "LorvanCore/Services/AppBundle.h"

#include <mutex>
#include <system_error>

namespace LorvanCore {

namespace {

std::mutex& overrideMutex() {
    static std::mutex m;
    return m;
}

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
    if (bin.filename() != "bin") return std::nullopt;
    auto prefix = bin.parent_path();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(prefix / "share" / "applications" / "miravo.desktop", ec)) return std::nullopt;
    return prefix;
}

void AppBundle::overrideInstalledPrefix(std::optional<std::filesystem::path> prefix) {
    std::lock_guard lock(overrideMutex());
    overridden() = std::move(prefix);
}

void AppBundle::clearOverride() {
    std::lock_guard lock(overrideMutex());
    overridden().reset();
}

}  // namespace LorvanCore
