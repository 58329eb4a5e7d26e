// The user's own keyboard in a compositor without input devices: a virtual keyboard of the seat with the
// keymap it is given (the session's layout), held until the program is ended. It types only what it is told.
//   keyboard_holder KEYMAP READY [KEYS]
// READY appears once the compositor has the keyboard. Each line written to the FIFO KEYS is done in order, as a
// keyboard of the seat sends it: "down:CODE", "up:CODE", "tap:CODE", "sleep:MS" (Linux key codes). A compositor
// works out a physical keyboard's modifiers from its keys, but takes a virtual keyboard's from the client: they
// are worked out here from the same keymap, so that Shift, AltGr and the rest act as on a physical keyboard.
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace {
wl_seat* seat = nullptr;
zwp_virtual_keyboard_manager_v1* manager = nullptr;

void global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !seat) {
        seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0 && !manager) {
        manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    }
}
void removed(void*, wl_registry*, uint32_t) {}

uint32_t milliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

void pause(long ms) {
    timespec wait{ms / 1000, (ms % 1000) * 1000000};
    nanosleep(&wait, nullptr);
}

// One line of the FIFO; false for a line it does not know.
bool perform(wl_display* display, zwp_virtual_keyboard_v1* keyboard, xkb_state* state, const std::string& line) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) return false;
    const std::string verb = line.substr(0, colon);
    char* end = nullptr;
    const long value = std::strtol(line.c_str() + colon + 1, &end, 10);
    if (end == line.c_str() + colon + 1 || value < 0) return false;
    const auto key = [&](bool down) {
        const auto code = static_cast<uint32_t>(value);
        zwp_virtual_keyboard_v1_key(keyboard, milliseconds(), code,
                                    down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
        // xkb numbers the keys as X does: the Linux code plus 8.
        if (xkb_state_update_key(state, code + 8, down ? XKB_KEY_DOWN : XKB_KEY_UP) != 0) {
            zwp_virtual_keyboard_v1_modifiers(keyboard, xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED),
                                              xkb_state_serialize_mods(state, XKB_STATE_MODS_LATCHED),
                                              xkb_state_serialize_mods(state, XKB_STATE_MODS_LOCKED),
                                              xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE));
        }
        wl_display_flush(display);
    };
    if (verb == "sleep") {
        pause(value);
    } else if (verb == "down") {
        key(true);
    } else if (verb == "up") {
        key(false);
    } else if (verb == "tap") {
        key(true);
        pause(20);
        key(false);
    } else {
        return false;
    }
    return wl_display_roundtrip(display) >= 0;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 64;
    std::ifstream in(argv[1]);
    std::stringstream keymap;
    keymap << in.rdbuf();
    const std::string text = keymap.str();
    if (text.empty()) return 65;
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* layout =
        context ? xkb_keymap_new_from_string(context, text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS)
                : nullptr;
    xkb_state* state = layout ? xkb_state_new(layout) : nullptr;
    if (!state) return 65;
    // Read and written by us: the FIFO never reads as ended between two writers.
    const int keys = argc > 3 ? open(argv[3], O_RDWR | O_NONBLOCK | O_CLOEXEC) : -1;
    if (argc > 3 && keys < 0) return 66;
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return 1;
    static const wl_registry_listener listener{&global, &removed};
    wl_registry_add_listener(wl_display_get_registry(display), &listener, nullptr);
    wl_display_roundtrip(display);
    if (!seat || !manager) return 2;
    auto* keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, seat);
    const int fd = memfd_create("keymap", MFD_CLOEXEC);
    if (fd < 0 || write(fd, text.c_str(), text.size() + 1) != static_cast<ssize_t>(text.size() + 1)) return 3;
    zwp_virtual_keyboard_v1_keymap(keyboard, 1, fd, static_cast<uint32_t>(text.size() + 1));
    close(fd);
    if (wl_display_roundtrip(display) < 0) return 4;
    std::ofstream(argv[2]) << "ready\n";
    std::string pending;
    for (;;) {
        pollfd waits[2] = {{wl_display_get_fd(display), POLLIN, 0}, {keys, POLLIN, 0}};
        if (wl_display_flush(display) < 0) return 0;
        if (poll(waits, keys >= 0 ? 2 : 1, -1) < 0) continue;
        if (waits[0].revents & (POLLERR | POLLHUP)) return 0;
        if ((waits[0].revents & POLLIN) && wl_display_dispatch(display) < 0) return 0;
        if (keys < 0 || !(waits[1].revents & POLLIN)) continue;
        char buffer[512];
        for (ssize_t n; (n = read(keys, buffer, sizeof buffer)) > 0;) pending.append(buffer, static_cast<size_t>(n));
        for (size_t newline; (newline = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, newline);
            pending.erase(0, newline + 1);
            if (line.empty()) continue;
            const bool done = perform(display, keyboard, state, line);
            std::printf("%s %s\n", done ? "did" : "error", line.c_str());
            std::fflush(stdout);
        }
    }
}
