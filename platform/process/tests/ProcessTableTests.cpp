/*
 * Checks how process data is read from /proc, in two ways. Fixed strings and a fake tree under a
 * root of the test's own pin down the parsing, while the live tests fork children and compare the
 * answers with getpid and getppid. A forked child that exits stays a zombie until waitpid, so the
 * live tests depend on the order of exit or kill, reaping and question.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include "platform/process/ProcessTable.h"
#include "platform/process/testing/FakeProc.h"

using platform::ProcessTable;

namespace {

TEST(ProcessTableTest, ParsesStatLinesWhoseCommandHoldsSpacesAndParentheses) {
    struct Case {
        std::string line;
        std::optional<std::pair<int32_t, int32_t>> expected;
    };
    // The command ends at the last closing parenthesis: in the third line it is `a) b) (c`,
    // followed by state S and parent 1. Pid 0 is refused, but parent 0 is accepted, as init has
    // it.
    const Case cases[] = {
        {"42 (bash) S 7 42 42 0 -1", std::make_pair(42, 7)},
        {"9 (Web Content) R 3 1", std::make_pair(9, 3)},
        {"10 (a) b) (c) S 1 1", std::make_pair(10, 1)},
        {"1 (init) S 0 1 1", std::make_pair(1, 0)},
        {"5 (self) S 5", std::make_pair(5, 5)},
        {"", std::nullopt},
        {"x (bad) S 1", std::nullopt},
        {"12 (noclose S 1", std::nullopt},
        {"12 (short)", std::nullopt},
        {"0 (zero) S 1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ProcessTable::parseStat(c.line), c.expected) << c.line;
}

TEST(ProcessTableTest, FindsTheFlatpakIdInTheControlGroup) {
    EXPECT_EQ(ProcessTable::flatpakID("0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
                                      "app-flatpak-org.mozilla.firefox-12345.scope\n"),
              "org.mozilla.firefox");
    // Just the last hyphen and the number are cut off, so the hyphen inside the id stays.
    EXPECT_EQ(ProcessTable::flatpakID("0::/app.slice/app-flatpak-us.zoom-Zoom-77.scope"), "us.zoom-Zoom");
    EXPECT_EQ(ProcessTable::flatpakID("0::/user.slice/session-2.scope"), std::nullopt);
    // Nothing stands between the prefix and the suffix, and that gives no id rather than an empty
    // one.
    EXPECT_EQ(ProcessTable::flatpakID("0::/app-flatpak-.scope"), std::nullopt);
}

class FakeProcTest : public ::testing::Test {
protected:
    void process(int pid, int ppid, const std::string& comm, const std::string& exe = {},
                 const std::string& cgroup = "0::/user.slice\n") {
        proc_.add(pid, ppid, comm, exe, cgroup);
    }
    FakeProc proc_;
    // Bound to what proc_ returns, so it has to stay declared after proc_: members are initialised
    // in the order of declaration.
    const std::filesystem::path& root_ = proc_.root();
};

TEST_F(FakeProcTest, ParentMapSkipsVanishedAndForeignEntries) {
    process(1, 0, "init", "/sbin/init");
    process(20, 1, "chrome", "/opt/google/chrome/chrome");
    process(21, 20, "chrome helper", "/opt/google/chrome/chrome");
    process(30, 30, "loop");                              // recorded as its own parent
    std::filesystem::create_directories(root_ / "31");    // exited between listing and reading
    std::filesystem::create_directories(root_ / "self");  // not a process directory
    std::ofstream(root_ / "uptime") << "1.0 2.0\n";

    auto map = ProcessTable::parentMap(root_);
    // Whoever climbs this map towards the root must be ready for a process that is its own parent:
    // 30 stays mapped to 30.
    EXPECT_EQ(map, (std::map<int32_t, int32_t>{{1, 0}, {20, 1}, {21, 20}, {30, 30}}));
}

TEST_F(FakeProcTest, RunningApplicationsAreNamedByFlatpakIdOrExecutable) {
    process(2, 1, "kthreadd");  // no executable: a kernel thread
    process(40, 1, "zoom", "/opt/zoom/zoom");
    process(41, 1, "firefox-bin", "/app/lib/firefox/firefox-bin",
            "0::/app.slice/app-flatpak-org.mozilla.firefox-991.scope\n");
    process(42, 1, "teams", "/usr/bin/teams (deleted)");

    auto apps = ProcessTable::runningApplications(root_);
    // Four processes were added; 2 is left out because it has no executable.
    ASSERT_EQ(apps.size(), 3u);
    EXPECT_EQ(apps[0], (platform::RunningApplication{40, "zoom", "zoom"}));
    // The flatpak id becomes the identifier, while the name still comes from the process.
    EXPECT_EQ(apps[1], (platform::RunningApplication{41, "org.mozilla.firefox", "firefox-bin", "org.mozilla.firefox"}));
    // Linux appends " (deleted)" to the link of an executable whose file was removed or replaced
    // while it ran; the name must come out without it.
    EXPECT_EQ(apps[2], (platform::RunningApplication{42, "teams", "teams"}));
    // Three ways to get nothing: an entry without an executable, a pid with no entry, and 0, which
    // is no process.
    EXPECT_EQ(ProcessTable::runningApplication(2, root_), std::nullopt);
    EXPECT_EQ(ProcessTable::runningApplication(99, root_), std::nullopt);
    EXPECT_EQ(ProcessTable::runningApplication(0, root_), std::nullopt);
}

TEST(ProcessTableLiveTest, SeesAChildComeAndGo) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Keeps the child alive until the SIGKILL below, so that the map is read while it exists.
        pause();
        _exit(0);
    }
    auto map = ProcessTable::parentMap();
    EXPECT_EQ(map[child], getpid());
    EXPECT_EQ(map[getpid()], getppid());
    auto self = ProcessTable::runningApplication(getpid());
    ASSERT_TRUE(self);
    // Outside a flatpak the identifier is the executable's file name, so renaming the test binary
    // changes this expectation.
    EXPECT_EQ(self->bundleIdentifier, "PlatformProcessTests");

    kill(child, SIGKILL);
    // Reaping has to come before the next look: a killed child keeps its /proc entry until it is
    // waited for.
    waitpid(child, nullptr, 0);
    EXPECT_EQ(ProcessTable::parentMap().count(child), 0u);
}

}  // namespace

namespace {

TEST(ProcessTableTest, AZombieOrAGoneProcessIsNotAlive) {
    EXPECT_TRUE(ProcessTable::isAlive(getpid()));
    const pid_t child = fork();
    // _exit skips the exit handlers and the buffered output that the child copied from the test
    // runner.
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    // Not reaped yet: the child stays a zombie until waitpid, so this waits for the state, not a time.
    siginfo_t info{};
    // WNOWAIT reports the exit without reaping, which leaves the zombie in place for the next
    // check.
    ASSERT_EQ(waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT), 0);
    EXPECT_FALSE(ProcessTable::isAlive(child));
    waitpid(child, nullptr, 0);
    EXPECT_FALSE(ProcessTable::isAlive(child));
    EXPECT_FALSE(ProcessTable::isAlive(0));
}

}  // namespace

// What tells a process from a later one given its pid: the start time, read past a command name that holds
// parentheses and spaces; another process has its own, and a process that is gone has none.
TEST(ProcessTableTest, TheStartTimeIsReadFromTheStatLineAndIsEachProcesssOwn) {
    FakeProc proc;
    proc.add(40, 1, "a) (b c", "/bin/a");
    // Replaces the stat line with one whose start time is known: 123456 is field 22, the twentieth
    // counted from the state S after the last parenthesis.
    std::ofstream(proc.root() / "40" / "stat")
        << "40 (a) (b c) S 1 40 40 0 -1 4194560 100 0 0 0 3 1 0 0 20 0 1 0 123456 1000 10\n";
    EXPECT_EQ(ProcessTable::startTime(40, proc.root()), 123456u);
    std::ofstream(proc.root() / "40" / "stat") << "40 (cut) S 1 40 40\n";
    // The line now ends at its sixth field, long before the start time.
    EXPECT_EQ(ProcessTable::startTime(40, proc.root()), std::nullopt);
    EXPECT_EQ(ProcessTable::startTime(41, proc.root()), std::nullopt);

    const auto own = ProcessTable::startTime(::getpid());
    ASSERT_TRUE(own.has_value());
    // Two readings of one process must agree, or pid and start time together could not identify
    // it.
    EXPECT_EQ(ProcessTable::startTime(::getpid()), own);
    const pid_t child = ::fork();
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    EXPECT_TRUE(ProcessTable::startTime(child).has_value());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(ProcessTable::startTime(child), std::nullopt);
}
