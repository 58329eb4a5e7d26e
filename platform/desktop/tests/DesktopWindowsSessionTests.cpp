#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/desktop/DesktopWindows.h"

// Against the session's X server and its window manager: a window of ours in the list, the
// taskbar hint set before and after the window is shown.

namespace {

using namespace std::chrono_literals;
using platform::DesktopWindows;

class TestWindow {
public:
    TestWindow() : connection_(xcb_connect(nullptr, nullptr), xcb_disconnect) {
        auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c())).data;
        window_ = xcb_generate_id(c());
        xcb_create_window(c(), XCB_COPY_FROM_PARENT, window_, screen->root, 10, 20, 300, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        const uint32_t pid = static_cast<uint32_t>(::getpid());
        xcb_change_property(c(), XCB_PROP_MODE_REPLACE, window_, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        xcb_flush(c());
    }
    void map() {
        xcb_map_window(c(), window_);
        xcb_flush(c());
    }
    xcb_window_t id() const { return window_; }

    // Whether a close request (WM_DELETE_WINDOW) has come in. The round trip first: every event the
    // server delivered to us before it answers is then in hand.
    bool takeCloseRequest() {
        std::free(xcb_get_input_focus_reply(c(), xcb_get_input_focus(c()), nullptr));
        bool found = false;
        while (xcb_generic_event_t* event = xcb_poll_for_queued_event(c())) {
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                found = found ||
                        (message->type == atom("WM_PROTOCOLS") && message->data.data32[0] == atom("WM_DELETE_WINDOW"));
            }
            std::free(event);
        }
        return found;
    }

private:
    xcb_connection_t* c() const { return connection_.get(); }
    xcb_atom_t atom(const char* name) const {
        auto cookie = xcb_intern_atom(c(), 0, static_cast<uint16_t>(std::strlen(name)), name);
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(c(), cookie, nullptr), &std::free);
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> connection_;
    xcb_window_t window_ = 0;
};

// The window manager acts on its own schedule: poll its answer for a while.
template <class Condition>
bool eventually(Condition condition) {
    for (int i = 0; i < 200; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(25ms);
    }
    return false;
}

bool listed(xcb_window_t id) {
    const auto windows = DesktopWindows::list();
    if (!windows) return false;
    for (const auto& window : *windows) {
        if (window.window == id) return window.pid == ::getpid() && window.layer == 0 && window.width == 300;
    }
    return false;
}

TEST(DesktopWindowsSession, OurWindowIsListedAndKeepsTheTaskbarHintBeforeAndAfterShowing) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs scripts/test-session";
    TestWindow window;
    ASSERT_TRUE(DesktopWindows::setSkipTaskbar(window.id(), true));
    EXPECT_EQ(DesktopWindows::skipsTaskbar(window.id()), true);
    window.map();
    EXPECT_TRUE(eventually([&] { return listed(window.id()); }));
    EXPECT_EQ(DesktopWindows::skipsTaskbar(window.id()), true);

    ASSERT_TRUE(DesktopWindows::setSkipTaskbar(window.id(), false));
    EXPECT_TRUE(eventually([&] { return DesktopWindows::skipsTaskbar(window.id()) == false; }));
    ASSERT_TRUE(DesktopWindows::setSkipTaskbar(window.id(), true));
    EXPECT_TRUE(eventually([&] { return DesktopWindows::skipsTaskbar(window.id()) == true; }));
    EXPECT_TRUE(DesktopWindows::requestActivation(window.id()));
}

// A request whose connection closes at once can be dropped by a busy server that notices the hang-up
// before reading it; the window manager's close button and the application's own window requests
// must not be lost that way. Repeated, so a request that returns before the server acted shows.
TEST(DesktopWindowsSession, ACloseRequestHasReachedTheWindowsClientWhenItReturns) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs scripts/test-session";
    TestWindow window;
    for (int attempt = 0; attempt < 50; ++attempt) {
        ASSERT_TRUE(DesktopWindows::requestClose(window.id()));
        ASSERT_TRUE(window.takeCloseRequest()) << "request " << attempt;
    }
}

}  // namespace
