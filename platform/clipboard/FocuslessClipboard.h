#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/clipboard/Pasteboard.h"

namespace platform {

// The clipboard as a process none of whose windows has the focus sets and reads it, for the window that has
// (the Wayland selection: WaylandSelection). Each call may block up to its bound, so none is made on the
// main thread.
class FocuslessClipboard {
public:
    virtual ~FocuslessClipboard() = default;
    // Puts the text on the clipboard and in the primary selection; `previous`, when given, receives what the
    // clipboard held, or nothing where it could not be read. False when the text is not on the clipboard.
    virtual bool set(const std::string& text, std::chrono::milliseconds bound,
                     std::optional<std::vector<PasteboardItem>>* previous = nullptr) = 0;
    // Puts back what set() gave, unless another program has written the clipboard since. False when nothing
    // was put back.
    virtual bool restore(const std::vector<PasteboardItem>& items, std::chrono::milliseconds bound) = 0;
    // How many times a program has read what set() put there, since.
    virtual int reads() const = 0;
    // Waits until reads() is more than `after` or the bound passes; reads() then.
    virtual int waitForRead(int after, std::chrono::milliseconds bound) = 0;
    // Whether the clipboard still holds what set() put there last.
    virtual bool holdsClipboard() const = 0;
};

}  // namespace platform
