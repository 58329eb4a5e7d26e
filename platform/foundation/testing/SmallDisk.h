#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/testing/ShellWord.h"

namespace platform::testing {

// A real file system that fills, for a test: the test runs a second time in a child process that sees
// a tmpfs of the given size mounted on a folder of its own (a private mount namespace made by
// unshare(1), for an unprivileged user too). The child runs the test's body against that folder; the
// parent records the child's result, with its output when it failed.
//
//     const auto disk = platform::testing::SmallDisk::enter(4 << 20, scratch.path());
//     if (!disk) return;  // the parent: the child did the work
class SmallDisk {
public:
    // In the parent: runs the current test in the child and returns nothing; skips the test when no
    // mount namespace can be made here. In the child: returns the mounted folder.
    static std::optional<std::filesystem::path> enter(std::size_t bytes, const std::filesystem::path& parent) {
        if (const char* inside = ::getenv(variable)) return std::filesystem::path(inside);
        const auto folder = parent / "small-disk";
        std::filesystem::create_directories(folder);
        const std::string unshare = privateMounts(folder);
        if (unshare.empty()) {
            skip();
            return std::nullopt;
        }
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string filter = std::string(test->test_suite_name()) + "." + test->name();
        const std::string command = std::string(variable) + "=" + shellWord(folder.string()) + " " + unshare +
                                    " sh -c 'mount -t tmpfs -o size=" + std::to_string(bytes) +
                                    " tmpfs \"$0\" && exec \"$@\"' " + shellWord(folder.string()) + " " +
                                    shellWord(std::filesystem::read_symlink("/proc/self/exe").string()) +
                                    " --gtest_filter=" + shellWord(filter) + " 2>&1";
        std::string output;
        FILE* child = ::popen(command.c_str(), "r");
        if (!child) {
            ADD_FAILURE() << "could not start " << command;
            return std::nullopt;
        }
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, child)) > 0;) output.append(buffer, n);
        const int status = ::pclose(child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the run on a " << bytes << "-byte disk failed:\n"
            << output;
        return std::nullopt;
    }

    // Writes a file of zeroes into `folder` until the disk refuses more; returns its path, so that
    // removing it gives the space back.
    static std::filesystem::path fill(const std::filesystem::path& folder, const std::string& name = "filler") {
        const auto path = folder / name;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) throw std::filesystem::filesystem_error("open", path, std::error_code(errno, std::generic_category()));
        const std::vector<char> zeroes(16 * 1024, 0);
        for (std::size_t size = zeroes.size(); size > 0;) {
            const ssize_t written = ::write(fd, zeroes.data(), size);
            if (written < 0 && errno != EINTR) {
                if (size == 1) break;
                size /= 2;  // down to the last byte that fits
            }
        }
        ::close(fd);
        return path;
    }

private:
    static constexpr const char* variable = "MIRAVO_SMALL_DISK";

    static void skip() { GTEST_SKIP() << "no private mount namespace can be made here"; }

    // An unshare command line that can mount a tmpfs, or empty.
    static std::string privateMounts(const std::filesystem::path& folder) {
        for (const char* candidate : {"unshare --user --map-root-user --mount", "unshare --mount"}) {
            const std::string probe = std::string(candidate) + " mount -t tmpfs -o size=4096 tmpfs " +
                                      shellWord(folder.string()) + " >/dev/null 2>&1";
            if (std::system(probe.c_str()) == 0) return candidate;
        }
        return {};
    }
};

}  // namespace platform::testing
