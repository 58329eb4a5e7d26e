#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// The clipboard as a process none of whose windows has the focus sets and reads it, for the window that has
// (the Wayland selection: WaylandSelection). Each text set is a generation of its own. What the user had on the
// clipboard and in the primary selection is kept when a text of ours goes there, and put back by restore();
// texts of ours set one after another keep what the user had before the first of them. Calls that talk to the
// compositor block up to their bound, so none is made on the main thread.
class FocuslessClipboard {
public:
    using Generation = std::uint64_t;
    // A program asked for a text of ours.
    struct Request {
        // Since the text was set.
        std::chrono::milliseconds after{0};
        // The type it asked for ("text/plain;charset=utf-8").
        std::string type;
        // From the primary selection (a middle click, a terminal's Shift+Insert) rather than the clipboard.
        bool primary = false;
    };
    struct Placed {
        // 0 when the text is not on the clipboard.
        Generation generation = 0;
        // What the user had on the clipboard is known (all of it, or all but `skipped`): restore() can put it back.
        bool saved = false;
        // The types of the user's clipboard and primary selection left out: too large, or their program too slow.
        std::vector<std::string> skipped;
    };
    enum class Restored {
        putBack,     // what the user had is there again
        changed,     // another program wrote it since: left alone
        superseded,  // a later text of ours is there: its own restore puts back what the user had
        unknown,     // what the user had could not be read: the text stays
        failed,      // the compositor refused, or did not answer within the bound
    };
    struct Restoration {
        Restored clipboard = Restored::failed;
        Restored primary = Restored::failed;
    };

    virtual ~FocuslessClipboard() = default;
    // Puts the text on the clipboard and in the primary selection, keeping what the user had in each.
    virtual Placed set(const std::string& text, std::chrono::milliseconds bound) = 0;
    // Puts the text on the clipboard and in the primary selection for the user to paste by hand: it is then what
    // the user has, which a later text's restore puts back. False when it is not there.
    virtual bool leave(const std::string& text, std::chrono::milliseconds bound) = 0;
    // Puts back what the user had before the generation, in the clipboard and the primary selection each, where
    // the generation is still there.
    virtual Restoration restore(Generation generation, std::chrono::milliseconds bound) = 0;
    // The requests for the generation's text so far, in order.
    virtual std::vector<Request> requests(Generation generation) const = 0;
    // Waits until more than `after` requests came for the generation, or it is gone, or the bound passes.
    virtual std::vector<Request> waitForRequests(Generation generation, std::size_t after,
                                                 std::chrono::milliseconds bound) = 0;
    // Calls `then` once, on a thread of the clipboard's, when more than `after` requests came for the
    // generation; never when the generation goes first (another program's copy, a later text, a restore).
    virtual void whenRequested(Generation generation, std::size_t after, std::function<void()> then) = 0;
    // Whether the generation's text is still on the clipboard.
    virtual bool holds(Generation generation) const = 0;
};

}  // namespace platform
