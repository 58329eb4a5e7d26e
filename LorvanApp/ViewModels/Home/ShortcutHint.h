#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace LorvanApp {

// The key caps of a hint line ("Hold to dictate" beside its key) and the short label a cap shows.
struct ShortcutHint {
    ShortcutHint() = delete;

    // The text between the name's first "(" and last ")", "fn" when it begins with "Fn", else the name
    // itself: "Right Option (⌥)" gives "⌥", this keyboard's "Right Alt" stays "Right Alt".
    static std::string shortLabel(std::string_view key);
    // One cap, or two for a double press.
    static std::vector<std::string> caps(std::string_view key, bool repeated);
    // The line as a screen reader says it: the key's name without its symbol, "twice" for a double press,
    // then what it does ("Right Alt twice, Hands-free"), never the caps one by one.
    static std::string spoken(std::string_view key, bool repeated, std::string_view text);
};

}  // namespace LorvanApp
