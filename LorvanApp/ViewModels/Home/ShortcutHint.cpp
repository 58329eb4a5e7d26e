#include "LorvanApp/ViewModels/Home/ShortcutHint.h"

#include "inject/HotkeyTrigger.h"

namespace LorvanApp {

std::string ShortcutHint::shortLabel(std::string_view key) {
    // This keyboard's names carry no symbol in parentheses: the cap shows the key's own symbol.
    for (auto trigger : LorvanInject::HotkeyTriggers::allCases)
        if (key == LorvanInject::HotkeyTriggers::displayName(trigger))
            return LorvanInject::HotkeyTriggers::symbol(trigger);
    const auto open = key.find('(');
    const auto close = key.rfind(')');
    if (open != std::string_view::npos && close != std::string_view::npos && open < close)
        return std::string(key.substr(open + 1, close - open - 1));
    if (key.starts_with("Fn")) return "fn";
    return std::string(key);
}

std::vector<std::string> ShortcutHint::caps(std::string_view key, bool repeated) {
    std::vector<std::string> caps(repeated ? 2 : 1, shortLabel(key));
    return caps;
}

}  // namespace LorvanApp
