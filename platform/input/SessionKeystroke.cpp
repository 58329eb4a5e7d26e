#include <algorithm>
#include <cstdlib>

#include "platform/input/SessionKeystroke.h"
#include "platform/input/Uinput.h"
#include "platform/input/VirtualKeyboard.h"

namespace platform {

SessionKeystroke::SessionKeystroke(std::vector<std::shared_ptr<PasteKeystroke>> waylandRoads,
                                   std::shared_ptr<PasteKeystroke> x, std::function<bool()> xWindowInFront,
                                   bool waylandSession, std::string missing)
    : waylandRoads_(std::move(waylandRoads)),
      x_(std::move(x)),
      xWindowInFront_(std::move(xWindowInFront)),
      waylandSession_(waylandSession),
      missing_(std::move(missing)) {}

std::shared_ptr<PasteKeystroke> SessionKeystroke::choose() const {
    // Keys from Wayland's roads reach an X window too (through XWayland), but XTest reaches it without
    // asking the user for anything and with the layout XWayland already has.
    if (!waylandSession_ || (xWindowInFront_ && xWindowInFront_())) return x_->isAvailable() ? x_ : nullptr;
    for (const auto& road : waylandRoads_) {
        if (road->isAvailable()) return road;
    }
    return nullptr;
}

bool SessionKeystroke::isAvailable() const {
    chosen_ = choose();
    return chosen_ != nullptr;
}

bool SessionKeystroke::onFirstThatWorks(const std::function<bool(PasteKeystroke&)>& act) {
    if (!chosen_) return false;
    if (act(*chosen_)) return true;
    const auto at = std::find(waylandRoads_.begin(), waylandRoads_.end(), chosen_);
    if (at == waylandRoads_.end()) return false;
    const bool types = chosen_->typesText();
    for (auto road = std::next(at); road != waylandRoads_.end(); ++road) {
        if ((*road)->typesText() != types || !(*road)->isAvailable()) continue;
        if (act(**road)) {
            chosen_ = *road;
            return true;
        }
    }
    return false;
}

bool SessionKeystroke::ready() {
    return onFirstThatWorks([](PasteKeystroke& road) { return road.ready(); });
}

bool SessionKeystroke::send(Chord chord) {
    return onFirstThatWorks([chord](PasteKeystroke& road) { return road.send(chord); });
}

bool SessionKeystroke::typesText() const {
    return chosen_ && chosen_->typesText();
}

bool SessionKeystroke::type(const std::string& text) {
    return onFirstThatWorks([&text](PasteKeystroke& road) { return road.type(text); });
}

std::string SessionKeystroke::roadName() const {
    return chosen_ ? chosen_->roadName() : "no road";
}

std::string SessionKeystroke::missing() const {
    return chosen_ || !waylandSession_ ? std::string() : missing_;
}

std::string missingKeystrokeRoad(const std::string& currentDesktop) {
    // XDG_CURRENT_DESKTOP is a colon-separated list ("ubuntu:GNOME").
    const auto names = ":" + currentDesktop + ":";
    if (names.find(":GNOME:") != std::string::npos) {
        return "Pasting into Wayland windows needs the desktop portal for GNOME (the package "
               "xdg-desktop-portal-gnome), which asks at the first paste after each start whether Miravo may type.";
    }
    if (names.find(":KDE:") != std::string::npos) {
        return "Pasting into Wayland windows needs the desktop portal for KDE (the package "
               "xdg-desktop-portal-kde), which lets Miravo type without asking.";
    }
    return "Pasting into Wayland windows needs write access to /dev/uinput: a udev rule that gives it to the "
           "input group, with you in that group (which also lets programs read every key you type).";
}

std::shared_ptr<PasteKeystroke> makeSessionKeystroke(std::function<bool()> xWindowInFront,
                                                     RemoteDesktopKeystroke::TokenStore tokens) {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    const bool waylandSession = wayland && *wayland;
    // The virtual keyboard keeps a connection to the compositor: made only where there is one.
    std::vector<std::shared_ptr<PasteKeystroke>> roads;
    if (waylandSession) roads.push_back(std::make_shared<VirtualKeyboardKeystroke>());
    roads.push_back(std::make_shared<RemoteDesktopKeystroke>(std::move(tokens)));
    roads.push_back(std::make_shared<UinputKeystroke>());
    return std::make_shared<SessionKeystroke>(std::move(roads), std::make_shared<XTestPasteKeystroke>(),
                                              std::move(xWindowInFront), waylandSession,
                                              missingKeystrokeRoad(desktop ? desktop : ""));
}

}  // namespace platform
