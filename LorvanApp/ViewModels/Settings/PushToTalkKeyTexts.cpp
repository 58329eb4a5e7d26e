/*
 * Turns the state of the push-to-talk key into sentences and button labels. The functions keep no
 * state: what they say follows from the KeyInForce, the session and the desktop's name passed in.
 * Where the desktop chooses the key, the text points to its settings by way of bindingPlace;
 * otherwise it names the listener in force, and the road that ended decides the advice and the
 * button.
 */
#include "LorvanApp/ViewModels/Settings/PushToTalkKeyTexts.h"

#include <cstdlib>

#include "platform/input/GlobalShortcutsPortal.h"
#include "platform/input/ShellExtension.h"

namespace LorvanApp {

namespace {

// Changes an ASCII letter only: "sway" becomes "Sway", while an empty text or one that starts with
// a capital or a multi-byte character comes back as it was.
std::string capitalised(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

const std::string shortcutName = std::string("“") + platform::GlobalShortcutsKeyListener::description + "”";

// The desktop's own road, which hears the key over every window where it is in force: once it ended, what
// the user can do about it comes first, and the input group is not offered.
bool hasDesktopRoad(const PushToTalkKeyTexts::KeyInForce& key) {
    using platform::KeySource;
    // desktopRoad may be empty, and an empty optional equals none of these, so a key without a
    // road gives false.
    return key.desktopRoad == KeySource::globalShortcuts || key.desktopRoad == KeySource::swayBindings ||
           key.desktopRoad == KeySource::shellExtension;
}

// The reason arrives as a sentence, not as a state, so the state is found by comparing it with the
// explanation of that state with an empty detail. The match must be exact: a reason with anything
// added counts as another state.
bool extensionReason(const std::string& reason, platform::shell::State state) {
    return reason == platform::shell::explanation({state, ""});
}

}  // namespace

// getenv gives null where the variable is unset, and a std::string must not be built from null,
// hence the empty text.
std::string PushToTalkKeyTexts::currentDesktop() {
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    return desktop ? desktop : "";
}

// The added colons make the test match whole entries at either end of the list: "KDE" becomes
// ":KDE:" and matches, "ubuntu:GNOME" becomes ":ubuntu:GNOME:" and gets the general wording.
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
        // Tested before the name, so that a desktop which has yet to answer is not reported as
        // having no key bound.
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
    auto [source, advice] = platform::keyListening(*key.source, waylandSession);
    // The ended reason becomes the first half of the sentence, so it has to come without a final
    // period.
    std::string text = key.desktopEnded.empty()
                           ? "Push-to-talk listens through " + source + "."
                           : capitalised(key.desktopEnded) + ", so push-to-talk listens through " + source + ".";
    // Shortens advice that is there and never adds any: a listener for which keyListening has none
    // stays without a limit in the text.
    if (!advice.empty() && !key.desktopEnded.empty() && hasDesktopRoad(key))
        advice = "It hears the key only while a window of an X program is in front.";
    if (!advice.empty()) text += " " + advice;
    return text;
}

// Asks the same questions as listening, so the two agree on when a key is missing; while the
// desktop is still being asked, this stays empty.
std::string PushToTalkKeyTexts::missingKey(const KeyInForce& key, const std::string& currentDesktop) {
    if (!key.name.empty() || !key.desktopChooses || key.asking) return {};
    return "Give " + shortcutName + " a key in " + bindingPlace(currentDesktop) + ".";
}

std::string PushToTalkKeyTexts::askLabel(const KeyInForce& key, bool canAsk) {
    if (!canAsk) return {};
    if (key.desktopChooses) return "Choose the key in the desktop's settings";
    using platform::shell::State;
    // Without a road the value falls back to globalShortcuts, which the default case labels.
    switch (key.desktopRoad.value_or(platform::KeySource::globalShortcuts)) {
        case platform::KeySource::shellExtension:
            // Only a new login starts it: nothing here would.
            if (extensionReason(key.desktopEnded, State::needsLogin)) return {};
            if (extensionReason(key.desktopEnded, State::notInstalled)) return "Install Miravo's GNOME Shell extension";
            return "Switch on Miravo's GNOME Shell extension";
        case platform::KeySource::swayBindings:
            return "Use sway's key bindings again";
        default:
            return "Use the desktop's shortcut again";
    }
}

std::string PushToTalkKeyTexts::desktopEnded(const std::string& reason, const KeyInForce& now, bool waylandSession) {
    std::string text = capitalised(reason) + ". ";
    std::string then = "Settings › Dictation can ask the desktop again.";
    // The login wording starts in lower case because it may follow a semicolon below; where it
    // opens a sentence of its own, capitalised turns "after" into "After".
    if (now.desktopRoad == platform::KeySource::shellExtension) {
        then = extensionReason(reason, platform::shell::State::needsLogin)
                   ? "after the new login it hears the key over every window."
                   : "Settings › Dictation can switch the extension on.";
    } else if (now.desktopRoad == platform::KeySource::swayBindings) {
        then = "Settings › Dictation can ask sway again.";
    }
    if (now.source) {
        text += "Push-to-talk listens through " + platform::keyListening(*now.source, waylandSession).source +
                " now; " + then;
    } else {
        text += capitalised(then);
    }
    return text;
}

}  // namespace LorvanApp
