#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/testing/ScratchFolder.h"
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

// One key per distinct character, the same key again for a repeated one; a new keymap once the keys run out,
// never splitting what one keymap can hold.
TEST(VirtualKeyboardKeymaps, AKeyPerCharacterAndANewKeymapWhenTheKeysRunOut) {
    auto maps = typingKeymaps(U"Hallo\aö");
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0].keys, (std::vector<std::uint32_t>{1, 2, 3, 3, 4, 5}));

    std::u32string many;
    for (char32_t c = 0x4e00; c < 0x4e00 + 300; ++c) many += c;
    many += many.substr(0, 10);
    maps = typingKeymaps(many);
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_EQ(maps[0].keys.size(), 247u);
    EXPECT_EQ(maps[1].keys.size(), 63u);
    EXPECT_EQ(maps[1].keys.front(), 1u);
    EXPECT_EQ(std::set<std::uint32_t>(maps[1].keys.begin(), maps[1].keys.end()).size(), 63u);
    EXPECT_TRUE(typingKeymaps(U"\a\b").empty());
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
        const std::string command = "xkbcomp -xkb " + source.string() + " " + compiled.string() + " 2>&1";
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
