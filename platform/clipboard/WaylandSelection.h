#pragma once
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/clipboard/FocuslessClipboard.h"

namespace platform {

// The Wayland clipboard and primary selection, over a connection of its own (never the toolkit's, which may
// not be on Wayland at all), for a process none of whose windows is in front. A compositor takes a selection
// only from the client that has the keyboard focus, with that focus's serial: where it offers data control
// (KWin, the wlroots compositors) no focus is needed; elsewhere (mutter) a transparent window of ours takes
// the focus for the moment the selection is read and set and then goes, and the compositor gives the focus
// back to the window that had it. What is set is served from this object's own thread for as long as it holds
// the selection. Every call blocks up to its bound: none belongs on a thread that must keep answering a user.
class WaylandSelection final : public FocuslessClipboard {
public:
    // An empty display name means $WAYLAND_DISPLAY.
    explicit WaylandSelection(std::string display = "");
    ~WaylandSelection() override;
    WaylandSelection(const WaylandSelection&) = delete;
    WaylandSelection& operator=(const WaylandSelection&) = delete;

    bool set(const std::string& text, std::chrono::milliseconds bound,
             std::optional<std::vector<PasteboardItem>>* previous = nullptr) override;
    // An empty list leaves the clipboard empty.
    bool restore(const std::vector<PasteboardItem>& items, std::chrono::milliseconds bound) override;
    int reads() const override;
    int waitForRead(int after, std::chrono::milliseconds bound) override;
    bool holdsClipboard() const override;

    // The types a text is offered as: the MIME types toolkits ask for and the X names XWayland's clients use.
    static const std::vector<std::string>& textTypes();

private:
    class Connection;
    Connection* connection();

    std::string display_;
    std::mutex mutex_;
    std::unique_ptr<Connection> connection_;
};

}  // namespace platform
