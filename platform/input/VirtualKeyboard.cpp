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
#include "platform/wayland/WaylandClient.h"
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

// What the road keeps of one connection, on the client's thread: the compositor's virtual keyboards, ours once
// the first text is typed, and the keymap the user's keyboard gives every client.
class VirtualKeyboardKeystroke::Session {
public:
    Session(WaylandConnection& connection, zwp_virtual_keyboard_manager_v1* manager)
        : connection_(connection), manager_(manager) {
        seen(connection.keyboard().keymap);
        connection.onKeymap([this](const std::string& keymap) { seen(keymap); });
    }
    ~Session() {
        connection_.onKeymap({});
        if (keyboard_) zwp_virtual_keyboard_v1_destroy(keyboard_);
        zwp_virtual_keyboard_manager_v1_destroy(manager_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool open(Clock::time_point deadline) {
        if (keyboard_) return !connection_.broken();
        keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager_, connection_.seat());
        return connection_.roundtrip(deadline);
    }

    // The keymap goes over as a sealed file of its own, as the protocol asks.
    bool upload(const std::string& keymap, Clock::time_point deadline) {
        const int fd = memfd_create("miravo-keymap", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (fd < 0) return false;
        const std::size_t size = keymap.size() + 1;
        bool written = ::write(fd, keymap.c_str(), size) == static_cast<ssize_t>(size);
        if (written) fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
        if (written) zwp_virtual_keyboard_v1_keymap(keyboard_, keymapFormatXkbV1, fd, static_cast<std::uint32_t>(size));
        ::close(fd);
        modifiers(0);
        return written && connection_.flush(deadline);
    }
    void modifiers(std::uint32_t depressed) { zwp_virtual_keyboard_v1_modifiers(keyboard_, depressed, 0, 0, 0); }
    void key(std::uint32_t code, std::uint32_t state) {
        zwp_virtual_keyboard_v1_key(keyboard_, milliseconds(), code, state);
    }
    bool flush(Clock::time_point deadline) { return connection_.flush(deadline); }
    bool settle(Clock::time_point deadline) { return connection_.roundtrip(deadline); }

    // Hands every client the user's keymap again. The compositor gives each client the keymap of the keyboard
    // that typed last, ours until the user presses a key of their own: XWayland would go on with our typing
    // keymap, in which a paste's Control is not there and its key code types a character instead.
    bool restoreUserKeymap(Clock::time_point deadline) {
        if (!settle(deadline)) return false;
        if (userKeymap_.empty()) return true;
        return upload(userKeymap_, deadline) && settle(deadline);
    }

private:
    // The keymap the seat's keyboard has now: the user's, unless it is one of ours.
    void seen(const std::string& keymap) {
        if (!keymap.empty() && !isOurs(keymap)) userKeymap_ = keymap;
    }

    WaylandConnection& connection_;
    zwp_virtual_keyboard_manager_v1* manager_;
    zwp_virtual_keyboard_v1* keyboard_ = nullptr;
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

VirtualKeyboardKeystroke::VirtualKeyboardKeystroke(std::string display) {
    client_ = std::make_unique<WaylandClient>(
        std::move(display),
        WaylandClient::Handlers{[this](WaylandConnection& c) {
                                    auto* manager = c.bind<zwp_virtual_keyboard_manager_v1>(
                                        zwp_virtual_keyboard_manager_v1_interface, 1);
                                    if (manager && c.seat()) {
                                        session_ = std::make_unique<Session>(c, manager);
                                    } else if (manager) {
                                        zwp_virtual_keyboard_manager_v1_destroy(manager);
                                    }
                                    offered_ = session_ != nullptr;
                                },
                                [this] {
                                    session_.reset();
                                    offered_ = false;
                                }});
}

VirtualKeyboardKeystroke::~VirtualKeyboardKeystroke() {
    // Its thread uses the session: it goes first.
    client_.reset();
}

bool VirtualKeyboardKeystroke::isAvailable() const {
    // Asked on the main thread: what the connection found, waited for only in the first moment after the start.
    auto state = client_->state();
    if (state == WaylandClient::State::connecting) state = client_->settled(Clock::now() + availabilityWait);
    if (state == WaylandClient::State::absent) {
        // A compositor that went away and came back is found again by the next dictation.
        client_->post([](WaylandConnection&) {}, Clock::now() + std::chrono::seconds(2));
        return false;
    }
    return state == WaylandClient::State::connected && offered_;
}

bool VirtualKeyboardKeystroke::send(Chord chord) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> keys;  // key and the modifier it holds
    if (chord == Chord::shiftInsert) {
        keys = {{keycode::leftShift, shiftMask}, {keycode::insert, 0}};
    } else {
        keys = {{keycode::leftControl, controlMask}};
        if (chord == Chord::controlShiftV) keys.emplace_back(keycode::leftShift, shiftMask);
        keys.emplace_back(keycode::v, 0);
    }
    const auto deadline = Clock::now() + settleBound;
    return client_->call(
        [this, keys, deadline](WaylandConnection&) {
            if (!session_ || !session_->open(deadline) || !session_->upload(chordKeymap(), deadline)) return false;
            auto& session = *session_;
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
            return session.restoreUserKeymap(deadline);
        },
        deadline);
}

bool VirtualKeyboardKeystroke::type(const std::string& text) {
    const auto maps = typingKeymaps(scalars(text));
    if (maps.empty()) return true;
    std::size_t keys = 0;
    for (const auto& map : maps) keys += map.keys.size();
    // The keys take their pauses, and each wait for the compositor its own bound.
    const auto deadline = Clock::now() + settleBound * static_cast<long>(2 + maps.size() + keys / keysBetweenWaits) +
                          pause * static_cast<long>(keys);
    return client_->call(
        [this, maps, deadline](WaylandConnection&) {
            if (!session_ || !session_->open(deadline)) return false;
            auto& session = *session_;
            int sinceWait = 0;
            for (const auto& map : maps) {
                if (!session.upload(map.text, deadline)) return false;
                for (const auto key : map.keys) {
                    session.key(key, pressed);
                    session.key(key, released);
                    if (!session.flush(deadline)) return false;
                    if (++sinceWait == keysBetweenWaits) {
                        sinceWait = 0;
                        if (!session.settle(deadline)) return false;
                    }
                    std::this_thread::sleep_for(pause);
                }
                // The keys of this keymap reach the window before the next keymap replaces it.
                if (!session.settle(deadline)) return false;
            }
            return session.restoreUserKeymap(deadline);
        },
        deadline);
}

}  // namespace platform
