#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The user's own key bindings in sway's configuration, as far as they bind one key alone: what push-to-talk
// must not take over. sway (1.7) tells a client its main configuration's text but neither the files it
// includes nor what other programs bound at run time; the included files are read here as sway reads them.
struct SwayConfigBindings {
    // One `bindsym`/`bindcode` of the default mode whose combination is one key with no modifier.
    struct Binding {
        std::string line;  // as written, variables put in ("bindsym Alt_R exec foo")
        std::string key;   // the key: a keysym name or a key code in decimal
        bool byCode = false;
    };

    // Reads an included file; nothing when it cannot be read.
    using ReadFile = std::function<std::optional<std::string>(const std::filesystem::path&)>;

    // The bindings of `config` and of the files it includes (`include` lines: ~, $HOME and $XDG_CONFIG_HOME
    // expanded, globs matched, a relative path taken from `folder`), to a depth of four.
    static std::vector<Binding> parse(const std::string& config, const std::filesystem::path& folder,
                                      const ReadFile& read);

    // The first binding of the key whose Linux code is `code` (its xkb code, or one of `keysyms`, the names
    // the key has in the layouts we know: "Alt_R", "ISO_Level3_Shift"), if any.
    static std::optional<Binding> of(const std::vector<Binding>& bindings, std::uint32_t code,
                                     const std::vector<std::string>& keysyms);
};

}  // namespace platform
