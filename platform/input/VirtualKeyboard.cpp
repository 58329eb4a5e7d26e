#include "platform/input/VirtualKeyboard.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/foundation/Text.h"
#include "platform/input/KeyListener.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace platform {

namespace {

// Key codes 1…247 (X key codes 9…255): the keys a keymap may give a character.
constexpr std::uint32_t firstKey = 1;
constexpr std::uint32_t lastKey = 247;
constexpr std::uint32_t keymapFormatXkbV1 = 1;
constexpr std::uint32_t released = 0;
constexpr std::uint32_t pressed = 1;
constexpr std::uint32_t shiftMask = 1u << 0;
constexpr std::uint32_t controlMask = 1u << 2;

std::u32string scalars(std::string_view utf8) {
    const std::string valid = text::withValidUTF8(utf8);
    std::u32string out;
    for (std::size_t i = 0; i < valid.size();) {
        const auto lead = static_cast<unsigned char>(valid[i]);
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length && i + k < valid.size(); ++k) {
            c = (c << 6) | (static_cast<unsigned char>(valid[i + k]) & 0x3F);
        }
        out.push_back(c);
        i += length;
    }
    return out;
}

std::string hex(std::uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%x", value);
    return buffer;
}

// The types and interpretations are the system's full sets: XWayland, which compiles every keymap the
// seat's keyboard takes, crashes on one with only the few that the keys here use.
std::string keymapText(const std::string& keycodes, const std::string& symbols) {
    return "xkb_keymap {\n"
           "xkb_keycodes \"miravo\" {\n minimum = 8;\n maximum = 255;\n" +
           keycodes +
           "};\n"
           "xkb_types \"miravo\" { include \"complete\" };\n"
           "xkb_compatibility \"miravo\" { include \"complete\" };\n"
           "xkb_symbols \"miravo\" {\n" +
           symbols + "};\n};\n";
}

std::string keycodeLine(std::uint32_t key) {
    return " <K" + std::to_string(key) + "> = " + std::to_string(key + 8) + ";\n";
}

std::uint32_t milliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

}  // namespace

// The compositor's globals this road needs, on a connection of its own.
class VirtualKeyboardKeystroke::Session {
public:
    explicit Session(const std::string& name) : display_(wl_display_connect(name.empty() ? nullptr : name.c_str())) {
        if (!display_) return;
        registry_ = wl_display_get_registry(display_);
        static const wl_registry_listener listener{&Session::global, &Session::globalRemoved};
        wl_registry_add_listener(registry_, &listener, this);
        if (wl_display_roundtrip(display_) < 0) return;
    }
    ~Session() {
        if (keyboard_) zwp_virtual_keyboard_v1_destroy(keyboard_);
        if (manager_) zwp_virtual_keyboard_manager_v1_destroy(manager_);
        if (seat_) wl_seat_destroy(seat_);
        if (registry_) wl_registry_destroy(registry_);
        if (display_) {
            wl_display_roundtrip(display_);
            wl_display_disconnect(display_);
        }
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool offersKeyboard() const { return display_ && manager_ && seat_; }

    bool open() {
        if (keyboard_) return wl_display_get_error(display_) == 0;
        if (!offersKeyboard()) return false;
        keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager_, seat_);
        return keyboard_ && wl_display_roundtrip(display_) >= 0;
    }
    bool broken() const { return !display_ || wl_display_get_error(display_) != 0; }

    // The keymap goes over as a sealed file of its own, as the protocol asks.
    bool upload(const std::string& keymap) {
        const int fd = memfd_create("miravo-keymap", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (fd < 0) return false;
        const std::size_t size = keymap.size() + 1;
        bool written = ::write(fd, keymap.c_str(), size) == static_cast<ssize_t>(size);
        if (written) fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
        if (written) zwp_virtual_keyboard_v1_keymap(keyboard_, keymapFormatXkbV1, fd, static_cast<std::uint32_t>(size));
        ::close(fd);
        return written && modifiers(0) && wl_display_flush(display_) >= 0;
    }

    bool modifiers(std::uint32_t depressed) {
        zwp_virtual_keyboard_v1_modifiers(keyboard_, depressed, 0, 0, 0);
        return true;
    }
    void key(std::uint32_t code, std::uint32_t state) {
        zwp_virtual_keyboard_v1_key(keyboard_, milliseconds(), code, state);
    }
    bool flush() { return wl_display_flush(display_) >= 0; }
    bool settle() { return wl_display_roundtrip(display_) >= 0; }

private:
    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version) {
        auto* self = static_cast<VirtualKeyboardKeystroke::Session*>(data);
        if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->seat_) {
            self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0 && !self->manager_) {
            self->manager_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
                wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
        }
        (void)version;
    }
    static void globalRemoved(void*, wl_registry*, std::uint32_t) {}

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    zwp_virtual_keyboard_manager_v1* manager_ = nullptr;
    zwp_virtual_keyboard_v1* keyboard_ = nullptr;
};

std::uint32_t keysymFor(char32_t c) {
    if (c == U'\n' || c == U'\r') return 0xff0d;
    if (c == U'\t') return 0xff09;
    if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff)) return c;
    if (c < 0xa0 || (c >= 0xd800 && c <= 0xdfff) || c > 0x10ffff) return 0;
    return 0x01000000u | c;
}

std::vector<TypingKeymap> typingKeymaps(std::u32string_view text) {
    std::vector<TypingKeymap> maps;
    std::map<std::uint32_t, std::uint32_t> keyOf;
    std::string keycodes, symbols;
    auto close = [&] {
        if (maps.empty() || maps.back().keys.empty()) return;
        maps.back().text = keymapText(keycodes, symbols);
    };
    for (const char32_t c : text) {
        const std::uint32_t keysym = keysymFor(c);
        if (keysym == 0) continue;
        auto found = keyOf.find(keysym);
        if (found == keyOf.end() && (maps.empty() || firstKey + keyOf.size() > lastKey)) {
            close();
            maps.emplace_back();
            keyOf.clear();
            keycodes.clear();
            symbols.clear();
            found = keyOf.end();
        }
        if (found == keyOf.end()) {
            const std::uint32_t key = firstKey + static_cast<std::uint32_t>(keyOf.size());
            found = keyOf.emplace(keysym, key).first;
            keycodes += keycodeLine(key);
            symbols += " key <K" + std::to_string(key) + "> { type = \"ONE_LEVEL\", symbols[Group1] = [ " +
                       hex(keysym) + " ] };\n";
        }
        maps.back().keys.push_back(found->second);
    }
    close();
    return maps;
}

std::string chordKeymap() {
    std::string keycodes;
    for (auto key : {keycode::leftControl, keycode::leftShift, keycode::v, keycode::insert})
        keycodes += keycodeLine(key);
    const auto name = [](std::uint32_t key) { return "<K" + std::to_string(key) + ">"; };
    const std::string symbols =
        " key " + name(keycode::leftControl) + " { type = \"ONE_LEVEL\", symbols[Group1] = [ Control_L ] };\n" +
        " key " + name(keycode::leftShift) + " { type = \"ONE_LEVEL\", symbols[Group1] = [ Shift_L ] };\n" + " key " +
        name(keycode::v) + " { type = \"ALPHABETIC\", symbols[Group1] = [ v, V ] };\n" + " key " +
        name(keycode::insert) + " { type = \"ONE_LEVEL\", symbols[Group1] = [ Insert ] };\n" +
        " modifier_map Control { " + name(keycode::leftControl) + " };\n" + " modifier_map Shift { " +
        name(keycode::leftShift) + " };\n";
    return keymapText(keycodes, symbols);
}

VirtualKeyboardKeystroke::VirtualKeyboardKeystroke(std::string display) : display_(std::move(display)) {}
VirtualKeyboardKeystroke::~VirtualKeyboardKeystroke() = default;

bool VirtualKeyboardKeystroke::isAvailable() const {
    std::lock_guard lock(mutex_);
    if (session_ && !session_->broken()) return true;
    return Session(display_).offersKeyboard();
}

VirtualKeyboardKeystroke::Session* VirtualKeyboardKeystroke::opened() {
    // A compositor that went away and came back gets a new connection.
    if (session_ && session_->broken()) session_.reset();
    if (!session_) session_ = std::make_unique<Session>(display_);
    if (!session_->open()) {
        session_.reset();
        return nullptr;
    }
    return session_.get();
}

bool VirtualKeyboardKeystroke::send(Chord chord) {
    std::lock_guard lock(mutex_);
    auto* keyboard = opened();
    if (!keyboard || !keyboard->upload(chordKeymap())) return false;
    auto& session = *keyboard;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> keys;  // key and the modifier it holds
    if (chord == Chord::shiftInsert) {
        keys = {{keycode::leftShift, shiftMask}, {keycode::insert, 0}};
    } else {
        keys = {{keycode::leftControl, controlMask}};
        if (chord == Chord::controlShiftV) keys.emplace_back(keycode::leftShift, shiftMask);
        keys.emplace_back(keycode::v, 0);
    }
    std::uint32_t held = 0;
    for (auto [key, mask] : keys) {
        session.key(key, pressed);
        held |= mask;
        session.modifiers(held);
    }
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
        session.key(it->first, released);
        held &= ~it->second;
        session.modifiers(held);
    }
    return session.settle();
}

bool VirtualKeyboardKeystroke::type(const std::string& text) {
    const auto maps = typingKeymaps(scalars(text));
    if (maps.empty()) return true;
    std::lock_guard lock(mutex_);
    auto* keyboard = opened();
    if (!keyboard) return false;
    auto& session = *keyboard;
    int sinceWait = 0;
    for (const auto& map : maps) {
        if (!session.upload(map.text)) return false;
        for (const auto key : map.keys) {
            session.key(key, pressed);
            session.key(key, released);
            if (!session.flush()) return false;
            if (++sinceWait == keysBetweenWaits) {
                sinceWait = 0;
                if (!session.settle()) return false;
            }
            std::this_thread::sleep_for(pause);
        }
        // The keys of this keymap reach the window before the next keymap replaces it.
        if (!session.settle()) return false;
    }
    return true;
}

}  // namespace platform
