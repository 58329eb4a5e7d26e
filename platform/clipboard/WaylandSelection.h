#pragma once
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/clipboard/FocuslessClipboard.h"

namespace platform {

class WaylandClient;

// The Wayland clipboard and primary selection, over a connection of its own (never the toolkit's, which may
// not be on Wayland at all), for a process none of whose windows is in front: through data control where the
// compositor offers it (KWin, the wlroots compositors), elsewhere (mutter) through a transparent window of ours
// that takes the focus for the moment the selections are read and set. What is set, and what is put back, is
// served from the connection's thread for as long as it is the selection, each reader's pipe written as it takes
// the data: a reader that stops reading costs its pipe, never a thread.
class WaylandSelection final : public FocuslessClipboard {
public:
    // An empty display name means $WAYLAND_DISPLAY. Connects at once, in the background.
    explicit WaylandSelection(std::string display = "");
    ~WaylandSelection() override;
    WaylandSelection(const WaylandSelection&) = delete;
    WaylandSelection& operator=(const WaylandSelection&) = delete;

    Placed set(const std::string& text, std::chrono::milliseconds bound) override;
    bool leave(const std::string& text, std::chrono::milliseconds bound) override;
    Restoration restore(Generation generation, std::chrono::milliseconds bound) override;
    std::vector<Request> requests(Generation generation) const override;
    std::vector<Request> waitForRequests(Generation generation, std::size_t after,
                                         std::chrono::milliseconds bound) override;
    void whenRequested(Generation generation, std::size_t after, std::function<void()> then) override;
    bool holds(Generation generation) const override;

    // The road the compositor offers, for the log; empty before the connection is made or where it offers none.
    std::string roadName() const;

    // The types a text is offered as: the MIME types toolkits ask for and the X names XWayland's clients use.
    static const std::vector<std::string>& textTypes();
    // What of the user's clipboard is kept to be put back: a type larger than this is left out, and the types
    // after the kept ones once they come to this much together.
    static constexpr std::size_t largestType = std::size_t(128) << 20;
    static constexpr std::size_t largestSelection = std::size_t(256) << 20;
    // How long the program holding the user's clipboard may take to begin each type; past it the types not yet
    // read are left out (a program that answers may take longer to write what it has).
    static constexpr std::chrono::milliseconds answerBound{750};
    // A reader that takes nothing of what we serve for this long is given up: its pipe is closed.
    static constexpr std::chrono::seconds stalledReader{10};

private:
    class State;
    std::shared_ptr<State> state_;
    // Last, so that it goes first: its thread uses the state.
    std::unique_ptr<WaylandClient> client_;
};

}  // namespace platform
