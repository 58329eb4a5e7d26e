// Another program's clipboard of several types at once, as an editor or a browser offers one (text and HTML, an
// image and its name, files): what wl-copy, with its one type, cannot offer. Through the compositor's data control,
// until another program takes the selection.
//   clipboard_offer [--primary] [--mute TYPE] TYPE=FILE...   (a type may hold "=", a file may not)
// --mute offers TYPE but never writes it: a program that hangs on one of its types.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace {
wl_seat* seat = nullptr;
zwlr_data_control_manager_v1* manager = nullptr;
std::map<std::string, std::string> contents;
std::vector<std::string> muted;
std::vector<int> held;  // the pipes of muted types, kept open
bool cancelled = false;

void global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !seat) {
        seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0) {
        manager = static_cast<zwlr_data_control_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, version < 2 ? version : 2));
    }
}
void removed(void*, wl_registry*, uint32_t) {}

void send(void*, zwlr_data_control_source_v1*, const char* type, int32_t fd) {
    for (const auto& m : muted) {
        if (m == type) {
            held.push_back(fd);
            return;
        }
    }
    const auto& data = contents[type];
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}
void cancel(void*, zwlr_data_control_source_v1*) {
    cancelled = true;
}
}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    bool primary = false;
    std::vector<std::string> order;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--primary") {
            primary = true;
        } else if (arg == "--mute" && i + 1 < argc) {
            muted.emplace_back(argv[++i]);
        } else if (const auto at = arg.rfind('='); at != std::string::npos) {
            std::ifstream in(arg.substr(at + 1), std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            order.push_back(arg.substr(0, at));
            contents[order.back()] = bytes.str();
        } else {
            return 64;
        }
    }
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return 1;
    static const wl_registry_listener listener{&global, &removed};
    wl_registry_add_listener(wl_display_get_registry(display), &listener, nullptr);
    wl_display_roundtrip(display);
    if (!seat || !manager) return 2;
    auto* device = zwlr_data_control_manager_v1_get_data_device(manager, seat);
    auto* source = zwlr_data_control_manager_v1_create_data_source(manager);
    static const zwlr_data_control_source_v1_listener sourceListener{&send, &cancel};
    zwlr_data_control_source_v1_add_listener(source, &sourceListener, nullptr);
    for (const auto& type : order) zwlr_data_control_source_v1_offer(source, type.c_str());
    if (primary) {
        if (zwlr_data_control_device_v1_get_version(device) < 2) return 3;
        zwlr_data_control_device_v1_set_primary_selection(device, source);
    } else {
        zwlr_data_control_device_v1_set_selection(device, source);
    }
    while (!cancelled && wl_display_dispatch(display) >= 0) {
    }
    return 0;
}
