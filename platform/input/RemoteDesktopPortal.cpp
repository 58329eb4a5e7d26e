#include "platform/input/RemoteDesktopPortal.h"

#include <thread>
#include <vector>

#include "platform/input/KeyListener.h"
#include "platform/input/PortalBus.h"

namespace platform {

namespace {
constexpr const char* remoteDesktop = "org.freedesktop.portal.RemoteDesktop";
constexpr std::uint32_t keyboardDevice = 1;
// Kept until the user revokes it.
constexpr std::uint32_t persistUntilRevoked = 2;
using portal::Options;
}  // namespace

// A started remote desktop session with a keyboard.
class RemoteDesktopKeystroke::Session {
public:
    portal::Bus bus;
    std::string handle;

    // Asks the portal for a session; the user answers the desktop's question (unless the token stands for an
    // earlier answer). Nothing when there is no session.
    static std::unique_ptr<Session> start(const TokenStore& tokens, std::chrono::milliseconds consent) {
        auto session = std::make_unique<Session>();
        const auto version = session->bus.version(remoteDesktop);
        if (!version) return nullptr;
        auto created = session->bus.request(remoteDesktop, "CreateSession", nullptr,
                                            {{"session_handle_token", portal::nextToken()}}, std::chrono::seconds(10));
        if (!created || created->code != 0) return nullptr;
        session->handle = portal::stringOf(created->results, "session_handle");
        if (session->handle.empty()) return nullptr;

        Options devices{{"types", keyboardDevice}};
        // Consent that lasts came with the interface's second version.
        const bool persists = *version >= 2;
        if (persists) {
            devices["persist_mode"] = persistUntilRevoked;
            if (auto token = tokens.load ? tokens.load() : std::nullopt; token && !token->empty()) {
                devices["restore_token"] = *token;
            }
        }
        auto selected = session->bus.request(
            remoteDesktop, "SelectDevices", [&](DBusMessageIter* args) { portal::appendPath(args, session->handle); },
            devices, std::chrono::seconds(10));
        if (!selected || selected->code != 0) return nullptr;
        auto started = session->bus.request(
            remoteDesktop, "Start",
            [&](DBusMessageIter* args) {
                portal::appendPath(args, session->handle);
                portal::appendString(args, "");
            },
            {}, consent);
        if (!started || started->code != 0) return nullptr;
        // A token is good for one start: the next one comes with each start.
        const auto token = portal::stringOf(started->results, "restore_token");
        if (persists && !token.empty() && tokens.save) tokens.save(token);
        return session;
    }
};

namespace {
// The portal answers a key event with nothing; waiting for that keeps the events in order.
bool notifyKey(const portal::Bus& bus, const std::string& session, std::uint32_t code, std::uint32_t state) {
    return bus.call(remoteDesktop, "NotifyKeyboardKeycode", [&](DBusMessageIter* args) {
        portal::appendPath(args, session);
        portal::appendOptions(args, {});
        const dbus_int32_t keycode = static_cast<dbus_int32_t>(code);
        const dbus_uint32_t pressed = state;
        dbus_message_iter_append_basic(args, DBUS_TYPE_INT32, &keycode);
        dbus_message_iter_append_basic(args, DBUS_TYPE_UINT32, &pressed);
    });
}
}  // namespace

RemoteDesktopKeystroke::RemoteDesktopKeystroke(TokenStore tokens, std::chrono::milliseconds consent)
    : tokens_(std::move(tokens)), consent_(consent), offer_(remoteDesktop) {}
RemoteDesktopKeystroke::~RemoteDesktopKeystroke() = default;

bool RemoteDesktopKeystroke::isAvailable() const {
    // Asked of the portal once, at construction: this is called on the main thread. Until the portal has
    // answered the road counts as there; the session's start asks the portal off the main thread.
    return offer_.offered().value_or(true);
}

bool RemoteDesktopKeystroke::ready() {
    std::lock_guard lock(mutex_);
    if (!session_ || !session_->bus.connected()) session_ = Session::start(tokens_, consent_);
    return session_ != nullptr;
}

bool RemoteDesktopKeystroke::send(Chord chord) {
    std::lock_guard lock(mutex_);
    std::vector<std::uint32_t> keys;
    if (chord == Chord::shiftInsert) {
        keys = {keycode::leftShift, keycode::insert};
    } else {
        keys = {keycode::leftControl};
        if (chord == Chord::controlShiftV) keys.push_back(keycode::leftShift);
        keys.push_back(keycode::v);
    }
    // A session the desktop closed meanwhile (the user stopped it) is asked for again, once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!session_ || !session_->bus.connected()) session_ = Session::start(tokens_, consent_);
        if (!session_) return false;
        bool sent = true;
        for (auto key : keys) {
            sent = sent && notifyKey(session_->bus, session_->handle, key, 1);
            std::this_thread::sleep_for(pause);
        }
        for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
            sent = notifyKey(session_->bus, session_->handle, *it, 0) && sent;
            std::this_thread::sleep_for(pause);
        }
        if (sent) return true;
        session_.reset();
    }
    return false;
}

}  // namespace platform
