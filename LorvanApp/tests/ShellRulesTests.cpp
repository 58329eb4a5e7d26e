/*
 * Feeds hand-written values to three groups of functions and compares what they return, without
 * opening a window, reading a screen or following a link. The tests share no state, and what a
 * rule depends on is passed in as an argument. For the two window events, std::nullopt means that
 * the event asks for no change of policy, which differs from asking for either policy. Tables put
 * one row on each condition, and SCOPED_TRACE labels the row in a failure.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "LorvanApp/Controllers/Shell/AppLinkRoute.h"
#include "LorvanApp/Controllers/Shell/DockRule.h"
#include "LorvanApp/Controllers/Shell/FullScreenTest.h"

// The shell's pure rules: which windows keep the application in the taskbar, when another
// application fills a screen, and where a link from outside may lead.

namespace {

using LorvanApp::ActivationPolicy;
using LorvanApp::AppWindowInfo;
using LorvanApp::DockRule;

// The argument order differs from the field order of AppWindowInfo, which is title, panel, class
// name, visible, minimized. Read window("Settings", true, false, true) as visible, not minimized,
// a panel.
AppWindowInfo window(std::string title, bool visible, bool minimized = false, bool panel = false,
                     std::string className = "QQuickWindowQmlImpl") {
    return {std::move(title), panel, std::move(className), visible, minimized};
}

TEST(DockRule, WorkspaceWindowsAreTheMainAndSettingsWindowsOnly) {
    struct Case {
        AppWindowInfo window;
        bool workspace;
    };
    // The title has to match in full, so a longer title that begins with the main window's name is
    // refused. A matching title is not enough either: being a panel or having the tray window's
    // class rules a window out.
    const std::vector<Case> cases{
        {window("Miravo", true), true},
        {window("Settings", true), true},
        {window("Settings", true, false, true), false},
        {window("Miravo", true, false, false, "MenuBarExtraWindow"), false},
        {window("Miravo", true, false, true), false},
        {window("Miravo — Notes", true), false},
        {window("", true), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window.title + " " + c.window.className);
        EXPECT_EQ(DockRule::isWorkspaceWindow(c.window), c.workspace);
    }
}

TEST(DockRule, TheTaskbarEntryFollowsOpenWorkspaceWindowsAndThePreference) {
    struct Case {
        const char* name;
        bool hide;
        std::vector<AppWindowInfo> windows;
        ActivationPolicy policy;
    };
    // A minimized window counts as open although its `visible` is false; one that is neither
    // visible nor minimized does not. With the preference off the windows do not matter, as the
    // empty list in the first row shows.
    const std::vector<Case> cases{
        {"preference off keeps the entry", false, {}, ActivationPolicy::regular},
        {"no window, preference on", true, {}, ActivationPolicy::accessory},
        {"main window open", true, {window("Miravo", true)}, ActivationPolicy::regular},
        {"settings minimized", true, {window("Settings", false, true)}, ActivationPolicy::regular},
        {"main window hidden", true, {window("Miravo", false)}, ActivationPolicy::accessory},
        {"only a panel titled Settings", true, {window("Settings", true, false, true)}, ActivationPolicy::accessory},
        {"only the tray window",
         true,
         {window("Miravo", true, false, false, "MenuBarExtra")},
         ActivationPolicy::accessory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DockRule::evaluate(c.hide, c.windows), c.policy);
    }
}

TEST(DockRule, ClosingAWindowLooksAtTheOthers) {
    // The last argument is the index of the closing window, which is still in the list and still
    // marked visible, so the rule has to leave it out. Closing index 0 here leaves the minimized
    // settings window, which keeps the entry.
    const std::vector<AppWindowInfo> windows{window("Miravo", true), window("Settings", false, true),
                                             window("Dictation", true, false, true)};
    // Closing the main window while the settings window is minimized keeps the entry.
    EXPECT_EQ(DockRule::onWindowWillClose(true, windows, 0), ActivationPolicy::regular);
    // Closing the last workspace window: gone with the preference on, kept with it off.
    const std::vector<AppWindowInfo> last{window("Miravo", true), window("Dictation", true, false, true)};
    // Without index 0 only the panel remains, and a panel does not hold the entry.
    EXPECT_EQ(DockRule::onWindowWillClose(true, last, 0), ActivationPolicy::accessory);
    EXPECT_EQ(DockRule::onWindowWillClose(false, last, 0), ActivationPolicy::regular);
    // A panel closing changes nothing.
    EXPECT_EQ(DockRule::onWindowWillClose(true, last, 1), std::nullopt);
}

TEST(DockRule, AWorkspaceWindowBecomingActiveShowsTheEntryUnlessAnotherAppIsFullScreen) {
    EXPECT_EQ(DockRule::onWindowDidBecomeKey(window("Miravo", true), false), ActivationPolicy::regular);
    // The second argument says that another application is full screen. The policy is then left
    // alone, not set to accessory.
    EXPECT_EQ(DockRule::onWindowDidBecomeKey(window("Miravo", true), true), std::nullopt);
    EXPECT_EQ(DockRule::onWindowDidBecomeKey(window("Dictation", true, false, true), false), std::nullopt);
}

TEST(FullScreenTest, AnotherApplicationsWindowCoveringAScreen) {
    using LorvanApp::ScreenRect;
    using LorvanApp::SessionWindow;
    // The rectangles are x, y, width and height: the second screen begins at x 1920, where the
    // first ends, and together they are 1920 + 2560 = 4480 wide.
    const std::vector<ScreenRect> screens{{0, 0, 1920, 1080}, {1920, 0, 2560, 1440}};
    constexpr std::int32_t self = 400;
    struct Case {
        const char* name;
        SessionWindow window;
        bool fullScreen;
    };
    // A window's fields are layer, owner, bounds and the window manager's mark. The second row is
    // off by 0.5, 0.4, 0.8 and 0.9 and still matches, while a difference of exactly 1 does not.
    // Each screen is matched alone, so a window across both covers neither. The mark replaces the
    // size check, as the 800 by 600 row shows, but not the need for bounds or for another owner.
    const std::vector<Case> cases{
        {"covers the first screen", {0, 77, ScreenRect{0, 0, 1920, 1080}}, true},
        {"covers the second screen within a pixel", {0, 77, ScreenRect{1920.5, 0.4, 2559.2, 1440.9}}, true},
        {"one pixel off", {0, 77, ScreenRect{1, 0, 1920, 1080}}, false},
        {"spans both screens", {0, 77, ScreenRect{0, 0, 4480, 1440}}, false},
        {"our own window", {0, self, ScreenRect{0, 0, 1920, 1080}}, false},
        {"no owner still counts", {0, std::nullopt, ScreenRect{0, 0, 1920, 1080}}, true},
        {"above normal windows", {3, 77, ScreenRect{0, 0, 1920, 1080}}, false},
        {"no layer", {std::nullopt, 77, ScreenRect{0, 0, 1920, 1080}}, false},
        {"no bounds", {0, 77, std::nullopt, true}, false},
        {"marked full screen by the window manager", {0, 77, ScreenRect{0, 0, 800, 600}, true}, true},
        {"our own window marked full screen", {0, self, ScreenRect{0, 0, 800, 600}, true}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LorvanApp::FullScreenTest::otherAppIsFullScreen({c.window}, screens, self), c.fullScreen);
    }
    // With no screens there is nothing to cover, so even a window that matched above gives false.
    EXPECT_FALSE(LorvanApp::FullScreenTest::otherAppIsFullScreen({{0, 77, ScreenRect{0, 0, 1920, 1080}}}, {}, self));
}

TEST(AppLinkRoute, OnlyKnownHostsAndStoredMeetingsAreReached) {
    using Route = LorvanApp::AppLinkRoute;
    // The ids are kept in decoded form, with a real space and slash, so a route has to decode the
    // link's value before it asks `isKnown`.
    const std::set<std::string> stored{"2026-12-01 standup", "a/b"};
    const auto isKnown = [&](const std::string& id) { return stored.contains(id); };
    struct Case {
        const char* link;
        Route::Target target;
    };
    // In the third accepted form "a%2Fb" becomes "a/b", is found in `stored` and opens that
    // meeting, even behind another parameter. The path-like id is refused because it is not a
    // stored meeting, and "%zz" is not a valid escape. The scheme and host are judged together:
    // the second scheme may open a note but not the main window, and a web scheme is refused even
    // with a known id.
    const std::vector<Case> cases{
        {"miravo://main", Route::ShowMainWindow{}},
        {"miravo://time?t=42", Route::ShowMainWindow{}},
        {"miravo://note?id=2026-12-01%20standup", Route::OpenMeeting{"2026-12-01 standup"}},
        {"lorvan://note?id=a%2Fb", Route::OpenMeeting{"a/b"}},
        {"miravo://note?x=1&id=a%2Fb", Route::OpenMeeting{"a/b"}},
        {"miravo://note?id=..%2F..%2Fetc%2Fpasswd", Route::Refused{}},
        {"miravo://note?id=", Route::Refused{}},
        {"miravo://note?id=%zz", Route::Refused{}},
        {"miravo://note", Route::Refused{}},
        {"miravo://settings", Route::Refused{}},
        {"lorvan://main", Route::Refused{}},
        {"https://note?id=a%2Fb", Route::Refused{}},
        {"not a link", Route::Refused{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        EXPECT_EQ(Route::route(c.link, isKnown), c.target);
    }
}

}  // namespace
