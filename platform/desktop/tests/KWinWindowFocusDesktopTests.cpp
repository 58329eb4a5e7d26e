// Which window has the focus in the real KDE Plasma 5.27 session, started by scripts/desktop-session around this
// program: KWin runs our script, which tells each window it activates; a call from anyone else is refused.
#include <dbus/dbus.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/desktop/KWinWindowFocus.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/process/ChildProcess.h"

using namespace std::chrono_literals;
using platform::KWinWindowFocus;

namespace {

// Asks before it looks at the clock, so the condition is tried at least once whatever the timeout.
// It sleeps between tries and dispatches no events, so the condition must come true without help
// from this thread.
bool waitFor(const std::function<bool()>& done, std::chrono::seconds timeout = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// Another program of the session claims a window is in front, as a call to our object.
std::string forge(const std::string& service) {
    DBusError error;
    dbus_error_init(&error);
    // A private connection gets a unique bus name of its own, so the object sees a sender other
    // than KWin. A shared one could be the same connection other code in this process uses.
    DBusConnection* connection = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (!connection) return "no bus";
    DBusMessage* call = dbus_message_new_method_call(service.c_str(), KWinWindowFocus::objectPath,
                                                     KWinWindowFocus::interface, "Activated");
    const char* id = "{forged}";
    dbus_int32_t pid = 1;
    const char* app = "forged";
    // libdbus takes the address of each value, for strings the address of the pointer. The order
    // string, int32, string makes the signature "sis".
    dbus_message_append_args(call, DBUS_TYPE_STRING, &id, DBUS_TYPE_INT32, &pid, DBUS_TYPE_STRING, &app,
                             DBUS_TYPE_INVALID);
    // Blocks for at most 5000 ms. An error reply comes back as null with its name in error, which
    // is what the test compares.
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection, call, 5000, &error);
    // The name is copied into the string here, because dbus_error_free below releases it.
    std::string outcome = reply ? "accepted" : (error.name ? error.name : "no answer");
    if (reply) dbus_message_unref(reply);
    dbus_message_unref(call);
    dbus_error_free(&error);
    // A private connection has to be closed by its owner before the last reference is dropped.
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
    return outcome;
}

TEST(KWinWindowFocusDesktop, KWinTellsEachWindowItActivatesAndNoOneElseIsBelieved) {
    const char* desktop = std::getenv("MIRAVO_DESKTOP");
    if (!desktop || std::string(desktop) != "kde") GTEST_SKIP() << "runs inside scripts/desktop-session test kde";
    // The desktop's user writes in its own home, not in the build tree.
    platform::testing::ScratchFolder scratch{"kwin-focus", std::getenv("HOME")};
    KWinWindowFocus focus;
    // Waiting for a first call before any window is launched tells a script that did not run from
    // a window that was not reported.
    ASSERT_TRUE(waitFor([&] { return focus.known(); })) << "KWin did not run the script, or it never called";
    auto first = platform::ChildProcess::launch("/usr/bin/kwrite", {(scratch.path() / "first.txt").string()},
                                                [](int) {});
    ASSERT_TRUE(waitFor([&] {
        const auto window = focus.current();
        return window && window->appId == "org.kde.kwrite";
    })) << "KWrite's window was not told";
    const auto firstWindow = *focus.current();
    EXPECT_FALSE(firstWindow.id.empty());
    EXPECT_TRUE(firstWindow.pid.has_value());
    auto second = platform::ChildProcess::launch("/usr/bin/kwrite", {(scratch.path() / "second.txt").string()},
                                                 [](int) {});
    // Both windows carry the same appId, so only the id tells them apart. Without that comparison
    // the wait would end at once on the first window.
    ASSERT_TRUE(waitFor([&] {
        const auto window = focus.current();
        return window && window->appId == "org.kde.kwrite" && window->id != firstWindow.id;
    })) << "the second window was not told";
    const auto secondWindow = *focus.current();
    // The call goes to the real bus name, path and interface, so what differs from KWin's call is
    // the sender and the values. forge returns after the answer, and the whole window is then
    // compared with the copy taken before.
    EXPECT_EQ(forge(focus.busName()), "org.freedesktop.DBus.Error.AccessDenied");
    EXPECT_EQ(focus.current(), secondWindow) << "a forged call moved the focus";
}

}  // namespace
