/*
 * Runs both sides of SingleInstance in one process: a test claims the folder as the first copy,
 * then sends requests as a later launch would. The fixture gives each test its own scratch folder,
 * and the lines its claims receive are collected in Requests. A mutex guards that list, so the
 * lines may be delivered on another thread than the test's. The remaining tests start from what an
 * ended or killed copy leaves behind, or from a folder with too wide a mode.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/desktop/SingleInstance.h"
#include "platform/foundation/PlatformError.h"
#include "platform/foundation/testing/ScratchFolder.h"

// One running copy per user, over a real socket in a scratch folder.

namespace {

using platform::SingleInstance;

class Requests {
public:
    void add(const std::string& line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    }
    // Returns a copy made under the lock, so the caller compares it without holding the mutex.
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

class Instance : public ::testing::Test {
protected:
    // Not created by the fixture: claim makes it, or a test does so first to choose its mode.
    std::filesystem::path folder() const { return scratch.path() / "Miravo"; }
    std::unique_ptr<SingleInstance> claim(const std::string& executable = "/opt/miravo/bin/Miravo") {
        return SingleInstance::claim(folder(), executable, [this](const std::string& line) { requests.add(line); });
    }

    // Claimed instances are locals of the test bodies, so they are gone before these members,
    // which their callback uses.
    platform::testing::ScratchFolder scratch{"single-instance"};
    Requests requests;
};

TEST_F(Instance, TheSecondCopyHandsItsRequestsToTheFirstAndLearnsWhoItIs) {
    auto first = claim();
    ASSERT_TRUE(first);
    struct stat info {};
    ASSERT_EQ(::stat(folder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(first->socketPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Null even within the process that holds the first claim.
    EXPECT_EQ(claim(), nullptr);
    const auto copy = SingleInstance::sendToRunningCopy(folder(), {"show", "open miravo://main"});
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->pid, ::getpid());
    EXPECT_EQ(copy->executable, "/opt/miravo/bin/Miravo");
    // The reply is sent after every request was handed over.
    EXPECT_EQ(requests.lines(), (std::vector<std::string>{"show", "open miravo://main"}));
}

TEST_F(Instance, OversizedOrEmbeddedLineRequestsAreNotDelivered) {
    auto first = claim();
    ASSERT_TRUE(first);
    const std::string huge(SingleInstance::maximumRequest + 1, 'x');
    // The call still succeeds and "show" arrives, so a dropped line does not stop those after it.
    // "a\nb" arrives neither whole nor as two lines.
    ASSERT_TRUE(SingleInstance::sendToRunningCopy(folder(), {huge, "show", "", "a\nb"}));
    EXPECT_EQ(requests.lines(), (std::vector<std::string>{"show"}));
}

TEST_F(Instance, AfterTheFirstCopyEndsTheNextLaunchTakesOver) {
    // The temporary claim ends here, before anything is sent.
    claim().reset();
    EXPECT_FALSE(SingleInstance::sendToRunningCopy(folder(), {"show"}));
    EXPECT_TRUE(claim());
}

TEST_F(Instance, ASocketLeftByAKilledCopyDoesNotBlockTheNextLaunch) {
    // What a copy killed with SIGKILL leaves: the socket file with nobody listening, the lock free.
    ASSERT_EQ(::mkdir(folder().c_str(), 0700), 0);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = (folder() / "instance.socket").string();
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // bind creates the file and close leaves it on disk; without listen, a connection to it is
    // refused.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);

    auto next = claim("/usr/bin/Miravo");
    ASSERT_TRUE(next);
    const auto copy = SingleInstance::sendToRunningCopy(folder(), {"show"});
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->executable, "/usr/bin/Miravo");
}

TEST_F(Instance, AFolderOthersCanEnterIsRefused) {
    ASSERT_EQ(::mkdir(folder().c_str(), 0700), 0);
    // A separate chmod, because the umask may take bits away from the mode given to mkdir.
    ASSERT_EQ(::chmod(folder().c_str(), 0755), 0);
    EXPECT_THROW(claim(), platform::PlatformError);
}

}  // namespace
