/*
 * Compares, word for word, the sentences and button labels that PushToTalkKeyTexts builds from a
 * KeyInForce value. Both tests walk a table: a row holds one state of the key and the expected
 * texts, and the loop passes that state to the static functions and compares what comes back. The
 * first table covers the desktop's global shortcuts and the listeners that stand in for them, the
 * second sway's bindings and GNOME's extension. No desktop or keyboard is needed, since the state
 * is written out by hand. A change of wording in the texts has to be made here as well.
 */
#include <gtest/gtest.h>

#include <string>

#include "LorvanApp/ViewModels/Settings/PushToTalkKeyTexts.h"
#include "platform/input/KeyListener.h"
#include "platform/input/ShellExtension.h"

namespace {

using LorvanApp::PushToTalkKeyTexts;
using KeySource = platform::KeySource;

// What the pane, the setup and Home say of the key, by what hears it: the desktop's shortcut (asking,
// bound, none bound), the keyboard listener that took over from it, or that listener alone.
TEST(PushToTalkKeyTexts, EachStateOfTheKeySaysWhatHearsItAndWhereToBindIt) {
    struct Case {
        const char* name;
        // The state handed to all the text functions. These rows stop at the fifth value, the
        // reason the desktop's way ended; the next test's rows add a sixth, the desktop's own way
        // of hearing the key.
        PushToTalkKeyTexts::KeyInForce key;
        // A desktop name, which may be a colon-separated list such as ubuntu:GNOME. It decides
        // where the user is sent: KDE gives "System Settings › Shortcuts › Miravo", the other the
        // general keyboard shortcut settings.
        const char* desktop;
        const char* listening;
        // Empty unless the desktop has answered and no key is bound. While its answer is still
        // out, there is nothing to tell the user to do.
        const char* missing;
        const char* ask;
    };
    // The two flags after the key's name are read together with it: true, true is a desktop still
    // to answer; true, false with "Meta+Space" is a bound key; true, false with no name is none
    // bound; false, false is a listener other than the desktop's shortcuts.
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
        // Names the row in a failure message. The checks are EXPECT, so one wrong text does not
        // hide the rows after it.
        SCOPED_TRACE(c.name);
        // With false as the second argument, X input is named plainly; the next test passes true
        // and expects "X input (XWayland)".
        EXPECT_EQ(PushToTalkKeyTexts::listening(c.key, false, c.desktop), c.listening);
        EXPECT_EQ(PushToTalkKeyTexts::missingKey(c.key, c.desktop), c.missing);
        // The expected label also sets the argument: a row without a label asks with false and
        // must get an empty text back.
        const bool canAsk = std::string(c.ask) != "";
        EXPECT_EQ(PushToTalkKeyTexts::askLabel(c.key, canAsk), c.ask);
    }
    // The reason comes from the first argument, not from the "x" in the state. It gets a capital
    // and a full stop, and the listener now in force follows it.
    EXPECT_EQ(PushToTalkKeyTexts::desktopEnded("the desktop closed the global shortcuts session",
                                               {"Right Alt", false, false, KeySource::xInput, "x"}, true),
              "The desktop closed the global shortcuts session. Push-to-talk listens through X input (XWayland) now; "
              "Settings › Dictation can ask the desktop again.");
}

// sway's bindings and GNOME's extension hear the key themselves: where one ended, the setup and the settings say
// why in the desktop's words and offer what mends it (switch the extension on, install it, ask sway again), or
// say that only a new login does; the input group is not offered where the desktop has a road of its own.
TEST(PushToTalkKeyTexts, TheDesktopsOwnRoadsSayWhatMendsThemAndNeverTheInputGroup) {
    using platform::shell::State;
    // Takes the reason from the extension's own explanation of its state, so the rows below also
    // pin that wording as it reads inside the longer sentences.
    const auto gnome = [](State state) { return platform::shell::explanation({state, ""}); };
    struct Case {
        const char* name;
        PushToTalkKeyTexts::KeyInForce key;
        const char* listening;
        const char* ask;
        // Three meanings: a text to compare, an empty text where nothing ended, and nullptr where
        // the row leaves this message unchecked.
        const char* told;
    };
    // The fourth value is what hears the key now, the sixth the desktop's own way. With xInput in
    // force in both, shellExtension leads to "Switch on Miravo's GNOME Shell extension" and
    // swayBindings to "Use sway's key bindings again".
    const Case cases[] = {
        {"sway's bindings in force", {"Right Alt", false, false, KeySource::swayBindings, "", KeySource::swayBindings},
         "Push-to-talk listens through sway's key bindings.", "", ""},
        {"GNOME's extension in force",
         {"Right Alt", false, false, KeySource::shellExtension, "", KeySource::shellExtension},
         "Push-to-talk listens through Miravo's GNOME Shell extension.", "", ""},
        {"the extension switched off",
         {"Right Alt", false, false, KeySource::xInput, gnome(State::switchedOff), KeySource::shellExtension},
         "Miravo's GNOME Shell extension is switched off, so push-to-talk listens through X input (XWayland). It "
         "hears the key only while a window of an X program is in front.",
         "Switch on Miravo's GNOME Shell extension",
         "Miravo's GNOME Shell extension is switched off. Push-to-talk listens through X input (XWayland) now; "
         "Settings › Dictation can switch the extension on."},
        {"the extension not installed",
         {"Right Alt", false, false, KeySource::xInput, gnome(State::notInstalled), KeySource::shellExtension},
         "Miravo's GNOME Shell extension is not installed, so push-to-talk listens through X input (XWayland). It "
         "hears the key only while a window of an X program is in front.",
         "Install Miravo's GNOME Shell extension", nullptr},
        {"the extension after a new login",
         {"Right Alt", false, false, KeySource::xInput, gnome(State::needsLogin), KeySource::shellExtension},
         "GNOME starts Miravo's GNOME Shell extension only after a new login: log out and back in, so push-to-talk "
         "listens through X input (XWayland). It hears the key only while a window of an X program is in front.",
         "",
         "GNOME starts Miravo's GNOME Shell extension only after a new login: log out and back in. Push-to-talk "
         "listens through X input (XWayland) now; after the new login it hears the key over every window."},
        {"the extension installed during the session, not switched on",
         {"Right Alt", false, false, KeySource::xInput, gnome(State::switchedOffUntilLogin), KeySource::shellExtension},
         "Miravo's GNOME Shell extension is switched off, and GNOME starts it only after a new login, so push-to-talk "
         "listens through X input (XWayland). It hears the key only while a window of an X program is in front.",
         "Switch on Miravo's GNOME Shell extension",
         "Miravo's GNOME Shell extension is switched off, and GNOME starts it only after a new login. Push-to-talk "
         "listens through X input (XWayland) now; Settings › Dictation can switch the extension on."},
        {"another program took sway's binding",
         {"Right Alt", false, false, KeySource::xInput, "another program took the key's binding in sway (exec foo)",
          KeySource::swayBindings},
         "Another program took the key's binding in sway (exec foo), so push-to-talk listens through X input "
         "(XWayland). It hears the key only while a window of an X program is in front.",
         "Use sway's key bindings again", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // GNOME is passed for the sway rows too, so their wording has to come from the sources in
        // the key's state.
        const auto listening = PushToTalkKeyTexts::listening(c.key, true, "GNOME");
        EXPECT_EQ(listening, c.listening);
        // Stands apart from the comparison above, so that a row later edited to mention the input
        // group still fails.
        EXPECT_EQ(listening.find("input group"), std::string::npos);
        // Asking is possible wherever a reason is set. The new-login row therefore passes true and
        // still expects no label, because no button can mend that state.
        EXPECT_EQ(PushToTalkKeyTexts::askLabel(c.key, !c.key.desktopEnded.empty()), c.ask);
        // The guard is needed: comparing a std::string with a null pointer is undefined.
        if (c.told) {
            const std::string told = c.key.desktopEnded.empty()
                                         ? ""
                                         : PushToTalkKeyTexts::desktopEnded(c.key.desktopEnded, c.key, true);
            EXPECT_EQ(told, c.told);
        }
    }
}

}  // namespace
