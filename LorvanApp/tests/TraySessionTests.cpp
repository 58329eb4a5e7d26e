#include "LorvanApp/tests/ShellSessionFixture.h"
#include "LorvanApp/tests/TrayHostFixture.h"

// The tray item against a real StatusNotifier host on the session bus (scripts/tray-host, which reads
// items the way a panel does), and the desktop without any tray. These cases own the session's tray,
// so the program runs alone.

namespace shell_session {
namespace {

class TraySession : public ShellSession {};

bool isTrayWindow(const platform::DesktopWindow& w) {
    return w.width == 320;
}
bool isMainWindow(const platform::DesktopWindow& w) {
    return w.width >= 900;
}

TEST_F(TraySession, TheItemRegistersItsMenuOpensAndActivatingShowsTheTrayWindow) {
    finishSetup();
    TrayHost host;
    ASSERT_TRUE(host.await("ready", 30s));
    const pid_t app = launch();
    auto registered = host.await("registered");
    ASSERT_TRUE(registered) << logFile();
    EXPECT_EQ((*registered)["pid"], app);
    const std::string item = (*registered)["registered"];
    EXPECT_TRUE(
        eventually([&] { return logFile().find("tray item in the desktop's system tray") != std::string::npos; }));

    host.send("title " + item);
    auto title = host.await("title");
    ASSERT_TRUE(title);
    EXPECT_EQ((*title)["title"], "Miravo");

    // Recording a meeting, Help, Settings and Quit live in the tray menu on a desktop without a
    // global menu bar.
    host.send("menu " + item);
    auto menu = host.await("menu");
    ASSERT_TRUE(menu);
    EXPECT_EQ((*menu)["menu"],
              nlohmann::json::array({"Open Miravo", "Record meeting", "Help", "Help/Miravo Help",
                                     "Help/Contact Support\u2026", "Help/Report a Problem\u2026", "Help/-",
                                     "Help/Miravo Website", "Help/Privacy", "Settings\u2026", "-", "Quit Miravo"}));

    // A finished setup opens no window at launch: the tray item is the way in.
    EXPECT_FALSE(windowOf(app));
    host.send("activate " + item + " 1200 10");
    ASSERT_TRUE(host.await("activated"));
    EXPECT_TRUE(eventually([&] { return windowOf(app, isTrayWindow).has_value(); }));
    EXPECT_FALSE(windowOf(app, isMainWindow));

    host.send("click " + item + " Open Miravo");
    ASSERT_TRUE(host.await("clicked"));
    EXPECT_TRUE(eventually([&] { return windowOf(app, isMainWindow).has_value(); }));

    host.send("click " + item + " Quit Miravo");
    ASSERT_TRUE(host.await("clicked"));
    EXPECT_EQ(exitStatus(app), 0);
}

// A hosted command-line job runs on the application's event loop without its shell: with a panel's
// tray host listening and a display at hand, it registers no item, shows no window and ends with its
// own status.
TEST_F(TraySession, AHostedCommandLineJobRegistersNoTrayItemAndShowsNoWindow) {
    finishSetup();
    TrayHost host;
    ASSERT_TRUE(host.await("ready", 30s));
    const pid_t job = launch({"--watch", "3"});
    ASSERT_GT(job, 0);
    EXPECT_FALSE(eventually([&] { return hasWindowOf(job); }, 3s));
    EXPECT_EQ(exitStatus(job, 60s), 0) << logFile();
    EXPECT_FALSE(host.await("registered", 2s));
}

TEST_F(TraySession, WithoutATrayTheMainWindowShowsStaysInTheTaskbarAndClosingItQuits) {
    finishSetup();
    const pid_t app = launch();
    std::optional<platform::DesktopWindow> window;
    ASSERT_TRUE(eventually([&] { return (window = windowOf(app, isMainWindow)).has_value(); })) << logFile();
    EXPECT_EQ(platform::DesktopWindows::skipsTaskbar(window->window), std::optional<bool>(false));
    EXPECT_NE(logFile().find("no system tray"), std::string::npos);

    // With no tray item a closed window would leave a running application nobody can reach. One
    // request, as the window manager's close button sends it. The application answers it once its
    // first frame is drawn, which software rendering on a loaded machine can make slow: a wide bound.
    ASSERT_TRUE(platform::DesktopWindows::requestClose(window->window));
    EXPECT_EQ(exitStatus(app, 120s), 0) << logFile();
    EXPECT_NE(logFile().find("closing the main window quits"), std::string::npos);
}

}  // namespace
}  // namespace shell_session
