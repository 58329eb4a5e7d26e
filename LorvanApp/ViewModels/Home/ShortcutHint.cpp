#include "LorvanApp/ViewModels/Home/ShortcutHint.h"

#include "platform/foundation/PlatformWording.h"

namespace LorvanApp {

std::string ShortcutHint::shortLabel(std::string_view key) {
    // This keyboard's push-to-talk names carry no symbol in parentheses, so a cap shows the whole name
    // ("Right Alt"): the face alone ("Alt") is also printed on the left twin, which never counts.
    const auto open = key.find('(');
    const auto close = key.rfind(')');
    if (open != std::string_view::npos && close != std::string_view::npos && open < close)
        return std::string(key.substr(open + 1, close - open - 1));
    // The Fn key's face as this keyboard prints it.
    if (key.starts_with("Fn")) return std::string(platform::PlatformWording::text("fn"));
    return std::string(key);
}

std::vector<std::string> ShortcutHint::caps(std::string_view key, bool repeated) {
    std::vector<std::string> caps(repeated ? 2 : 1, shortLabel(key));
    return caps;
}

std::string ShortcutHint::spoken(std::string_view key, bool repeated, std::string_view text) {
    std::string name(key.substr(0, key.find(" (")));
    if (repeated) name += " twice";
    return name + ", " + std::string(text);
}

}  // namespace LorvanApp
