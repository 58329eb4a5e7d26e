#include <gtest/gtest.h>

#include <string>

#include "LorvanApp/ViewModels/Settings/PushToTalkKeyTexts.h"
#include "platform/input/KeyListener.h"

namespace {

using LorvanApp::PushToTalkKeyTexts;
using KeySource = platform::KeySource;

// What the pane, the setup and Home say of the key, by what hears it: the desktop's shortcut (asking,
// bound, none bound), the keyboard listener that took over from it, or that listener alone.
TEST(PushToTalkKeyTexts, EachStateOfTheKeySaysWhatHearsItAndWhereToBindIt) {
    struct Case {
        const char* name;
        PushToTalkKeyTexts::KeyInForce key;
        const char* desktop;
        const char* listening;
        const char* missing;
        const char* ask;
    };
    const Case cases[] = {
        {"the desktop has not said", {"", true, true, KeySource::globalShortcuts, ""}, "KDE",
         "Push-to-talk listens through your desktop's shortcuts; the desktop has not said yet which key it gives "
         "Miravo.",
         "", "Choose the key in the desktop's settings"},
        {"bound on KDE", {"Meta+Space", true, false, KeySource::globalShortcuts, ""}, "KDE",
         "Push-to-talk listens through your desktop's shortcuts: the key is Meta+Space, which the desktop gives "
         "“Hold to dictate (push-to-talk)”. Change it in System Settings › Shortcuts › Miravo.",
         "", "Choose the key in the desktop's settings"},
        {"none bound elsewhere", {"", true, false, KeySource::globalShortcuts, ""}, "ubuntu:GNOME",
         "Push-to-talk listens through your desktop's shortcuts, and no key is bound to it yet: give “Hold to dictate "
         "(push-to-talk)” a key in the desktop's keyboard shortcut settings, under Miravo.",
         "Give “Hold to dictate (push-to-talk)” a key in the desktop's keyboard shortcut settings, under Miravo.",
         "Choose the key in the desktop's settings"},
        {"after a refusal", {"Right Alt", false, false, KeySource::evdev, "the desktop refused the push-to-talk shortcut"},
         "KDE",
         "The desktop refused the push-to-talk shortcut, so push-to-talk listens through the keyboards under "
         "/dev/input, which the input group may read.",
         "", "Use the desktop's shortcut again"},
        {"X input alone", {"Right Alt", false, false, KeySource::xInput, ""}, "", "Push-to-talk listens through X input.",
         "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PushToTalkKeyTexts::listening(c.key, false, c.desktop), c.listening);
        EXPECT_EQ(PushToTalkKeyTexts::missingKey(c.key, c.desktop), c.missing);
        const bool canAsk = std::string(c.ask) != "";
        EXPECT_EQ(PushToTalkKeyTexts::askLabel(c.key, canAsk), c.ask);
    }
    EXPECT_EQ(PushToTalkKeyTexts::desktopEnded("the desktop closed the global shortcuts session",
                                               {"Right Alt", false, false, KeySource::xInput, "x"}, true),
              "The desktop closed the global shortcuts session. Push-to-talk listens through X input (XWayland) now; "
              "Settings › Dictation can ask the desktop again.");
}

}  // namespace
