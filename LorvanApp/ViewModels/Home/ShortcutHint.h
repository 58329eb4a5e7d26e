#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace LorvanApp {

// The key caps of a hint line ("Hold to dictate" beside its key) and the short label a cap shows.
struct ShortcutHint {
    ShortcutHint() = delete;

    // A push-to-talk key's name gives its symbol ("Right Alt" → "Alt", "Fn" → "Fn"); any other name
    // gives the text between its first "(" and last ")", "fn" when it begins with "Fn", else itself.
    static std::string shortLabel(std::string_view key);
    // One cap, or two for a double press.
    static std::vector<std::string> caps(std::string_view key, bool repeated);
};

}  // namespace LorvanApp
