// The user's own bindings of one key alone in sway's configuration, read as sway reads it: the bindings push-to-talk
// must not replace.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/input/KeyListener.h"
#include "platform/input/SwayConfigBindings.h"

namespace {

using platform::SwayConfigBindings;
namespace keycode = platform::keycode;
// The two keysym names handed to the lookup for the right Alt key: the plain layout's name and the
// one AltGr layouts give it. The cases below show that either one matches, whatever its case.
const std::vector<std::string> rightAltNames{"Alt_R", "ISO_Level3_Shift"};

// Returns the text of the binding that `of` picks for right Alt, or nullopt when there is none.
// Without a reader of its own, each path reads as absent, so the result rests on the config text
// alone.
std::optional<std::string> found(const std::string& config, const SwayConfigBindings::ReadFile& read = nullptr) {
    const auto bindings = SwayConfigBindings::parse(config, "/nowhere", read ? read : [](const auto&) {
        return std::optional<std::string>();
    });
    const auto binding = SwayConfigBindings::of(bindings, keycode::rightAlt, rightAltNames);
    return binding ? std::optional(binding->line) : std::nullopt;
}

TEST(SwayConfigBindings, OnlyABindingOfTheKeyAloneInTheDefaultModeCounts) {
    struct Case {
        const char* name;
        std::string config;
        std::optional<std::string> binding;
    };
    // The expected text is the binding after parsing, not the raw line: variables are replaced,
    // continued lines joined and a block's command put before each entry. Codes in `bindcode` are
    // the input code plus 8, so 108 is right Alt (100 + 8) and 64 is left Alt (56 + 8).
    const Case cases[] = {
        {"by keysym", "bindsym Alt_R exec foo\n", "bindsym Alt_R exec foo"},
        {"by AltGr's keysym, any case", "bindsym iso_level3_shift exec foo\n", "bindsym iso_level3_shift exec foo"},
        {"by code, with flags", "bindcode --release --no-warn 108 exec foo\n", "bindcode --release --no-warn 108 exec foo"},
        {"through a variable", "set $ptt Alt_R\nbindsym $ptt exec foo\n", "bindsym Alt_R exec foo"},
        {"the longer variable first", "set $mod Mod4\nset $modkey Alt_R\nbindsym $modkey exec foo\n",
         "bindsym Alt_R exec foo"},
        {"a continued line", "bindsym \\\n  Alt_R exec foo\n", "bindsym Alt_R exec foo"},
        {"in a block of bindings", "bindsym {\n  Return exec term\n  Alt_R exec foo\n}\n", "bindsym Alt_R exec foo"},
        {"with a modifier: another combination", "bindsym Mod4+Alt_R exec foo\nbindsym Alt_R+a exec foo\n", std::nullopt},
        {"the left twin", "bindsym Alt_L exec foo\nbindcode 64 exec foo\n", std::nullopt},
        {"another mode's", "mode \"resize\" {\n  bindsym Alt_R mode default\n}\n", std::nullopt},
        {"a comment", "# bindsym Alt_R exec foo\n", std::nullopt},
        {"quoted words of a command", "bindsym Return exec \"echo Alt_R\"\n", std::nullopt},
        {"after another block", "input * {\n  xkb_layout de\n}\nbindsym Alt_R exec foo\n", "bindsym Alt_R exec foo"},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.config), c.binding) << c.name;
}

// Debian's sway reads /etc/sway/config.d/* through an include; a user's configuration often splits the same way.
TEST(SwayConfigBindings, IncludedFilesAreReadAsSwayReadsThem) {
    platform::testing::ScratchFolder folder("sway-config");
    std::filesystem::create_directories(folder.path() / "config.d");
    // The variable is set in one file and used in the next, so the test passes only if the glob's
    // matches are read in name order and share their variables.
    platform::writeFileAtomically(folder.path() / "config.d" / "10-keys", "set $key Alt_R\n");
    platform::writeFileAtomically(folder.path() / "config.d" / "20-ptt", "bindsym $key exec dictate\n");
    platform::writeFileAtomically(folder.path() / "self", "include self\n");
    const auto read = [](const std::filesystem::path& path) { return platform::readFileContents(path); };
    // The glob is an absolute path while `self` is relative, so the second include resolves only
    // against the folder passed as the base.
    const auto bindings = SwayConfigBindings::parse(
        "include " + (folder.path() / "config.d" / "*").string() + "\ninclude self\n", folder.path(), read);
    const auto binding = SwayConfigBindings::of(bindings, keycode::rightAlt, rightAltNames);
    // An ASSERT, because the next check dereferences the binding.
    ASSERT_TRUE(binding.has_value()) << "the included binding was not found";
    EXPECT_EQ(binding->line, "bindsym Alt_R exec dictate");
    // A file that includes itself is read to a depth, not forever.
    EXPECT_FALSE(SwayConfigBindings::of(bindings, keycode::rightControl, {"Control_R"}).has_value());
}

}  // namespace
