/*
 * Finds the user's base folders from the environment, reading it afresh on each call and falling
 * back to fixed places under home().
 */
#include "platform/foundation/Folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace platform::folders {

namespace {
std::filesystem::path fromEnvironment(const char* variable, const char* fallbackUnderHome) {
    const char* value = std::getenv(variable);
    // Relative values are ignored: with XDG_DATA_HOME=data and HOME=/home/user, dataHome() gives
    // /home/user/.local/share.
    if (value && *value && value[0] == '/') return value;
    return home() / fallbackUnderHome;
}
}  // namespace

std::filesystem::path home() {
    const char* value = std::getenv("HOME");
    if (value && *value) return value;
    // Reached when HOME is unset or empty; the path returned copies the string out of getpwuid's
    // static storage.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

std::filesystem::path dataHome() {
    return fromEnvironment("XDG_DATA_HOME", ".local/share");
}
std::filesystem::path cacheHome() {
    return fromEnvironment("XDG_CACHE_HOME", ".cache");
}
std::filesystem::path stateHome() {
    return fromEnvironment("XDG_STATE_HOME", ".local/state");
}
std::filesystem::path configHome() {
    return fromEnvironment("XDG_CONFIG_HOME", ".config");
}

}  // namespace platform::folders
