#include <gtest/gtest.h>

#include "LorvanApp/tests/QtSessionApp.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QWindow>

#include <chrono>
#include <cmath>
#include <cstdlib>

#include "LorvanApp/App/QmlModules.h"
#include "LorvanApp/App/QuickPromptPanel.h"
#include "LorvanApp/ViewModels/Bridge/MainThreadPost.h"
#include "platform/desktop/DesktopWindows.h"
#include "platform/foundation/VirtualClock.h"
#include "platform/windows/ActiveWindow.h"

using namespace LorvanApp;
using namespace std::chrono_literals;

namespace {

using LorvanApp::testing::processUntil;
using LorvanApp::testing::qtUsable;
using LorvanApp::testing::startSessionApp;

std::optional<platform::DesktopWindow> listed(std::uint64_t id) {
    for (const auto& w : platform::DesktopWindows::list().value_or(std::vector<platform::DesktopWindow>{}))
        if (w.window == id) return w;
    return std::nullopt;
}

class MeetingPromptSessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        startSessionApp("LorvanAppPromptSessionTests");
    }
    void SetUp() override {
        if (!std::getenv("MIRAVO_TEST_SESSION")) GTEST_SKIP() << "needs scripts/test-session";
        if (!qtUsable) GTEST_SKIP() << "Qt under ThreadSanitizer";
    }
};

TEST_F(MeetingPromptSessionTest, TheCardShowsOnTopWhileTheActiveWindowKeepsTheFocus) {
    QWindow front;
    front.setTitle("Someone's editor");
    front.resize(320, 200);
    front.show();
    front.requestActivate();
    ASSERT_TRUE(processUntil([&] {
        auto active = platform::ActiveWindow::read();
        return active && active->window == front.winId();
    }));

    QQmlEngine engine;
    platform::VirtualClock clock;
    MeetingPromptController controller(
        quickPromptPanels(engine), currentScreens,
        LorvanApp::postToMainThread,
        clock.timers());
    int dismissed = 0;
    controller.show(
        {0, "Weekly sync", "Zoom", {}, LorvanMeet::MeetingPlatform::zoom, 10, false}, [] {}, [&] { ++dismissed; });

    // Centred on the screen, its card 8 points under the top of the available area.
    const auto screens = currentScreens();
    ASSERT_FALSE(screens.screens.empty());
    const auto& available = screens.screens.front().available;
    // The panel is the one other window of this process that the window manager lists; a loaded
    // window manager may list it before it has moved it into place.
    std::optional<platform::DesktopWindow> panel;
    processUntil([&] {
        for (const auto& w : platform::DesktopWindows::list().value_or(std::vector<platform::DesktopWindow>{}))
            if (w.pid == getpid() && w.window != front.winId() && w.width > 0) panel = w;
        return panel && std::abs(panel->x + panel->width / 2.0 - (available.x + available.width / 2)) <= 1.0 &&
               std::abs(panel->y + 32 - (available.y + 8)) <= 1.0;
    });
    ASSERT_TRUE(panel.has_value());
    EXPECT_EQ(panel->layer, 1);  // above the ordinary windows
    EXPECT_NEAR(panel->x + panel->width / 2.0, available.x + available.width / 2, 1.0);
    EXPECT_NEAR(panel->y + 32, available.y + 8, 1.0);

    // A round trip through the window manager later, the window in front is still the editor.
    ASSERT_TRUE(processUntil([&] { return listed(front.winId()).has_value(); }));
    auto active = platform::ActiveWindow::read();
    ASSERT_TRUE(active);
    EXPECT_EQ(active->window, front.winId());

    clock.advance(25s);
    ASSERT_TRUE(processUntil([&] { return dismissed == 1; }));
    EXPECT_TRUE(processUntil([&] { return !listed(panel->window); }));
}

}  // namespace
