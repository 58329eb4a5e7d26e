#include <cstdlib>

#include "platform/input/PasteKeystroke.h"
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

bool SessionKeystroke::send(Chord chord) {
    return chosen_ && chosen_->send(chord);
}

bool SessionKeystroke::typesText() const {
    return chosen_ && chosen_->typesText();
}

bool SessionKeystroke::type(const std::string& text) {
    return chosen_ && chosen_->type(text);
}

std::string SessionKeystroke::roadName() const {
    return chosen_ ? chosen_->roadName() : "no road";
}

std::string SessionKeystroke::missing() const {
    return chosen_ || !waylandSession_ ? std::string() : missing_;
}

std::string missingKeystrokeRoad(const std::string& currentDesktop) {
    (void)currentDesktop;
    return "Typing into Wayland windows needs a compositor that offers the virtual keyboard (sway, labwc).";
}

std::shared_ptr<PasteKeystroke> makeSessionKeystroke(std::function<bool()> xWindowInFront) {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    std::vector<std::shared_ptr<PasteKeystroke>> roads{std::make_shared<VirtualKeyboardKeystroke>()};
    return std::make_shared<SessionKeystroke>(std::move(roads), std::make_shared<XTestPasteKeystroke>(),
                                              std::move(xWindowInFront), wayland && *wayland,
                                              missingKeystrokeRoad(desktop ? desktop : ""));
}

}  // namespace platform
