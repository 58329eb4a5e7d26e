#pragma once
#include <chrono>
#include <cstdint>
#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/input/PasteKeystroke.h"

namespace platform {

class WaylandClient;

// A keymap made for the characters of one stretch of text: each distinct character has a key of its own
// whose only level is that character, so no modifier is pressed and the layout of the user's keyboard
// plays no part (a German or French layout types the same text as a US one).
struct TypingKeymap {
    // In the XKB text format; its keys and symbols are all here, its types and interpretations come from the
    // system's keyboard data ("complete"), which every Wayland client's keyboard library reads.
    std::string text;
    // The Linux key code to press for each character this keymap types, in order.
    std::vector<std::uint32_t> keys;
};

// The keysym that stands for a character: Return and Tab for newline and tab, the character itself for
// Latin-1, the Unicode keysym otherwise. Zero for a character that is not typed (another control, a
// surrogate, past Unicode).
std::uint32_t keysymFor(char32_t character);

// The keymaps that type the text in order. A character goes on its own key of the US layout where that key is
// still free (a, A on the A key; newline on Return), the others on the free keys of the US layout's printable
// characters and on codes no key has: never on Escape, Backspace, a modifier, an arrow, a function or a media
// key, which programs that read key codes would take it for. A new keymap starts where the next character
// would need more keys than that. Characters without a keysym are dropped.
std::vector<TypingKeymap> typingKeymaps(std::u32string_view text);

// The keymap of the paste chords: Control, Shift, V and Insert on their usual key codes.
std::string chordKeymap();

// Types through the virtual keyboard of a wlroots compositor (sway, labwc): a keyboard of the seat whose
// keymap this process uploads, so the focused Wayland window receives exactly the characters of the text.
// The keyboard is made at the first text and kept: a seat whose last keyboard goes away takes XWayland down
// with it (where no other keyboard is plugged in), and each new one is configured anew by the compositor.
// After each text or chord the user's keymap, read from the seat before ours was used, is put back on it: the
// compositor hands every client the keymap of the keyboard that typed last. Over a connection of its own, made
// in the background at construction; every wait for the compositor is bounded.
class VirtualKeyboardKeystroke final : public PasteKeystroke {
public:
    using Clock = std::chrono::steady_clock;
    // An empty display name means $WAYLAND_DISPLAY.
    explicit VirtualKeyboardKeystroke(std::string display = "");
    ~VirtualKeyboardKeystroke() override;
    // The compositor answered and offers the virtual keyboard and a seat. Opens no connection: it answers from
    // the one made in the background, waiting for it only within `availabilityWait` of the construction.
    bool isAvailable() const override;
    bool send(Chord chord) override;
    bool typesText() const override { return true; }
    bool type(const std::string& text) override;
    std::string roadName() const override { return "the Wayland virtual keyboard"; }

    // Each key goes down and up before the next one, and after this many keys the compositor is waited for,
    // so a client that reads slowly is never sent more than it holds (a key held too long repeats).
    static constexpr int keysBetweenWaits = 16;
    static constexpr std::chrono::microseconds pause{500};
    // How long the compositor may take to take a keymap or a run of keys.
    static constexpr std::chrono::seconds settleBound{2};
    static constexpr std::chrono::milliseconds availabilityWait{100};

private:
    class Session;
    // On the client's thread only.
    std::unique_ptr<Session> session_;
    std::atomic<bool> offered_{false};
    // Last, so that it goes first: its thread uses the session.
    std::unique_ptr<WaylandClient> client_;
};

}  // namespace platform
