/*
 * Checks that stores sharing one document keep each other's changes, whether they live in separate
 * processes or in this one. Two tests spawn the writer program and wait for it to exit with 0
 * before they read; the other two open several stores in this process. Final values are read
 * through a newly opened store, which has to get them from outside the store that set them.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/defaults/UserDefaults.h"
#include "platform/defaults/tests/DefaultsFixture.h"
#include "platform/foundation/testing/TestPaths.h"

extern char** environ;

using namespace platform;
namespace fs = std::filesystem;

namespace {

using SharedDocument = platform::testing::DefaultsFolder;

// Starts the writer process: it sets "<prefix>0" ... "<prefix><count - 1>", writing after each.
pid_t startWriter(const fs::path& folder, const std::string& prefix, int count) {
    std::vector<std::string> args{DEFAULTS_WRITER, folder.string(), "test.domain", prefix, std::to_string(count)};
    // Points into the strings of `args`, which must stay alive and unchanged until the spawn
    // returns; the null pointer ends the list.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawn(&pid, args[0].c_str(), nullptr, nullptr, argv.data(), environ), 0);
    return pid;
}

int exitStatus(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A writer killed by a signal also gives a non-zero result: signal 9 becomes 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(SharedDocument, TwoProcessesWritingTheirOwnKeysKeepAllOfThem) {
    constexpr int kWrites = 200;
    pid_t first = startWriter(dir, "first", kWrites);
    // Started before the first is waited for, so that the two can overlap.
    pid_t second = startWriter(dir, "second", kWrites);
    EXPECT_EQ(exitStatus(first), 0);
    EXPECT_EQ(exitStatus(second), 0);
    UserDefaults store("test.domain", dir);
    auto values = store.dictionaryRepresentation();
    // 400 keys: fewer would mean that one process had overwritten keys of the other.
    EXPECT_EQ(values.size(), 2u * kWrites);
    for (int i = 0; i < kWrites; ++i) {
        EXPECT_EQ(store.integer("first" + std::to_string(i)), i);
        EXPECT_EQ(store.integer("second" + std::to_string(i)), i);
    }
}

TEST_F(SharedDocument, ChangesOfAnotherProcessAreTakenInAndKept) {
    UserDefaults store("test.domain", dir);
    store.set("mine", "before");
    ASSERT_TRUE(store.synchronize());
    ASSERT_EQ(exitStatus(startWriter(dir, "theirs", 3)), 0);
    // Read after the other process wrote: its keys are there, this store's own too.
    EXPECT_EQ(store.integer("theirs2"), 2);
    EXPECT_EQ(store.string("mine"), "before");
    // A change here keeps theirs on disk.
    store.set("mine", "after");
    ASSERT_TRUE(store.synchronize());
    UserDefaults reopened("test.domain", dir);
    EXPECT_EQ(reopened.integer("theirs0"), 0);
    EXPECT_EQ(reopened.string("mine"), "after");
}

TEST_F(SharedDocument, AReaderInThisProcessSeesAChangeAtOnce) {
    // Writes happen on a background queue; opening or reading the document waits for those queued.
    UserDefaults store("test.domain", dir);
    UserDefaults other("other.domain", dir);
    for (int i = 0; i < 50; ++i) {
        store.set("count", i);
        // A new store each round, with no synchronize() on `store` before it.
        EXPECT_EQ(UserDefaults("test.domain", dir).integer("count"), i);
        ASSERT_TRUE(other.persistentDomain("test.domain").has_value());
        EXPECT_EQ(other.persistentDomain("test.domain")->at("count"), DefaultsValue(i));
    }
}

TEST_F(SharedDocument, ReleasingAStoreWritesWhatIsPending) {
    {
        // Both are destroyed at the end of this block, `second` first, with no synchronize() call.
        UserDefaults first("test.domain", dir);
        UserDefaults second("test.domain", dir);
        for (int i = 0; i < 100; ++i) {
            first.set("a" + std::to_string(i), i);
            second.set("b" + std::to_string(i), i);
        }
    }
    UserDefaults reopened("test.domain", dir);
    EXPECT_EQ(reopened.dictionaryRepresentation().size(), 200u);
    EXPECT_EQ(reopened.integer("a99"), 99);
    EXPECT_EQ(reopened.integer("b99"), 99);
}

}  // namespace
