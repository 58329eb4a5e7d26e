/*
 * Makes a kernel virtual keyboard on first use and writes paste chords to it. Under the lock, send
 * has open make the keyboard if there is none yet, then writes the events of chordEvents one at a
 * time. The descriptor is kept for later sends and given up in the destructor.
 */
#include "platform/input/Uinput.h"

#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "platform/input/KeyListener.h"

namespace platform {

namespace {

std::vector<std::uint32_t> chordKeys(PasteKeystroke::Chord chord) {
    if (chord == PasteKeystroke::Chord::shiftInsert) return {keycode::leftShift, keycode::insert};
    std::vector<std::uint32_t> keys{keycode::leftControl};
    if (chord == PasteKeystroke::Chord::controlShiftV) keys.push_back(keycode::leftShift);
    keys.push_back(keycode::v);
    return keys;
}

input_event event(std::uint16_t type, std::uint16_t code, std::int32_t value) {
    input_event e{};
    e.type = type;
    e.code = code;
    e.value = value;
    return e;
}

}  // namespace

// Each key gives four events, two down and two up, so Shift+Insert makes 8 and Control+Shift+V
// makes 12.
std::vector<input_event> chordEvents(PasteKeystroke::Chord chord) {
    const auto keys = chordKeys(chord);
    std::vector<input_event> events;
    for (auto key : keys) {
        events.push_back(event(EV_KEY, static_cast<std::uint16_t>(key), 1));
        events.push_back(event(EV_SYN, SYN_REPORT, 0));
    }
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
        events.push_back(event(EV_KEY, static_cast<std::uint16_t>(*it), 0));
        events.push_back(event(EV_SYN, SYN_REPORT, 0));
    }
    return events;
}

UinputKeystroke::UinputKeystroke(std::string device) : device_(std::move(device)) {}

UinputKeystroke::~UinputKeystroke() {
    if (fd_ < 0) return;
    ioctl(fd_, UI_DEV_DESTROY);
    ::close(fd_);
}

bool UinputKeystroke::isAvailable() const {
    return ::access(device_.c_str(), W_OK) == 0;
}

bool UinputKeystroke::open() {
    if (fd_ >= 0) return true;
    const int fd = ::open(device_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    bool made = ioctl(fd, UI_SET_EVBIT, EV_KEY) == 0 && ioctl(fd, UI_SET_EVBIT, EV_SYN) == 0;
    // Each key that chordKeys can return has to be declared here, before UI_DEV_CREATE: the kernel
    // drops events for keys the device did not declare.
    for (auto key : {keycode::leftControl, keycode::leftShift, keycode::v, keycode::insert}) {
        made = made && ioctl(fd, UI_SET_KEYBIT, key) == 0;
    }
    uinput_setup setup{};
    setup.id.bustype = BUS_VIRTUAL;
    setup.id.vendor = 0x1209;
    setup.id.product = 0x4d52;
    std::strncpy(setup.name, "Miravo paste keyboard", UINPUT_MAX_NAME_SIZE - 1);
    made = made && ioctl(fd, UI_DEV_SETUP, &setup) == 0 && ioctl(fd, UI_DEV_CREATE) == 0;
    // fd_ is still -1 here, so the next send tries again from the start.
    if (!made) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    std::this_thread::sleep_for(settle);
    return true;
}

bool UinputKeystroke::send(Chord chord) {
    std::lock_guard lock(mutex_);
    if (!open()) return false;
    bool sent = true;
    for (const auto& e : chordEvents(chord)) {
        // The write stands before "&& sent" so that it runs even after one has failed: the key
        // releases are still tried, and the result stays false.
        sent = ::write(fd_, &e, sizeof e) == static_cast<ssize_t>(sizeof e) && sent;
        if (e.type == EV_SYN) std::this_thread::sleep_for(pause);
    }
    return sent;
}

}  // namespace platform
