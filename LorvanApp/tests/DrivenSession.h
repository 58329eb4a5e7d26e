#pragma once
// The binary driven as a new user drives it, in the desktop session of scripts/test-session: controls
// found in the accessibility tree by their name and role, as a screen reader finds them, clicked with
// xdotool where the tree says they are on screen, keys typed with xdotool. Include it after every other
// header (it brings X11's macros with the tree).
#include <utility>

#include "LorvanApp/tests/ShellSessionFixture.h"

#include "LorvanApp/tests/AccessibleTree.h"
#include "LorvanApp/tests/SpawnArguments.h"

namespace shell_session {

// Picks one node of a freshly read tree, or none.
using Finder = std::function<const Node*(const Tree&)>;

// The node on screen with that name and role.
inline Finder shown(std::string name, AtspiRole role) {
    return [name = std::move(name), role](const Tree& tree) {
        return tree.find([&](const Node& n) { return n.showing && n.role == role && n.name == name; });
    };
}
// A control pressed as a button: a push button, or a page tab or radio button (a section, a view of a
// page, a key card), which a reader presses alike.
inline Finder button(std::string name) {
    return [name = std::move(name)](const Tree& tree) {
        return tree.find([&](const Node& n) {
            return n.showing && n.name == name &&
                   (n.role == ATSPI_ROLE_PUSH_BUTTON || n.role == ATSPI_ROLE_PAGE_TAB || n.role == ATSPI_ROLE_RADIO_BUTTON);
        });
    };
}
// An entry of a pop-up list on screen: a menu item in a context menu, a push button in a choice list.
inline Finder menuEntry(std::string name) {
    return [name = std::move(name)](const Tree& tree) {
        return tree.find([&](const Node& n) {
            return n.showing && n.name == name && (n.role == ATSPI_ROLE_MENU_ITEM || n.role == ATSPI_ROLE_PUSH_BUTTON);
        });
    };
}
inline Finder heading(std::string name) {
    return shown(std::move(name), ATSPI_ROLE_HEADING);
}
// The first node on screen that `matches`, after the first node named `marker` (a chooser's rows after
// its heading, where another chooser has rows of the same names).
inline Finder after(std::string marker, std::function<bool(const Node&)> matches) {
    return [marker = std::move(marker), matches = std::move(matches)](const Tree& tree) -> const Node* {
        bool past = false;
        for (const auto& node : tree.nodes()) {
            if (past && node.showing && matches(node)) return &node;
            past = past || node.name == marker;
        }
        return nullptr;
    };
}
// Any node on screen whose name satisfies `matches`.
inline Finder shownWhere(std::function<bool(const std::string&)> matches) {
    return [matches = std::move(matches)](const Tree& tree) {
        return tree.find([&](const Node& n) { return n.showing && matches(n.name); });
    };
}

// A category of the settings window's sidebar: a page tab of the Settings window (the main window's
// sidebar has buttons of the same names).
inline Finder settingsCategory(std::string name) {
    return [name = std::move(name)](const Tree& tree) -> const Node* {
        bool inSettings = false;
        for (const auto& node : tree.nodes()) {
            if (node.role == ATSPI_ROLE_FRAME) inSettings = node.name == "Settings";
            if (inSettings && node.showing && node.role == ATSPI_ROLE_PAGE_TAB && node.name == name) return &node;
        }
        return nullptr;
    };
}

class DrivenSession : public ShellSession {
protected:
    // How the controls are found, pressed and clicked: afresh, or as a screen reader keeps what it
    // learned of each.
    Tree::Reading reading = Tree::Reading::afresh;
    static constexpr const char* takeBack = "window lost activation right after opening";

    void SetUp() override {
        ShellSession::SetUp();
        if (IsSkipped()) return;
        if (command({"sh", "-c", "command -v xdotool >/dev/null"}) != 0) GTEST_SKIP() << "needs xdotool";
        if (!joinAccessibilityBus()) GTEST_SKIP() << "no accessibility bus";
        // Qt's bridge joins the accessibility bus only when a reader runs, or when told to.
        variables.push_back("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1");
    }

    // Another program's window brought in front of the application's: for 1.5 s after it opens, the main
    // window takes the activation back once when it loses it (its log says so), asking for the activation
    // and raising itself after. A busy main thread acts on the loss late, and its raise can land after the
    // other window was brought back, so the other window counts as in front once it stayed there for 3 s
    // with no take-back since it was last brought.
    bool bringInFront(const std::function<bool()>& bring, const std::function<bool()>& inFront) {
        auto takenBack = newLogLines(takeBack);
        for (int attempt = 0; attempt < 3; ++attempt) {
            const auto seen = takenBack.count();
            // A raise landing while it waited leaves it behind: the next attempt brings it again.
            if (bring() && !eventually([&] { return takenBack.count() > seen; }, std::chrono::seconds(3)) &&
                inFront())
                return true;
            eventually([&] { return !inFront(); }, std::chrono::seconds(10));
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        return false;
    }

    // The visible window of that title, once it has its size.
    std::optional<platform::DesktopWindow> window(pid_t pid, const std::string& title) {
        std::optional<platform::DesktopWindow> found;
        eventually([&] {
            found = windowOf(pid, [&](const platform::DesktopWindow& w) { return w.title == title && w.width > 200; });
            return found.has_value();
        });
        return found;
    }
    // The settings window Ctrl+comma on the main window opens. The session tests share one display: another
    // test's window can take the keyboard between the activation and the key, which then never reaches this
    // application, so the main window is activated and the key pressed again (the same window answers a second).
    std::optional<platform::DesktopWindow> pressForSettings(pid_t app, const platform::DesktopWindow& main) {
        std::optional<platform::DesktopWindow> settings;
        for (int attempt = 0; attempt < 3 && !settings; ++attempt) {
            if (!activate(main) || !keys(main, "ctrl+comma")) return std::nullopt;
            eventually(
                [&] {
                    settings = windowOf(app, [](const platform::DesktopWindow& w) {
                        return w.title == "Settings" && w.width > 200;
                    });
                    return settings.has_value();
                },
                10s);
            // A window that came late may have opened under the main window the retry raised.
            if (settings && attempt > 0 && !activate(*settings)) return std::nullopt;
        }
        return settings;
    }
    // The launched application's main window, activated, with Meetings opened from its sidebar; none,
    // with the step that failed reported, when it could not get there.
    std::optional<platform::DesktopWindow> openMeetings(pid_t app) {
        auto main = window(app, "Miravo");
        if (!main) {
            ADD_FAILURE() << "no main window" << logFile();
            return std::nullopt;
        }
        if (!activate(*main)) {
            ADD_FAILURE() << "the main window could not be activated";
            return std::nullopt;
        }
        if (const auto clicked = clickOn(app, button("Meetings")); !clicked) {
            ADD_FAILURE() << "Meetings: " << clicked.message();
            return std::nullopt;
        }
        return main;
    }
    static bool activate(const platform::DesktopWindow& w) {
        return command({"xdotool", "windowactivate", "--sync", std::to_string(w.window)}) == 0;
    }
    static bool keys(const platform::DesktopWindow& w, const std::string& keys) {
        return command({"xdotool", "key", "--window", std::to_string(w.window), keys}) == 0;
    }
    static bool typeText(const platform::DesktopWindow& w, const std::string& text) {
        return command({"xdotool", "type", "--window", std::to_string(w.window), "--delay", "30", text}) == 0;
    }

    // Whether the application shows what `find` picks, within `limit`.
    bool shows(pid_t app, const Finder& find, std::chrono::seconds limit = 15s) {
        return eventually([&] { return find(Tree(app, reading)) != nullptr; }, limit);
    }
    // The named nodes on screen, "name:role" each, for a failure's message.
    static std::string onScreen(pid_t app) {
        std::string out;
        Tree tree(app);
        for (const auto& node : tree.nodes())
            if (node.showing && !node.name.empty())
                out += "\n  " + node.name + ":" + text(atspi_role_get_name(node.role));
        return out;
    }
    // Runs the "Press" action of the enabled control `find` picks, as a screen reader's activate command
    // does: for controls the pointer cannot be trusted to reach (a row under a moving list).
    ::testing::AssertionResult pressOn(pid_t app, const Finder& find, std::chrono::seconds limit = 15s) {
        const bool pressed = eventually([&] {
            Tree tree(app, reading);
            const Node* node = find(tree);
            return node && node->enabled && press(*node);
        }, limit);
        if (!pressed) return ::testing::AssertionFailure() << "no such enabled control to press among:" << onScreen(app);
        std::this_thread::sleep_for(300ms);  // the other process handles the press
        return ::testing::AssertionSuccess();
    }
    // Scrolls the window's pane with the wheel, down and back up in turn, until what `find` picks is on
    // screen (Qt tells a reader nothing of what lies scrolled out of the window); false after `limit`.
    bool bringIntoView(pid_t app, const platform::DesktopWindow& w, const Finder& find,
                       std::chrono::seconds limit = 60s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        if (find(Tree(app, reading))) return true;
        for (int sweep = 0; std::chrono::steady_clock::now() < deadline; ++sweep) {
            const std::string wheel = sweep % 2 == 0 ? "5" : "4";
            for (int step = 0; step < 6 * (sweep + 1) && std::chrono::steady_clock::now() < deadline; ++step) {
                command({"xdotool", "mousemove", "--window", std::to_string(w.window), std::to_string(w.width * 2 / 3),
                         std::to_string(w.height / 2), "click", "--repeat", "2", "--delay", "20", wheel});
                std::this_thread::sleep_for(150ms);
                if (settlesInView(app, find, deadline)) return true;
            }
        }
        return find(Tree(app, reading)) != nullptr;
    }
    // Whether what `find` picks is on screen once the pane has come to rest: wheel steps a busy application
    // has not handled yet, and the pane's own easing, move it on after a read. Two reads a moment apart
    // must place it alike; nothing is scrolled meanwhile. False once it has left the screen.
    bool settlesInView(pid_t app, const Finder& find, std::chrono::steady_clock::time_point deadline) {
        std::optional<ScreenBox> last;
        while (std::chrono::steady_clock::now() < deadline) {
            const Tree tree(app, reading);
            const Node* node = find(tree);
            if (!node) return false;
            const ScreenBox box = screenBox(*node);
            if (last && *last == box) return true;
            last = box;
            std::this_thread::sleep_for(300ms);
        }
        return false;
    }
    // Clicks the middle of the enabled control `find` picks, where the tree places it on screen.
    ::testing::AssertionResult clickOn(pid_t app, const Finder& find) {
        // Clicked where it stands still: a popup that is still opening (or a page still scrolling) moves under
        // a click aimed at where it was first seen, which then lands beside it on a busy machine.
        ScreenBox box, seen;
        const bool found = eventually([&] {
            Tree tree(app, reading);
            const Node* node = find(tree);
            if (!node || !node->enabled) return false;
            const auto previous = std::exchange(seen, screenBox(*node));
            box = seen;
            return box.width > 0 && box.height > 0 && box == previous;
        }, 15s);
        if (!found) return ::testing::AssertionFailure() << "no such enabled control on screen among:" << onScreen(app);
        if (command({"xdotool", "mousemove", "--sync", std::to_string(box.centreX()), std::to_string(box.centreY()),
                     "click", "1"}) != 0)
            return ::testing::AssertionFailure() << "xdotool failed";
        std::this_thread::sleep_for(500ms);  // the other process handles the click
        return ::testing::AssertionSuccess();
    }
    // What the session's keyring holds for the application under `account`, as a user reads it by hand.
    static std::string keyringToken(const std::string& account) {
        return commandOutput("secret-tool lookup service app.miravo.mac.tokens account " + account);
    }
};

}  // namespace shell_session
