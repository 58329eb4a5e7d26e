#include "LorvanApp/ViewModels/Settings/PushToTalkKeyTexts.h"

#include <cstdlib>

#include "platform/input/GlobalShortcutsPortal.h"

namespace LorvanApp {

namespace {

std::string capitalised(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

const std::string shortcutName = std::string("“") + platform::GlobalShortcutsKeyListener::description + "”";

}  // namespace

std::string PushToTalkKeyTexts::currentDesktop() {
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    return desktop ? desktop : "";
}

std::string PushToTalkKeyTexts::bindingPlace(const std::string& currentDesktop) {
    // XDG_CURRENT_DESKTOP is a colon-separated list ("ubuntu:GNOME").
    if ((":" + currentDesktop + ":").find(":KDE:") != std::string::npos)
        return "System Settings › Shortcuts › Miravo";
    return "the desktop's keyboard shortcut settings, under Miravo";
}

std::string PushToTalkKeyTexts::listening(const KeyInForce& key, bool waylandSession,
                                          const std::string& currentDesktop) {
    if (key.desktopChooses) {
        const std::string place = bindingPlace(currentDesktop);
        if (key.asking)
            return "Push-to-talk listens through your desktop's shortcuts; the desktop has not said yet which key "
                   "it gives Miravo.";
        if (key.name.empty())
            return "Push-to-talk listens through your desktop's shortcuts, and no key is bound to it yet: give " +
                   shortcutName + " a key in " + place + ".";
        return "Push-to-talk listens through your desktop's shortcuts: the key is " + key.name +
               ", which the desktop gives " + shortcutName + ". Change it in " + place + ".";
    }
    if (!key.source) return {};
    const auto [source, advice] = platform::keyListening(*key.source, waylandSession);
    std::string text = key.desktopEnded.empty()
                           ? "Push-to-talk listens through " + source + "."
                           : capitalised(key.desktopEnded) + ", so push-to-talk listens through " + source + ".";
    if (!advice.empty()) text += " " + advice;
    return text;
}

std::string PushToTalkKeyTexts::missingKey(const KeyInForce& key, const std::string& currentDesktop) {
    if (!key.name.empty() || !key.desktopChooses || key.asking) return {};
    return "Give " + shortcutName + " a key in " + bindingPlace(currentDesktop) + ".";
}

std::string PushToTalkKeyTexts::askLabel(const KeyInForce& key, bool canAsk) {
    if (!canAsk) return {};
    if (key.desktopChooses) return "Choose the key in the desktop's settings";
    return "Use the desktop's shortcut again";
}

std::string PushToTalkKeyTexts::desktopEnded(const std::string& reason, const KeyInForce& now, bool waylandSession) {
    std::string text = capitalised(reason) + ". ";
    if (now.source) {
        text += "Push-to-talk listens through " + platform::keyListening(*now.source, waylandSession).source +
                " now; Settings › Dictation can ask the desktop again.";
    } else {
        text += "Settings › Dictation can ask the desktop again.";
    }
    return text;
}

}  // namespace LorvanApp
