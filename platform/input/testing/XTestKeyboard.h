#pragma once
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdint>
#include <stdexcept>

namespace platform::testing {

// The typing user of the session tests: key presses sent through XTest on a connection of its own.
class XTestKeyboard {
public:
    XTestKeyboard() : display_(XOpenDisplay(nullptr)) {
        if (!display_) throw std::runtime_error("no X display for XTest");
    }
    ~XTestKeyboard() { XCloseDisplay(display_); }
    XTestKeyboard(const XTestKeyboard&) = delete;
    XTestKeyboard& operator=(const XTestKeyboard&) = delete;

    // Linux input key codes, as the listeners report them.
    void press(std::uint32_t code) { send(code, True); }
    void release(std::uint32_t code) { send(code, False); }
    void tap(std::uint32_t code) {
        press(code);
        release(code);
    }
    Display* display() const { return display_; }

private:
    void send(std::uint32_t code, Bool down) {
        XTestFakeKeyEvent(display_, code + 8, down, CurrentTime);
        XSync(display_, False);
    }
    Display* display_;
};

}  // namespace platform::testing
