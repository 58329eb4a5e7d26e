#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/wayland/WaylandConnection.h"

namespace platform {

enum class SelectionKind { clipboard = 0, primary = 1 };

// How one compositor lets a client that has no window in front read and set its selections: data control where it
// offers it, a window of ours that takes the focus for a moment elsewhere. Used on the connection's thread only.
class SelectionRoad {
public:
    using Clock = WaylandConnection::Clock;
    // Told, on the connection's thread, what the compositor asks of the sources put() made.
    struct Listener {
        virtual ~Listener() = default;
        // A program asks for `type` of what `source` offers, written into `fd`, which is the listener's now.
        virtual void requested(std::uint64_t source, const std::string& type, int fd) = 0;
        // The source is no longer the selection: another program set it, or the compositor took it back.
        virtual void cancelled(std::uint64_t source) = 0;
    };
    virtual ~SelectionRoad() = default;

    // For the log: "the ext data control", "the wlroots data control", "a window that takes the focus".
    virtual std::string name() const = 0;
    virtual bool hasPrimary() const = 0;
    // Runs `use` where the selections may be read and set (at once with data control; with the focus road, for
    // the moment a window of ours has the focus), after the compositor has answered everything sent before;
    // then waits for it to have taken what `use` set (with the focus road, made again where the compositor refused
    // it). False when that moment did not come by the deadline, or what was set was still refused then.
    virtual bool access(Clock::time_point deadline, const std::function<void()>& use) = 0;
    // Within access(): the types the selection now offers; none when it is empty.
    virtual std::vector<std::string> offered(SelectionKind which) const = 0;
    // Within access(): asks the selection's owner to write that type into `fd` (which the caller keeps).
    virtual void receive(SelectionKind which, const std::string& type, int fd) = 0;
    // Within access(): offers the types as the selection, its requests told under the number returned; none
    // clears it (0).
    virtual std::uint64_t put(SelectionKind which, const std::vector<std::string>& types) = 0;
};

// The road this connection's compositor offers: the ext data control, else the wlroots one, else the focus
// window; null when it has none of them.
std::unique_ptr<SelectionRoad> makeSelectionRoad(WaylandConnection& connection, SelectionRoad::Listener& listener);

}  // namespace platform
