#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "platform/windows/Compositor.h"

namespace {

using Connection = std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)>;

// What a compositing manager does to announce itself: it owns _NET_WM_CM_S<screen> through a window of its own.
Connection claimCompositorSelection() {
    int screenNumber = 0;
    Connection connection(xcb_connect(nullptr, &screenNumber), xcb_disconnect);
    xcb_connection_t* c = connection.get();
    const std::string name = "_NET_WM_CM_S" + std::to_string(screenNumber);
    auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str());
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(xcb_intern_atom_reply(c, cookie, nullptr),
                                                                        &std::free);
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&screens);
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screens.data->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(c, window, atom->atom, XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // a round trip: the claim is in
    return connection;
}

TEST(Compositor, AnOwnerOfTheSelectionIsSeenAndItsLeavingToo) {
    if (!std::getenv("MIRAVO_TEST_SESSION")) GTEST_SKIP() << "needs scripts/test-session";
    // The session's window manager composites nothing, as openbox, i3 or Xfce without compositing.
    EXPECT_EQ(platform::compositorRunning(), false);
    {
        const Connection compositor = claimCompositorSelection();
        EXPECT_EQ(platform::compositorRunning(), true);
        // Asked over a connection already open, as the application asks over its toolkit's.
        const Connection open(xcb_connect(nullptr, nullptr), xcb_disconnect);
        EXPECT_EQ(platform::compositorRunning(open.get()), true);
    }
    // A compositor that quits (or crashes) takes its window and with it the selection; the server
    // handles the closed connection in its own time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (platform::compositorRunning() != false && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(platform::compositorRunning(), false);
}

TEST(Compositor, NoDisplayIsNoAnswer) {
    EXPECT_EQ(platform::compositorRunning("nowhere.invalid:97"), std::nullopt);
}

}  // namespace
