/*
 * Checks XInputKeyListener against a running X server: keys sent by an XTestKeyboard reach the
 * listener through the server, and its handlers put them into a KeyRecorder. Events arrive
 * asynchronously, so each test waits for a number of them before comparing. A listener has to be
 * started before the keys are sent, and its recorder is declared first so that it is destroyed
 * last. The tests cover delivery to two listeners, silence after a stop, a lost connection and a
 * display that cannot be reached.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstdlib>

#include "platform/input/XInputKeyListener.h"
#include "platform/input/testing/KeyRecorder.h"
#include "platform/input/testing/XTestKeyboard.h"

using namespace platform;
using platform::testing::KeyRecorder;
using platform::testing::XTestKeyboard;

namespace {

class XInputKeyListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so no test touches a display
        // outside the test session. The variable only has to be set; its value is not read.
        if (!std::getenv("MIRAVO_TEST_SESSION")) GTEST_SKIP() << "needs scripts/test-session";
    }
    static KeyEvent press(std::uint32_t code) { return {KeyEvent::Kind::press, code, false}; }
    static KeyEvent release(std::uint32_t code) { return {KeyEvent::Kind::release, code, false}; }
};

TEST_F(XInputKeyListenerTest, KeysOfTheSessionArriveInOrderAsInputCodesWithoutBeingTaken) {
    // Recorders first: they outlive the listeners that call them.
    KeyRecorder recorder;
    KeyRecorder secondRecorder;
    XInputKeyListener listener;
    XInputKeyListener second;
    ASSERT_TRUE(listener.isAvailable());
    listener.start(recorder.handlers());
    second.start(secondRecorder.handlers());
    XTestKeyboard keyboard;
    keyboard.press(keycode::rightAlt);
    // Left Alt is tapped while right Alt is still held, so the expected order is press, press,
    // release, release, and the two Alt keys must be told apart.
    keyboard.tap(keycode::leftAlt);
    keyboard.release(keycode::rightAlt);
    const std::vector<KeyEvent> expected{press(keycode::rightAlt), press(keycode::leftAlt), release(keycode::leftAlt),
                                         release(keycode::rightAlt)};
    ASSERT_TRUE(recorder.waitForEvents(4));
    EXPECT_EQ(recorder.events(), expected);
    // A second listener hears the same keys: nobody holds a grab.
    ASSERT_TRUE(secondRecorder.waitForEvents(4));
    EXPECT_EQ(secondRecorder.events(), expected);
    EXPECT_TRUE(listener.reports(keycode::rightMeta));
    EXPECT_FALSE(listener.reports(keycode::fn));
}

TEST_F(XInputKeyListenerTest, NothingArrivesAfterStop) {
    KeyRecorder recorder;
    XInputKeyListener listener;
    listener.start(recorder.handlers());
    XTestKeyboard keyboard;
    keyboard.tap(keycode::rightControl);
    // One tap is two events, a press and a release.
    ASSERT_TRUE(recorder.waitForEvents(2));
    listener.stop();
    EXPECT_EQ(listener.connectionNumber(), -1);
    // A second listener tells when the keys sent after the stop have gone through the server.
    KeyRecorder witnessed;
    XInputKeyListener witness;
    witness.start(witnessed.handlers());
    keyboard.tap(keycode::rightControl);
    ASSERT_TRUE(witnessed.waitForEvents(2));
    // Still the two events of the first tap. Checked without the witness, the count could pass
    // merely because the later keys had not arrived yet.
    EXPECT_EQ(recorder.events().size(), 2u);
}

TEST_F(XInputKeyListenerTest, ABrokenConnectionIsReportedOnceAndTheListenerStartsAgain) {
    KeyRecorder recorder;
    XInputKeyListener listener;
    listener.start(recorder.handlers());
    // Without an open descriptor the shutdown below would hit nothing, and the wait for a loss
    // would be in vain.
    ASSERT_GE(listener.connectionNumber(), 0);
    ::shutdown(listener.connectionNumber(), SHUT_RDWR);
    ASSERT_TRUE(recorder.waitForLoss());
    // Comparing the whole list also fails if the same loss is reported twice.
    EXPECT_EQ(recorder.losses(), std::vector<std::string>{"the X connection was closed"});

    // Clearing drops the recorded loss, so the checks below speak only of the second start.
    recorder.clear();
    listener.start(recorder.handlers());
    XTestKeyboard keyboard;
    keyboard.tap(keycode::rightMeta);
    ASSERT_TRUE(recorder.waitForEvents(2));
    EXPECT_EQ(recorder.events(), (std::vector<KeyEvent>{press(keycode::rightMeta), release(keycode::rightMeta)}));
    EXPECT_TRUE(recorder.losses().empty());
}

TEST_F(XInputKeyListenerTest, ADisplayNobodyServesIsUnavailable) {
    XInputKeyListener listener(":64999");
    EXPECT_FALSE(listener.isAvailable());
    // Caught by hand rather than with EXPECT_THROW, so that both the kind and the text of the
    // error can be compared. Constructing the listener does not throw; only starting it does.
    try {
        listener.start({});
        FAIL() << "start() did not throw";
    } catch (const KeyListenerError& error) {
        EXPECT_EQ(error.kind(), KeyListenerError::Kind::unavailable);
        EXPECT_STREQ(error.what(), "the X display \":64999\" does not accept a connection");
    }
}

}  // namespace
