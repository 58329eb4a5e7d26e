#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/input/PasteKeystroke.h"
#include "platform/input/PortalOffer.h"

namespace platform {

// Sends the paste chord through the desktop portal's remote desktop interface (GNOME, KDE) on the session
// bus. The first paste opens a session with a keyboard, which the desktop asks the user to allow; where the
// portal keeps the consent (interface version 2 on), its restore token is stored and the next session starts
// without asking. The session is kept for the next pastes. Keys go as Linux key codes: Shift, Control and
// Insert sit on the same keys in every layout, unlike the keysym a portal would look up in the user's layout.
// send() blocks while the desktop asks (call it off the main thread); a second send() meanwhile waits for the
// first and takes its session.
class RemoteDesktopKeystroke final : public PasteKeystroke {
public:
    // Where the restore token is kept: it lets this user's programs start a session without asking, so it
    // belongs with the secrets, never in the settings in the clear.
    struct TokenStore {
        std::function<std::optional<std::string>()> load;
        std::function<void(const std::string&)> save;
    };

    // `consent`: how long the user may take to answer the desktop's question.
    explicit RemoteDesktopKeystroke(TokenStore tokens, std::chrono::milliseconds consent = std::chrono::minutes(2));
    ~RemoteDesktopKeystroke() override;

    // The session bus has a portal whose remote desktop interface answered, when asked at construction (also
    // while it has not answered yet); never waits.
    bool isAvailable() const override;
    // Starts the session, the desktop asking the user where it keeps no consent.
    bool ready() override;
    bool send(Chord chord) override;
    std::string roadName() const override { return "the desktop portal's remote desktop"; }

    // Between one key event and the next, so that the desktop sees each press before its release.
    static constexpr std::chrono::milliseconds pause{4};

private:
    class Session;
    TokenStore tokens_;
    std::chrono::milliseconds consent_;
    portal::InterfaceOffer offer_;
    mutable std::mutex mutex_;
    std::unique_ptr<Session> session_;
};

}  // namespace platform
