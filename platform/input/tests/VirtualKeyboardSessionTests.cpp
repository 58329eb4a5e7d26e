#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "platform/input/VirtualKeyboard.h"
#include "platform/wayland/testing/SwaySession.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class VirtualKeyboardSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("MIRAVO_TEST_SESSION")) GTEST_SKIP() << "needs scripts/test-session";
        sway = std::make_unique<platform::testing::SwaySession>("us");
        ASSERT_TRUE(sway->ready()) << sway->failure();
    }
    std::unique_ptr<platform::testing::SwaySession> sway;
};

// Asked at every dictation on the main thread, the road answers from the connection it made in the background:
// with the compositor stopped it answers at once, the keys fail within their bound, and quitting waits for
// nothing; stopped before the start, the road is not there.
TEST_F(VirtualKeyboardSessionTest, AStoppedCompositorHoldsUpNeitherTheQuestionNorTheQuit) {
    auto keyboard = std::make_unique<platform::VirtualKeyboardKeystroke>(sway->waylandDisplay());
    auto start = Clock::now();
    EXPECT_TRUE(keyboard->isAvailable());
    EXPECT_LT(secondsSince(start), 0.5);
    ASSERT_TRUE(sway->stop());
    start = Clock::now();
    for (int dictation = 0; dictation < 5; ++dictation) keyboard->isAvailable();
    EXPECT_LT(secondsSince(start), 0.5) << "the question waited for the compositor";
    start = Clock::now();
    EXPECT_FALSE(keyboard->type("abc"));
    EXPECT_LT(secondsSince(start), 8.0) << "typing waited past its bound";
    start = Clock::now();
    keyboard.reset();
    EXPECT_LT(secondsSince(start), 1.0) << "quitting waited for the compositor";

    start = Clock::now();
    platform::VirtualKeyboardKeystroke fresh(sway->waylandDisplay());
    EXPECT_FALSE(fresh.isAvailable());
    EXPECT_LT(secondsSince(start), 0.5) << "the first question waited for the compositor";
}

}  // namespace
