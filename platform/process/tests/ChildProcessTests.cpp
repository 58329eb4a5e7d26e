#include <gtest/gtest.h>

#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "platform/foundation/PlatformError.h"
#include "platform/process/ChildProcess.h"

namespace {

using platform::ChildProcess;
using namespace std::chrono_literals;

TEST(ChildProcess, ArgumentsReachTheProgramUnchangedWithoutAShell) {
    std::promise<int> exited;
    // A shell would expand the variable and the glob; the program sees them as written.
    auto child = ChildProcess::launch("/bin/sh", {"-c", "test \"$0\" = '$HOME *' && exit 7 || exit 1", "$HOME *"},
                                      [&](int status) { exited.set_value(status); });
    auto status = exited.get_future().get();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    EXPECT_FALSE(child->isRunning());
}

TEST(ChildProcess, AMissingProgramFailsToLaunch) {
    try {
        ChildProcess::launch("/nonexistent/program", {}, nullptr);
        FAIL();
    } catch (const platform::PlatformError& e) {
        const auto expected = platform::PlatformError::fromErrno(ENOENT, "launch");
        EXPECT_EQ(e.domain(), expected.domain());
        EXPECT_EQ(e.code(), expected.code());
    }
}

TEST(ChildProcess, TerminateEndsAPoliteChildAndKillsAStubbornOneAfterTheGrace) {
    std::promise<int> polite;
    auto a = ChildProcess::launch("/bin/sleep", {"600"}, [&](int s) { polite.set_value(s); });
    EXPECT_TRUE(a->isRunning());
    a->terminate(60s);
    auto s = polite.get_future().get();
    ASSERT_TRUE(WIFSIGNALED(s));
    EXPECT_EQ(WTERMSIG(s), SIGTERM);

    // The shell says when its trap is set, so the signal cannot arrive before it.
    const auto ready = std::filesystem::path(MIRAVO_BINARY_DIR) / ("stubborn-ready-" + std::to_string(getpid()));
    std::filesystem::remove(ready);
    std::promise<int> stubborn;
    auto b = ChildProcess::launch("/bin/sh", {"-c", "trap '' TERM; : > \"$0\"; while :; do sleep 1; done", ready.string()},
                                  [&](int st) { stubborn.set_value(st); });
    while (!std::filesystem::exists(ready)) std::this_thread::sleep_for(5ms);
    b->terminate(50ms);
    s = stubborn.get_future().get();
    ASSERT_TRUE(WIFSIGNALED(s));
    EXPECT_EQ(WTERMSIG(s), SIGKILL);
    std::filesystem::remove(ready);
}

TEST(ChildProcess, DroppingTheObjectEndsTheChild) {
    std::promise<int> exited;
    auto child = ChildProcess::launch("/bin/sleep", {"600"}, [&](int s) { exited.set_value(s); });
    child.reset();
    auto s = exited.get_future().get();
    EXPECT_TRUE(WIFSIGNALED(s));
}

}  // namespace
