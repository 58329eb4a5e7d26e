#include "platform/input/VirtualKeyboard.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "platform/foundation/Text.h"
#include "platform/input/KeyListener.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace platform {

namespace {

// The keys a typing keymap may give a character, as Linux key codes: the keys of the US layout's printable
// characters, then codes no key has. Never Escape, Backspace, a modifier, an arrow, a function or a media key:
// programs that read key codes (a browser's KeyboardEvent.code, a game's scancodes) would take a dictated
// letter for that key.
constexpr std::uint32_t typingKeys[] = {
    2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,                  // 1 … =
    16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,                  // q … ]
    30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41,                  // a … `
    43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53,                      // \ z … /
    57, 86,                                                          // space, the key left of z on ISO keyboards
    84, 195, 196, 197, 198, 199,                                     // codes of no key
};
constexpr std::uint32_t enterKey = 28;
constexpr std::uint32_t tabKey = 15;
constexpr std::uint32_t returnKeysym = 0xff0d;
constexpr std::uint32_t tabKeysym = 0xff09;

// The key of the character on a US keyboard (either level), or 0: where the character goes while that key is
// free, so that a program reading key codes sees the key it expects. Return and Tab have theirs.
std::uint32_t homeKey(std::uint32_t keysym) {
    if (keysym == returnKeysym) return enterKey;
    if (keysym == tabKeysym) return tabKey;
    static const std::map<char, std::uint32_t> keys = [] {
        std::map<char, std::uint32_t> out;
        const std::pair<const char*, std::uint32_t> rows[] = {
            {"1!", 2},  {"2@", 3},  {"3#", 4},  {"4$", 5},  {"5%", 6},  {"6^", 7},  {"7&", 8},  {"8*", 9},
            {"9(", 10}, {"0)", 11}, {"-_", 12}, {"=+", 13}, {"qQ", 16}, {"wW", 17}, {"eE", 18}, {"rR", 19},
            {"tT", 20}, {"yY", 21}, {"uU", 22}, {"iI", 23}, {"oO", 24}, {"pP", 25}, {"[{", 26}, {"]}", 27},
            {"aA", 30}, {"sS", 31}, {"dD", 32}, {"fF", 33}, {"gG", 34}, {"hH", 35}, {"jJ", 36}, {"kK", 37},
            {"lL", 38}, {";:", 39}, {"'\"", 40}, {"`~", 41}, {"\\|", 43}, {"zZ", 44}, {"xX", 45}, {"cC", 46},
            {"vV", 47}, {"bB", 48}, {"nN", 49}, {"mM", 50}, {",<", 51}, {".>", 52}, {"/?", 53}, {" ", 57}};
        for (const auto& [characters, key] : rows) {
            for (const char* c = characters; *c; ++c) out[*c] = key;
        }
        return out;
    }();
    if (keysym > 0x7e) return 0;
    auto found = keys.find(static_cast<char>(keysym));
    return found == keys.end() ? 0 : found->second;
}

// How many characters a keymap holds: one per key (Return and Tab are on keys of their own).
bool takesAKey(std::uint32_t keysym) {
    return keysym != returnKeysym && keysym != tabKeysym;
}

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

// Our keymaps name their key codes so; the compositor hands a keymap on with that name.
constexpr const char* keycodesName = "miravo";

bool isOurs(const std::string& keymap) {
    return keymap.find(std::string("xkb_keycodes \"") + keycodesName + "\"") != std::string::npos;
}

// The types and interpretations are the system's full sets: XWayland, which compiles every keymap the
// seat's keyboard takes, crashes on one with only the few that the keys here use.
std::string keymapText(const std::string& keycodes, const std::string& symbols) {
    return "xkb_keymap {\n"
           "xkb_keycodes \"" + std::string(keycodesName) + "\" {\n minimum = 8;\n maximum = 255;\n" +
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
        if (seatKeyboard_) wl_keyboard_destroy(seatKeyboard_);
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
        // The seat's keyboard, then its keymap: the user's, read before ours can be the seat's.
        if (wl_display_roundtrip(display_) < 0 || wl_display_roundtrip(display_) < 0) return false;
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

    // Hands every client the user's keymap again. The compositor gives each client the keymap of the keyboard
    // that typed last, ours until the user presses a key of their own: XWayland would go on with our typing
    // keymap, in which a paste's Control is not there and its key code types a character instead.
    bool restoreUserKeymap() {
        if (!settle()) return false;
        if (userKeymap_.empty()) return true;
        return upload(userKeymap_) && settle();
    }

private:
    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version) {
        auto* self = static_cast<VirtualKeyboardKeystroke::Session*>(data);
        if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->seat_) {
            self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
            static const wl_seat_listener listener{&Session::capabilities, &Session::seatName};
            wl_seat_add_listener(self->seat_, &listener, self);
        } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0 && !self->manager_) {
            self->manager_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
                wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
        }
        (void)version;
    }
    static void globalRemoved(void*, wl_registry*, std::uint32_t) {}

    static void capabilities(void* data, wl_seat* seat, std::uint32_t capabilities) {
        auto* self = static_cast<VirtualKeyboardKeystroke::Session*>(data);
        if (!(capabilities & WL_SEAT_CAPABILITY_KEYBOARD) || self->seatKeyboard_) return;
        self->seatKeyboard_ = wl_seat_get_keyboard(seat);
        static const wl_keyboard_listener listener{&Session::keymap, &Session::enter,     &Session::leave,
                                                   &Session::key,    &Session::modifiers, &Session::repeat};
        wl_keyboard_add_listener(self->seatKeyboard_, &listener, self);
    }
    static void seatName(void*, wl_seat*, const char*) {}
    // The keymap the seat's keyboard has now: the user's, unless it is one of ours.
    static void keymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
        auto* self = static_cast<VirtualKeyboardKeystroke::Session*>(data);
        if (format == keymapFormatXkbV1 && size > 0) {
            void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (mapped != MAP_FAILED) {
                const char* text = static_cast<const char*>(mapped);
                std::string keymap(text, strnlen(text, size));
                munmap(mapped, size);
                if (!isOurs(keymap)) self->userKeymap_ = std::move(keymap);
            }
        }
        ::close(fd);
    }
    static void enter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
    static void leave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
    static void key(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
    static void modifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                          std::uint32_t) {}
    static void repeat(void*, wl_keyboard*, std::int32_t, std::int32_t) {}

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    zwp_virtual_keyboard_manager_v1* manager_ = nullptr;
    zwp_virtual_keyboard_v1* keyboard_ = nullptr;
    // The seat's keyboard as any client sees it, which tells the keymap every client has.
    wl_keyboard* seatKeyboard_ = nullptr;
    std::string userKeymap_;
};

std::uint32_t keysymFor(char32_t c) {
    if (c == U'\n' || c == U'\r') return 0xff0d;
    if (c == U'\t') return 0xff09;
    if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff)) return c;
    if (c < 0xa0 || (c >= 0xd800 && c <= 0xdfff) || c > 0x10ffff) return 0;
    return 0x01000000u | c;
}

std::vector<TypingKeymap> typingKeymaps(std::u32string_view text) {
    // The stretches of text whose characters one keymap holds.
    std::vector<std::vector<std::uint32_t>> stretches;
    std::set<std::uint32_t> distinct;
    std::size_t keysTaken = 0;
    for (const char32_t c : text) {
        const std::uint32_t keysym = keysymFor(c);
        if (keysym == 0) continue;
        const bool added = !distinct.count(keysym);
        if (stretches.empty() || (added && takesAKey(keysym) && keysTaken == std::size(typingKeys))) {
            stretches.emplace_back();
            distinct.clear();
            keysTaken = 0;
        }
        if (!distinct.count(keysym)) {
            distinct.insert(keysym);
            if (takesAKey(keysym)) ++keysTaken;
        }
        stretches.back().push_back(keysym);
    }

    std::vector<TypingKeymap> maps;
    for (const auto& stretch : stretches) {
        // Each character on its own key where that key is free, the others on the first free keys after.
        std::vector<std::uint32_t> order;
        for (auto keysym : stretch) {
            if (std::find(order.begin(), order.end(), keysym) == order.end()) order.push_back(keysym);
        }
        std::map<std::uint32_t, std::uint32_t> keyOf;
        std::set<std::uint32_t> used;
        for (auto keysym : order) {
            const auto home = homeKey(keysym);
            if (home != 0 && used.insert(home).second) keyOf[keysym] = home;
        }
        const auto* next = std::begin(typingKeys);
        for (auto keysym : order) {
            if (keyOf.count(keysym)) continue;
            while (used.count(*next)) ++next;
            keyOf[keysym] = *next;
            used.insert(*next);
        }
        std::string keycodes, symbols;
        for (auto keysym : order) {
            const auto key = keyOf[keysym];
            keycodes += keycodeLine(key);
            symbols += " key <K" + std::to_string(key) + "> { type = \"ONE_LEVEL\", symbols[Group1] = [ " +
                       hex(keysym) + " ] };\n";
        }
        TypingKeymap map;
        map.text = keymapText(keycodes, symbols);
        for (auto keysym : stretch) map.keys.push_back(keyOf[keysym]);
        maps.push_back(std::move(map));
    }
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
    return session.restoreUserKeymap();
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
    return session.restoreUserKeymap();
}

}  // namespace platform
