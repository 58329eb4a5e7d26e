#pragma once
#include <filesystem>

namespace platform::folders {

// The user's folders after the XDG base-directory rules (the variable when it is set and
// absolute, else its default under the home folder).
std::filesystem::path home();
std::filesystem::path dataHome();    // $XDG_DATA_HOME or ~/.local/share  (Application Support)
std::filesystem::path cacheHome();   // $XDG_CACHE_HOME or ~/.cache       (Caches)
std::filesystem::path stateHome();   // $XDG_STATE_HOME or ~/.local/state (Logs)
std::filesystem::path configHome();  // $XDG_CONFIG_HOME or ~/.config     (user defaults)

}  // namespace platform::folders
