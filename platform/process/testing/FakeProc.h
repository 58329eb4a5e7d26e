/*
 * Builds a scratch directory that stands in for /proc, to be passed as `procRoot` to the process
 * table functions. The constructor starts it empty, tests add and remove processes as they go, and
 * the destructor deletes it.
 */
#pragma once
// A fabricated procfs tree for tests: one folder per process with stat, comm, cgroup and exe.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/testing/TestPaths.h"

class FakeProc {
public:
    FakeProc() {
        // The process id and test name keep parallel runs apart. The name comes from the running
        // test, so create this object inside one.
        root_ = std::filesystem::path(MIRAVO_BINARY_DIR) / "test-scratch" /
                ("proc-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
    }
    ~FakeProc() { std::filesystem::remove_all(root_); }
    FakeProc(const FakeProc&) = delete;
    FakeProc& operator=(const FakeProc&) = delete;

    const std::filesystem::path& root() const { return root_; }

    void add(int pid, int ppid, const std::string& comm, const std::string& exe = {},
             const std::string& cgroup = "0::/user.slice\n") {
        auto dir = root_ / std::to_string(pid);
        std::filesystem::create_directories(dir);
        // The line stops after a few fields, so a start time cannot be read from it.
        std::ofstream(dir / "stat") << pid << " (" << comm << ") S " << ppid << " 1 1 0\n";
        std::ofstream(dir / "comm") << comm << "\n";
        std::ofstream(dir / "cgroup") << cgroup;
        // The target need not exist, as only the link is read. Without `exe` a process outside
        // Flatpak has no identity and is not listed.
        if (!exe.empty()) std::filesystem::create_symlink(exe, dir / "exe");
    }
    void remove(int pid) { std::filesystem::remove_all(root_ / std::to_string(pid)); }

private:
    std::filesystem::path root_;
};
