// The user's own keyboard in a compositor without input devices: a virtual keyboard of the seat with the
// keymap it is given (the session's layout), held until the program is ended. It types nothing.
//   keyboard_holder KEYMAP READY
// READY appears once the compositor has the keyboard.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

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
}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 64;
    std::ifstream in(argv[1]);
    std::stringstream keymap;
    keymap << in.rdbuf();
    const std::string text = keymap.str();
    if (text.empty()) return 65;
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
    while (wl_display_dispatch(display) >= 0) {
    }
    return 0;
}
