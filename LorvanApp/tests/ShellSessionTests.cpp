#include "LorvanApp/tests/ShellSessionFixture.h"

// The application in a desktop session: one running copy, links from outside, a killed copy, and the
// end on SIGTERM.

namespace shell_session {
namespace {

TEST_F(ShellSession, ASecondCopyAsksTheFirstToShowItselfAndEnds) {
    finishSetup();
    const pid_t first = launch();
    ASSERT_TRUE(eventually([&] { return runningCopy().has_value(); }));
    EXPECT_EQ(runningCopy()->pid, first);
    // The session has no tray, so the first copy may already show its window in place of a tray item:
    // the second copy's request is seen in the log.
    const pid_t second = launch();
    EXPECT_EQ(exitStatus(second), 0);
    EXPECT_TRUE(eventually([&] { return hasWindowOf(first); }));
    EXPECT_TRUE(eventually(
        [&] { return logFile().find("reopened from Finder or Spotlight; showing the window") != std::string::npos; }));
    EXPECT_EQ(exitStatus(first, 0s), std::nullopt);
}

TEST_F(ShellSession, TheMainWindowLinkReachesTheRunningCopy) {
    finishSetup();
    const pid_t first = launch();
    ASSERT_TRUE(eventually([&] { return runningCopy().has_value(); }));
    EXPECT_EQ(exitStatus(launch({"miravo://main"})), 0);
    EXPECT_TRUE(eventually([&] { return hasWindowOf(first); }));
    EXPECT_EQ(logFile().find("reopened from"), std::string::npos);
}

TEST_F(ShellSession, ACopyKilledOutrightDoesNotBlockTheNextLaunch) {
    finishSetup();
    const pid_t first = launch();
    ASSERT_TRUE(eventually([&] { return runningCopy().has_value(); }));
    ::kill(first, SIGKILL);
    EXPECT_EQ(exitStatus(first), 128 + SIGKILL);
    EXPECT_TRUE(fs::exists(instanceFolder() / "instance.socket"));  // left behind

    const pid_t next = launch();
    ASSERT_TRUE(eventually([&] { return runningCopy().has_value(); }));
    EXPECT_EQ(runningCopy()->pid, next);
}

TEST_F(ShellSession, SigtermEndsTheCopyWithStatusZeroAndReleasesTheSocket) {
    finishSetup();
    const pid_t first = launch();
    ASSERT_TRUE(eventually([&] { return runningCopy().has_value(); }));
    ::kill(first, SIGTERM);
    EXPECT_EQ(exitStatus(first), 0);
    EXPECT_FALSE(fs::exists(instanceFolder() / "instance.socket"));
}

}  // namespace
}  // namespace shell_session
