#include <gtest/gtest.h>

#include <sched.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/foundation/Processors.h"
#include "platform/foundation/testing/TestPaths.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;

TEST(Processors, AnAffinityOfOneCpuIsOneProcessor) {
    unsigned seen = 0;
    // On a thread of its own, so the test's other threads keep their affinity.
    std::thread([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
        int first = 0;
        while (!CPU_ISSET(first, &set)) ++first;
        CPU_ZERO(&set);
        CPU_SET(first, &set);
        ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
        seen = usableProcessorCount();
    }).join();
    EXPECT_EQ(seen, 1u);
    EXPECT_GE(usableProcessorCount(), 1u);
}

// The threads follow the processors the others leave free: a busy machine gets few threads, which
// do not wait on each other behind other programs' work.
TEST(Processors, WorkerThreadsFollowTheProcessorsLeftFree) {
    struct Case {
        const char* what;
        unsigned usable;
        std::optional<double> load;
        unsigned online;
        int cap;
        int threads;
    } cases[] = {
        {"idle machine", 16, 0.3, 16, 0, 14},
        {"idle, capped at 4", 16, 0.3, 16, 4, 4},
        {"load unknown", 8, std::nullopt, 8, 0, 6},
        {"half busy", 8, 4.0, 8, 0, 4},
        {"load 80 on 15, capped", 15, 80.0, 15, 4, 1},
        {"load 130 on 15", 15, 130.0, 15, 0, 1},
        {"a quarter of the machine, half busy", 4, 8.0, 16, 0, 2},
        {"pinned to 2 of 15", 2, 2.0, 15, 4, 1},
        {"one processor", 1, 0.0, 1, 0, 1},
        {"nothing usable counted", 0, 0.0, 0, 0, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(workerThreadCount(c.usable, c.load, c.online, c.cap), c.threads) << c.what;
    const int now = workerThreadCount();
    EXPECT_GE(now, 1);
    EXPECT_LE(now, static_cast<int>(usableProcessorCount()));
}

// A pool made once keeps its size for the session: it is what an idle machine gives the processors, so
// that a load seen at the moment it is made (a busy login) does not shrink it for good.
TEST(Processors, APoolMadeOnceIsSizedByTheProcessorsAlone) {
    const struct {
        unsigned usable;
        int threads;
    } cases[] = {{16, 14}, {8, 6}, {4, 2}, {3, 1}, {2, 1}, {1, 1}, {0, 1}};
    for (const auto& c : cases) EXPECT_EQ(poolThreadCount(c.usable), c.threads) << c.usable << " processors";
    EXPECT_EQ(poolThreadCount(), poolThreadCount(usableProcessorCount()));
}

TEST(Processors, CpuMaxTexts) {
    EXPECT_EQ(processorsOfCpuMax("max 100000"), std::nullopt);
    EXPECT_EQ(processorsOfCpuMax("150000 100000"), 1.5);
    EXPECT_EQ(processorsOfCpuMax("50000 100000\n"), 0.5);
    EXPECT_EQ(processorsOfCpuMax(""), std::nullopt);
    EXPECT_EQ(processorsOfCpuMax("x 100000"), std::nullopt);
    EXPECT_EQ(processorsOfCpuMax("100000 0"), std::nullopt);
}

TEST(Processors, TheSmallestQuotaOnTheWayUpCounts) {
    const auto root = fs::path(MIRAVO_BINARY_DIR) / "test-scratch" / "cgroup-quota";
    fs::remove_all(root);
    const auto leaf = root / "user.slice" / "app.scope";
    fs::create_directories(leaf);
    EXPECT_EQ(cgroupProcessorQuota(root, leaf), std::nullopt);
    std::ofstream(leaf / "cpu.max") << "max 100000\n";
    EXPECT_EQ(cgroupProcessorQuota(root, leaf), std::nullopt);
    std::ofstream(root / "user.slice" / "cpu.max") << "200000 100000\n";
    EXPECT_EQ(cgroupProcessorQuota(root, leaf), 2.0);
    std::ofstream(leaf / "cpu.max") << "300000 100000\n";
    EXPECT_EQ(cgroupProcessorQuota(root, leaf), 2.0);
    // The version-1 interface, in a folder without cpu.max.
    const auto v1 = root / "v1";
    fs::create_directories(v1);
    std::ofstream(v1 / "cpu.cfs_quota_us") << "50000\n";
    std::ofstream(v1 / "cpu.cfs_period_us") << "100000\n";
    EXPECT_EQ(cgroupProcessorQuota(root, v1), 0.5);
    std::ofstream(v1 / "cpu.cfs_quota_us") << "-1\n";
    EXPECT_EQ(cgroupProcessorQuota(root, v1), std::nullopt);
    fs::remove_all(root);
}

}  // namespace
