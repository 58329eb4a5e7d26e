#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/input/EvdevKeyListener.h"
#include "platform/input/testing/KeyRecorder.h"

using namespace platform;
using platform::testing::KeyRecorder;

namespace {

// Pipes stand in for the keyboards' device files: the listener reads input_event records from them.
class EvdevKeyListenerTest : public ::testing::Test {
protected:
    std::filesystem::path makeDevice(const std::string& name) {
        auto path = scratch / name;
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        return path;
    }
    static int openWriter(const std::filesystem::path& path) { return ::open(path.c_str(), O_WRONLY | O_CLOEXEC); }
    static void write(int fd, std::initializer_list<input_event> events) {
        for (const auto& e : events) ASSERT_EQ(::write(fd, &e, sizeof(e)), static_cast<ssize_t>(sizeof(e)));
    }
    static input_event key(std::uint16_t code, std::int32_t value) { return {{}, EV_KEY, code, value}; }
    static input_event sync() { return {{}, EV_SYN, SYN_REPORT, 0}; }

    platform::testing::ScratchFolder scratch{"evdev"};
};

TEST_F(EvdevKeyListenerTest, KeysOfEveryKeyboardArriveWithRepeatsMarked) {
    const auto first = makeDevice("event3");
    const auto second = makeDevice("event7");
    KeyRecorder recorder;  // outlives the listener that calls it
    EvdevKeyListener listener([&] { return std::vector{first, second}; });
    EXPECT_TRUE(listener.isAvailable());
    listener.start(recorder.handlers());
    const int a = openWriter(first);
    const int b = openWriter(second);
    write(a, {key(KEY_RIGHTALT, 1), sync(), key(KEY_RIGHTALT, 2), sync(), {{}, EV_MSC, MSC_SCAN, 0x70}});
    ASSERT_TRUE(recorder.waitForEvents(2));
    write(b, {key(KEY_Q, 1), key(KEY_Q, 0)});
    ASSERT_TRUE(recorder.waitForEvents(4));
    write(a, {key(KEY_RIGHTALT, 0)});
    ASSERT_TRUE(recorder.waitForEvents(5));
    using K = KeyEvent::Kind;
    EXPECT_EQ(recorder.events(), (std::vector<KeyEvent>{{K::press, KEY_RIGHTALT, false},
                                                        {K::press, KEY_RIGHTALT, true},
                                                        {K::press, KEY_Q, false},
                                                        {K::release, KEY_Q, false},
                                                        {K::release, KEY_RIGHTALT, false}}));
    EXPECT_TRUE(listener.reports(keycode::fn));
    listener.stop();
    ::close(a);
    ::close(b);
    EXPECT_TRUE(recorder.losses().empty()) << "a stop is not a loss";
}

TEST_F(EvdevKeyListenerTest, LosingEveryKeyboardIsReportedOnce) {
    const auto first = makeDevice("event0");
    const auto second = makeDevice("event1");
    KeyRecorder recorder;
    EvdevKeyListener listener([&] { return std::vector{first, second}; });
    listener.start(recorder.handlers());
    const int a = openWriter(first);
    const int b = openWriter(second);
    ::close(a);
    write(b, {key(KEY_ESC, 1)});
    ASSERT_TRUE(recorder.waitForEvents(1));
    EXPECT_TRUE(recorder.losses().empty()) << "one keyboard is left";
    ::close(b);
    ASSERT_TRUE(recorder.waitForLoss());
    EXPECT_EQ(recorder.losses(), std::vector<std::string>{"the keyboard devices went away"});
    // Started again once a keyboard is back.
    recorder.clear();
    listener.start(recorder.handlers());
    const int again = openWriter(first);
    write(again, {key(KEY_ESC, 0)});
    ASSERT_TRUE(recorder.waitForEvents(1));
    listener.stop();
    ::close(again);
}

TEST_F(EvdevKeyListenerTest, NoReadableKeyboardIsUnavailable) {
    EvdevKeyListener listener([&] { return std::vector<std::filesystem::path>{scratch / "event9"}; });
    try {
        listener.start({});
        FAIL() << "start() did not throw";
    } catch (const KeyListenerError& error) {
        EXPECT_EQ(error.kind(), KeyListenerError::Kind::unavailable);
    }
    // Files that are no input devices are no keyboards.
    std::ofstream(scratch / "event0") << "not a device";
    EXPECT_TRUE(EvdevKeyListener::keyboardDevices(scratch.path()).empty());
    EXPECT_TRUE(EvdevKeyListener::keyboardDevices(scratch / "missing").empty());
}

TEST(SessionKeySourceTest, WaylandPrefersThePortalThenTheKeyboardsAndXElsewhere) {
    struct Case {
        bool wayland;
        bool x;
        bool evdev;
        bool shortcuts;
        KeySource expected;
    };
    const Case cases[] = {
        {false, true, true, false, KeySource::xInput},
        {false, true, false, false, KeySource::xInput},
        {false, false, true, false, KeySource::evdev},
        {false, false, false, false, KeySource::xInput},
        {true, true, true, false, KeySource::evdev},
        {true, true, false, false, KeySource::xInput},
        {true, false, true, false, KeySource::evdev},
        {true, false, false, false, KeySource::xInput},
        // The portal's shortcuts hear the key whichever window is in front, without the input group.
        {true, true, true, true, KeySource::globalShortcuts},
        {true, false, false, true, KeySource::globalShortcuts},
        // An X session hears every key through X already.
        {false, true, true, true, KeySource::xInput},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sessionKeySource(c.wayland, c.x, c.evdev, c.shortcuts), c.expected)
            << "wayland " << c.wayland << ", x " << c.x << ", evdev " << c.evdev << ", shortcuts " << c.shortcuts;
    }
}

// Only X input under Wayland misses the key while another program's window is in front; the settings then
// say the one setup that hears it, and what that setup grants.
TEST(SessionKeySourceTest, TheSettingsSayWhatHearsTheKeyAndWhatWouldInEveryWindow) {
    EXPECT_EQ(platform::keyListening(KeySource::xInput, false).advice, "");
    EXPECT_EQ(platform::keyListening(KeySource::evdev, true).advice, "");
    EXPECT_EQ(platform::keyListening(KeySource::globalShortcuts, true).advice, "");
    const auto xWayland = platform::keyListening(KeySource::xInput, true);
    EXPECT_EQ(xWayland.source, "X input (XWayland)");
    EXPECT_NE(xWayland.advice.find("input group"), std::string::npos);
    EXPECT_NE(xWayland.advice.find("every key typed on this computer"), std::string::npos);
}

}  // namespace
