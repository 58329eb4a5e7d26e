/*
 * Launches real programs and checks what reaches the child, how it is ended and when its exit is
 * reported. Most tests pass a handler that fulfils a promise from the watcher thread, then block
 * on the future to get the wait status. The handlers capture locals by reference, so a test must
 * not return before its handler has run.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "platform/foundation/PlatformError.h"
#include "platform/process/ChildProcess.h"
#include "platform/foundation/testing/TestPaths.h"

namespace {

using platform::ChildProcess;
using namespace std::chrono_literals;

TEST(ChildProcess, ArgumentsReachTheProgramUnchangedWithoutAShell) {
    // With "sh -c" the argument after the script becomes $0, so the script can compare what it
    // received with the literal text. Exit code 7 means they match, and 1 that something was
    // expanded.
    std::promise<int> exited;
    // A shell would expand the variable and the glob; the program sees them as written.
    auto child = ChildProcess::launch("/bin/sh", {"-c", "test \"$0\" = '$HOME *' && exit 7 || exit 1", "$HOME *"},
                                      [&](int status) { exited.set_value(status); });
    auto status = exited.get_future().get();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    // The watcher clears the running flag before it calls the handler, so once the status is here
    // this cannot still be true.
    EXPECT_FALSE(child->isRunning());
}

TEST(ChildProcess, AMissingProgramFailsToLaunch) {
    try {
        ChildProcess::launch("/nonexistent/program", {}, nullptr);
        FAIL();
    } catch (const platform::PlatformError& e) {
        // The failed exec happens in the child, which sends its errno back through a pipe; launch
        // rethrows it. Only domain and code are compared, because the message also carries the
        // path.
        const auto expected = platform::PlatformError::fromErrno(ENOENT, "launch");
        EXPECT_EQ(e.domain(), expected.domain());
        EXPECT_EQ(e.code(), expected.code());
    }
}

TEST(ChildProcess, TerminateEndsAPoliteChildAndKillsAStubbornOneAfterTheGrace) {
    std::promise<int> polite;
    auto a = ChildProcess::launch("/bin/sleep", {"600"}, [&](int s) { polite.set_value(s); });
    EXPECT_TRUE(a->isRunning());
    // The long grace leaves SIGTERM as the only signal that can end the child in a normal run, so
    // the status shows which one did.
    a->terminate(60s);
    auto s = polite.get_future().get();
    ASSERT_TRUE(WIFSIGNALED(s));
    EXPECT_EQ(WTERMSIG(s), SIGTERM);

    // The shell says when its trap is set, so the signal cannot arrive before it.
    const auto ready = std::filesystem::path(MIRAVO_BINARY_DIR) / ("stubborn-ready-" + std::to_string(getpid()));
    // A file left by an earlier run with the same pid would end the wait below before the trap is
    // set.
    std::filesystem::remove(ready);
    std::promise<int> stubborn;
    auto b =
        ChildProcess::launch("/bin/sh", {"-c", "trap '' TERM; : > \"$0\"; while :; do sleep 1; done", ready.string()},
                             [&](int st) { stubborn.set_value(st); });
    while (!std::filesystem::exists(ready)) std::this_thread::sleep_for(5ms);
    // The trap ignores SIGTERM, so the child outlasts the 50 ms and the grace thread sends
    // SIGKILL, which cannot be trapped.
    b->terminate(50ms);
    s = stubborn.get_future().get();
    ASSERT_TRUE(WIFSIGNALED(s));
    EXPECT_EQ(WTERMSIG(s), SIGKILL);
    std::filesystem::remove(ready);
}

TEST(ChildProcess, DroppingTheObjectEndsTheChild) {
    std::promise<int> exited;
    auto child = ChildProcess::launch("/bin/sleep", {"600"}, [&](int s) { exited.set_value(s); });
    // The destructor only asks for termination and returns. The watcher thread holds the shared
    // state on its own, so the handler still runs after the object is gone.
    child.reset();
    auto s = exited.get_future().get();
    EXPECT_TRUE(WIFSIGNALED(s));
}

TEST(ChildProcess, TheChildInheritsNoDescriptorButTheStandardThree) {
    // A descriptor opened without close-on-exec, as a library might leave one.
    int leak[2];
    ASSERT_EQ(pipe(leak), 0);
    std::promise<int> exited;
    auto child =
        ChildProcess::launch("/bin/sh",
                             {"-c", "for fd in \"$0\" \"$1\"; do [ -e /proc/$$/fd/$fd ] && exit 1; done; exit 0",
                              std::to_string(leak[0]), std::to_string(leak[1])},
                             [&](int s) { exited.set_value(s); });
    const auto s = exited.get_future().get();
    // Closed only after the child has exited, so both ends were certainly open here when it was
    // forked.
    close(leak[0]);
    close(leak[1]);
    ASSERT_TRUE(WIFEXITED(s));
    EXPECT_EQ(WEXITSTATUS(s), 0) << "the child saw one of our descriptors";
}

TEST(ChildProcess, EnvironmentAdditionsReachTheChildOverOurs) {
    // One variable must pass through untouched and the other must be replaced, so the script tests
    // inheriting and overriding together.
    setenv("MIRAVO_CHILD_TEST_KEEP", "kept", 1);
    setenv("MIRAVO_CHILD_TEST_SET", "ours", 1);
    std::promise<int> exited;
    auto child = ChildProcess::launch(
        "/bin/sh", {"-c", "[ \"$MIRAVO_CHILD_TEST_KEEP\" = kept ] && [ \"$MIRAVO_CHILD_TEST_SET\" = theirs ]"},
        [&](int s) { exited.set_value(s); }, {{"MIRAVO_CHILD_TEST_SET", "theirs"}});
    const auto s = exited.get_future().get();
    // Unset before the assertions, since a failed ASSERT returns at once and would leave the
    // variables to later tests in this process.
    unsetenv("MIRAVO_CHILD_TEST_KEEP");
    unsetenv("MIRAVO_CHILD_TEST_SET");
    ASSERT_TRUE(WIFEXITED(s));
    EXPECT_EQ(WEXITSTATUS(s), 0);
}

// What the handler records is there when waitUntilExit returns, however late the watcher thread runs it
// (on two busy cores the caller read the status before the handler had written it).
TEST(ChildProcess, WaitUntilExitReturnsAfterTheExitHandler) {
    // Stays -1 until the handler writes a wait status, so an early return from the wait is told
    // apart from a real result.
    std::atomic<int> status = -1;
    auto child = ChildProcess::launch("/bin/sh", {"-c", "exit 3"}, [&](int s) {
        // The delay comes after the child is reaped but before the status is stored. A wait for
        // the exit alone would return inside it and read -1.
        std::this_thread::sleep_for(200ms);
        status = s;
    });
    child->waitUntilExit();
    ASSERT_NE(status.load(), -1);
    ASSERT_TRUE(WIFEXITED(status.load()));
    EXPECT_EQ(WEXITSTATUS(status.load()), 3);
}

TEST(ChildProcess, TerminateAndWaitReturnsWithAStubbornChildGone) {
    const auto ready = std::filesystem::path(MIRAVO_BINARY_DIR) / ("stubborn-wait-" + std::to_string(getpid()));
    std::filesystem::remove(ready);
    auto child = ChildProcess::launch(
        "/bin/sh", {"-c", "trap '' TERM; : > \"$0\"; while :; do sleep 1; done", ready.string()}, nullptr);
    while (!std::filesystem::exists(ready)) std::this_thread::sleep_for(5ms);
    const pid_t pid = child->pid();
    // The child ignores SIGTERM, so this call waits out the 20 ms, sends SIGKILL and returns after
    // the watcher has reaped it.
    child->terminateAndWait(20ms);
    EXPECT_FALSE(child->isRunning());
    // Reaped, not a zombie: the pid names no process of ours any more.
    EXPECT_EQ(kill(pid, 0), -1);
    // Signal 0 sends nothing and only checks that the pid exists. A zombie would still be found,
    // so ESRCH shows that the child was reaped.
    EXPECT_EQ(errno, ESRCH);
    std::filesystem::remove(ready);
}

}  // namespace
