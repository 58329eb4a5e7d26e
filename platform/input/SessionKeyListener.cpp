#include "platform/input/EvdevKeyListener.h"
#include "platform/input/KeyListener.h"
#include "platform/input/XInputKeyListener.h"

namespace platform {

std::shared_ptr<KeyListener> makeSessionKeyListener() {
    auto x = std::make_shared<XInputKeyListener>();
    if (x->isAvailable()) return x;
    auto evdev = std::make_shared<EvdevKeyListener>();
    if (evdev->isAvailable()) return evdev;
    // Its start() says what is missing.
    return x;
}

}  // namespace platform
