#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// The window that has the keyboard focus, as the compositor names it.
struct FocusedWindow {
    // The compositor's own name for it: sway's container number, KWin's window uuid.
    std::string id;
    std::optional<std::int32_t> pid;
    // Its Wayland app id, or for an XWayland window its X class; empty where it set none.
    std::string appId;
    bool operator==(const FocusedWindow&) const = default;
};

// Which window has the keyboard focus in a Wayland session, where the compositor tells a client: sway over its
// control socket, KWin through a script of ours that it runs. Kept as the focus moves, on a thread of its own, so
// that asking costs the asker nothing. GNOME tells no client.
class WindowFocus {
public:
    virtual ~WindowFocus() = default;
    // The window in front as last told; nothing when no window has the focus, or the compositor has not told
    // (yet, or any more).
    virtual std::optional<FocusedWindow> current() const = 0;
    // Whether the compositor tells now: false before its first answer and after it went away.
    virtual bool known() const = 0;

    // The session's own: sway's where $SWAYSOCK names its socket, KWin's in a KDE Plasma session; null elsewhere.
    static std::shared_ptr<WindowFocus> forSession();
};

}  // namespace platform
