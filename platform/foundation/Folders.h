#pragma once
#include <filesystem>
#include <system_error>
#include <utility>

namespace platform::folders {

// The user's folders after the XDG base-directory rules (the variable when it is set and
// absolute, else its default under the home folder).
std::filesystem::path home();
std::filesystem::path dataHome();    // $XDG_DATA_HOME or ~/.local/share  (Application Support)
std::filesystem::path cacheHome();   // $XDG_CACHE_HOME or ~/.cache       (Caches)
std::filesystem::path stateHome();   // $XDG_STATE_HOME or ~/.local/state (Logs)
std::filesystem::path configHome();  // $XDG_CONFIG_HOME or ~/.config     (user defaults)

// Removes a folder and what it holds when the scope ends, however it ends (an empty path: nothing).
struct RemovedOnExit {
    std::filesystem::path folder;
    explicit RemovedOnExit(std::filesystem::path removed) : folder(std::move(removed)) {}
    RemovedOnExit(const RemovedOnExit&) = delete;
    RemovedOnExit& operator=(const RemovedOnExit&) = delete;
    ~RemovedOnExit() {
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
};

}  // namespace platform::folders
