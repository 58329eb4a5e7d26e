#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/foundation/testing/ShellWord.h"
#include "platform/input/KeyListener.h"
#include "platform/input/SessionKeystroke.h"
#include "platform/input/Uinput.h"
#include "platform/input/VirtualKeyboard.h"

using platform::keysymFor;
using platform::typingKeymaps;

namespace {

TEST(VirtualKeyboardKeymaps, EachCharacterHasTheKeysymThatStandsForIt) {
    struct Case {
        char32_t character;
        std::uint32_t keysym;
    };
    const Case cases[] = {
        {U'a', 0x61},
        {U'Z', 0x5a},
        {U'~', 0x7e},
        {U' ', 0x20},
        {U'ä', 0xe4},
        {U'ß', 0xdf},
        {U'\u00a0', 0xa0},
        {U'€', 0x10020ac},
        {U'„', 0x100201e},
        {U'😀', 0x101f600},
        {U'\n', 0xff0d},
        {U'\t', 0xff09},
        {U'\x07', 0},
        {U'\x7f', 0},
        {U'\x85', 0},
        {char32_t(0xd800), 0},
        {char32_t(0x110000), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<std::uint32_t>(c.character)));
        EXPECT_EQ(keysymFor(c.character), c.keysym);
    }
}

// One key per distinct character, the same key again for a repeated one, a letter or digit on its own US key
// while that is free; a new keymap once the keys run out, never splitting what one keymap can hold.
TEST(VirtualKeyboardKeymaps, AKeyPerCharacterAndANewKeymapWhenTheKeysRunOut) {
    auto maps = typingKeymaps(U"Hallo\aö 1\nh");
    ASSERT_EQ(maps.size(), 1u);
    // H, a, l, o, space, 1 and newline on their own keys; ö has none, and h finds H's taken: both go on the first
    // printable keys left free (1's is not).
    EXPECT_EQ(maps[0].keys, (std::vector<std::uint32_t>{35, 30, 38, 38, 24, 3, 57, 2, 28, 4}));

    std::u32string many;
    for (char32_t c = 0x4e00; c < 0x4e00 + 300; ++c) many += c;
    many += many.substr(0, 10);
    maps = typingKeymaps(many);
    std::size_t typed = 0;
    std::set<std::uint32_t> first;
    for (std::size_t i = 0; i < maps.size(); ++i) {
        const std::set<std::uint32_t> distinct(maps[i].keys.begin(), maps[i].keys.end());
        if (i + 1 < maps.size()) {
            EXPECT_EQ(distinct.size(), maps[0].keys.size()) << "keymap " << i << " was not full";
        }
        EXPECT_EQ(distinct.size(), maps[i].keys.size()) << "no character repeats within a keymap here";
        typed += maps[i].keys.size();
    }
    EXPECT_EQ(typed, many.size());
    EXPECT_EQ(maps.size(), (300 + maps[0].keys.size() - 1) / maps[0].keys.size());
    EXPECT_TRUE(typingKeymaps(U"\a\b").empty());
}

// The codes of keys that mean something: a program that reads key codes (a browser's KeyboardEvent.code, a
// game's scancodes) takes a character typed on one of them for that key.
std::set<std::uint32_t> meaningfulKeys() {
    std::set<std::uint32_t> out{1, 14, 15, 28};             // Escape, Backspace, Tab, Enter
    for (auto code : {29, 42, 54, 56, 58, 97, 100, 125, 126, 127})  // modifiers, Caps Lock, Compose
        out.insert(code);
    for (std::uint32_t code = 59; code <= 70; ++code) out.insert(code);   // F1 … F10, Num Lock, Scroll Lock
    for (std::uint32_t code = 71; code <= 83; ++code) out.insert(code);   // the keypad, its arrows among them
    out.insert({55, 87, 88, 96, 98, 99, 101});                            // keypad *, F11, F12, keypad Enter …
    for (std::uint32_t code = 102; code <= 124; ++code) out.insert(code); // Home … Delete, media, Pause
    for (std::uint32_t code = 128; code <= 194; ++code) out.insert(code); // Stop … F13 … F24
    for (std::uint32_t code = 200; code <= 255; ++code) out.insert(code); // media and system keys
    return out;
}

TEST(VirtualKeyboardKeymaps, ADictationsKeysKeepOffTheKeysThatMeanSomething) {
    std::u32string text =
        U"Hello! Grüße aus Köln: 42 % weniger, sagt Frau Müller (Straße 7). „Kaffee?“ — “Tea, please.” "
        U"Quick brown foxes jump over 13 lazy dogs; #1 @ $5, 'quoted' & \"double\" [x] {y} <z> a+b=c ~`^|\\/ 😀 ";
    while (text.size() < 250) text += U"Ärger über Öl & Übermaß? Ça va, señor; øre 9 ";
    text.resize(250);
    const auto forbidden = meaningfulKeys();
    std::vector<std::uint32_t> codes;
    for (const auto& map : typingKeymaps(text)) codes.insert(codes.end(), map.keys.begin(), map.keys.end());
    ASSERT_EQ(codes.size(), text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        EXPECT_EQ(forbidden.count(codes[i]), 0u)
            << "U+" << std::hex << static_cast<std::uint32_t>(text[i]) << " on key " << std::dec << codes[i];
    }
    EXPECT_EQ(codes[0], 35u) << "H on the H key";
    EXPECT_EQ(codes[1], 18u) << "e on the E key";
    EXPECT_EQ(codes[text.find(U'4')], 5u) << "4 on the 4 key";
    EXPECT_EQ(codes[text.find(U' ')], 57u) << "a space on the space bar";
}

// XWayland compiles each keymap the compositor passes on with X's own compiler: a keymap it refuses
// leaves it without a keyboard. What it makes of ours must give every key the character's keysym.
TEST(VirtualKeyboardKeymaps, XsCompilerReadsTheKeymapsAsMeant) {
    platform::testing::ScratchFolder folder{"keymap"};
    const auto source = folder.path() / "typing.xkb";
    const auto compiled = folder.path() / "compiled.xkb";
    const auto map = typingKeymaps(U"aÄ😀\n").front();
    for (const auto& [name, text] : {std::pair{"typing", map.text}, std::pair{"chord", platform::chordKeymap()}}) {
        SCOPED_TRACE(name);
        std::ofstream(source) << text;
        using platform::testing::shellWord;
        const std::string command = "xkbcomp -xkb " + shellWord(source) + " " + shellWord(compiled) + " 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << text;
        auto out = platform::readFileContents(compiled).value_or("");
        std::erase(out, ' ');
        if (std::string(name) == "typing") {
            for (const char* symbol : {"[a]", "[Adiaeresis]", "[U0001F600]", "[Return]"}) {
                EXPECT_NE(out.find(symbol), std::string::npos) << symbol << " in\n" << out;
            }
        } else {
            for (const char* symbol : {"[Control_L]", "[Shift_L]", "[v,V]", "[Insert]"}) {
                EXPECT_NE(out.find(symbol), std::string::npos) << symbol << " in\n" << out;
            }
        }
    }
}

}  // namespace

namespace {

// A chord through uinput: every key down before any goes up, up in reverse order, each event reported on its
// own, so no key is ever held through the press of the next identical key.
TEST(UinputKeystroke, AChordIsPressedAndReleasedAsByHand) {
    using platform::PasteKeystroke;
    namespace key = platform::keycode;
    struct Case {
        PasteKeystroke::Chord chord;
        std::vector<std::pair<int, int>> keys;  // code, value
    };
    const Case cases[] = {
        {PasteKeystroke::Chord::shiftInsert,
         {{key::leftShift, 1}, {key::insert, 1}, {key::insert, 0}, {key::leftShift, 0}}},
        {PasteKeystroke::Chord::controlShiftV,
         {{key::leftControl, 1},
          {key::leftShift, 1},
          {key::v, 1},
          {key::v, 0},
          {key::leftShift, 0},
          {key::leftControl, 0}}},
    };
    for (const auto& c : cases) {
        const auto events = platform::chordEvents(c.chord);
        ASSERT_EQ(events.size(), c.keys.size() * 2);
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            EXPECT_EQ(events[2 * i].type, EV_KEY);
            EXPECT_EQ(events[2 * i].code, c.keys[i].first);
            EXPECT_EQ(events[2 * i].value, c.keys[i].second);
            EXPECT_EQ(events[2 * i + 1].type, EV_SYN);
        }
    }
}

TEST(UinputKeystroke, AbsentWithoutTheDevice) {
    platform::testing::ScratchFolder folder{"uinput"};
    platform::UinputKeystroke road((folder.path() / "uinput").string());
    EXPECT_FALSE(road.isAvailable());
    EXPECT_FALSE(road.send(platform::PasteKeystroke::Chord::shiftInsert));
}

}  // namespace

namespace {

class Road final : public platform::PasteKeystroke {
public:
    Road(std::string name, bool available, bool works = true, bool types = false)
        : name_(std::move(name)), available_(available), works_(works), types_(types) {}
    bool isAvailable() const override { return available_; }
    bool ready() override { return works_; }
    bool send(Chord) override { return works_; }
    bool typesText() const override { return types_; }
    std::string roadName() const override { return name_; }

private:
    std::string name_;
    bool available_, works_, types_;
};

// The road taken: XTest for an X window and outside Wayland, else the first Wayland road that is there; with
// none, the setup that would give one, and only under Wayland.
TEST(SessionKeystroke, TakesTheFirstRoadTheSessionOffers) {
    struct Case {
        const char* name;
        bool wayland, xInFront, portal, virtualKeyboard, x;
        std::string road;
        bool missing;
    };
    const Case cases[] = {
        {"X11 session", false, false, true, true, true, "XTest", false},
        {"X window under Wayland", true, true, true, true, true, "XTest", false},
        {"GNOME or KDE", true, false, true, true, true, "portal", false},
        {"wlroots", true, false, false, true, true, "virtual keyboard", false},
        {"no Wayland road", true, false, false, false, true, "no road", true},
        {"X11 without X", false, false, false, false, false, "no road", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::SessionKeystroke session(
            {std::make_shared<Road>("portal", c.portal), std::make_shared<Road>("virtual keyboard", c.virtualKeyboard)},
            std::make_shared<Road>("XTest", c.x), [&] { return c.xInFront; }, c.wayland, "Install the portal.");
        EXPECT_EQ(session.isAvailable(), c.road != "no road");
        EXPECT_EQ(session.roadName(), c.road);
        EXPECT_EQ(session.missing(), c.missing ? "Install the portal." : "");
    }
}

// A road that is offered but cannot serve this desktop (a portal whose backend is another desktop's) gives way
// within the same text to the next road that pastes as it does, which then stays chosen; a road that types is
// never taken in its place, for the text was readied for the clipboard.
TEST(SessionKeystroke, ARoadThatFailsGivesWayToTheNextOfItsKind) {
    platform::SessionKeystroke session({std::make_shared<Road>("portal", true, false),
                                        std::make_shared<Road>("virtual keyboard", true, true, true),
                                        std::make_shared<Road>("uinput", true)},
                                       std::make_shared<Road>("XTest", true), [] { return false; }, true, "");
    ASSERT_TRUE(session.isAvailable());
    EXPECT_EQ(session.roadName(), "portal");
    EXPECT_TRUE(session.ready());
    EXPECT_EQ(session.roadName(), "uinput");
    EXPECT_TRUE(session.send(platform::PasteKeystroke::Chord::shiftInsert));
    EXPECT_EQ(session.roadName(), "uinput");

    platform::SessionKeystroke alone({std::make_shared<Road>("portal", true, false)},
                                     std::make_shared<Road>("XTest", true), [] { return false; }, true, "");
    ASSERT_TRUE(alone.isAvailable());
    EXPECT_FALSE(alone.ready());
    EXPECT_FALSE(alone.send(platform::PasteKeystroke::Chord::shiftInsert));
}

TEST(SessionKeystroke, TheMissingSetupIsTheDesktopsOwn) {
    EXPECT_NE(platform::missingKeystrokeRoad("ubuntu:GNOME").find("xdg-desktop-portal-gnome"), std::string::npos);
    EXPECT_NE(platform::missingKeystrokeRoad("KDE").find("xdg-desktop-portal-kde"), std::string::npos);
    EXPECT_NE(platform::missingKeystrokeRoad("Hyprland").find("/dev/uinput"), std::string::npos);
    EXPECT_EQ(platform::missingKeystrokeRoad("GNOME-Flashback").find("gnome"), std::string::npos)
        << "a desktop is named whole";
}

}  // namespace
