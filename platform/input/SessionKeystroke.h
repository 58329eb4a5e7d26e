#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/input/PasteKeystroke.h"
#include "platform/input/RemoteDesktopPortal.h"

namespace platform {

// The road the session offers, chosen again at each isAvailable() (the calls after it take that road): an X
// window in front takes XTest; under Wayland otherwise the first road of the list that is available. A road
// that is offered but fails (a portal whose backend belongs to another desktop) gives way, within the same
// text, to the next available road of its kind (typing or pasting). With none, missing() names the setup that
// would give one.
class SessionKeystroke final : public PasteKeystroke {
public:
    SessionKeystroke(std::vector<std::shared_ptr<PasteKeystroke>> waylandRoads, std::shared_ptr<PasteKeystroke> x,
                     std::function<bool()> xWindowInFront, bool waylandSession, std::string missing);
    bool isAvailable() const override;
    bool ready() override;
    bool send(Chord chord) override;
    bool typesText() const override;
    bool type(const std::string& text) override;
    std::string roadName() const override;
    std::string missing() const override;

private:
    std::shared_ptr<PasteKeystroke> choose() const;
    // The chosen road, else the next ones of its kind that are available, until `act` succeeds on one (which is
    // chosen from then on).
    bool onFirstThatWorks(const std::function<bool(PasteKeystroke&)>& act);
    std::vector<std::shared_ptr<PasteKeystroke>> waylandRoads_;
    std::shared_ptr<PasteKeystroke> x_;
    std::function<bool()> xWindowInFront_;
    bool waylandSession_;
    std::string missing_;
    mutable std::shared_ptr<PasteKeystroke> chosen_;
};

// The setup that would give a Wayland session a road, by the desktop it names (XDG_CURRENT_DESKTOP).
std::string missingKeystrokeRoad(const std::string& currentDesktop);

// This session's roads: the compositor's virtual keyboard (it types the text exactly, with no consent and no
// clipboard, where the compositor offers it), the desktop portal's remote desktop, a uinput keyboard, XTest
// for X windows. `xWindowInFront` tells whether an X window has the focus; `tokens` keep the portal's consent.
std::shared_ptr<PasteKeystroke> makeSessionKeystroke(std::function<bool()> xWindowInFront,
                                                     RemoteDesktopKeystroke::TokenStore tokens = {});

}  // namespace platform
