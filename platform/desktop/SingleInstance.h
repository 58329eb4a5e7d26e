#pragma once
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform {

// One running copy per user: the first copy holds a lock beside a socket in a folder only the user
// can enter, and listens there; a later copy finds the lock taken, hands its requests (one text line
// each) to the running copy, learns who that is, and quits. A copy killed without cleaning up leaves
// its socket behind but not its lock, so the next launch takes over.
class SingleInstance {
public:
    // The copy that answered: its process and the executable it runs from.
    struct RunningCopy {
        pid_t pid = 0;
        std::string executable;
        bool operator==(const RunningCopy&) const = default;
    };
    // Called on the listener's own thread, once per request line, in the order sent.
    using RequestHandler = std::function<void(const std::string& request)>;

    // Longest request line accepted; longer lines are dropped.
    static constexpr std::size_t maximumRequest = 8192;

    // $XDG_RUNTIME_DIR/Miravo (or a private folder under /tmp when the variable is unset), made with
    // mode 0700.
    static std::filesystem::path defaultFolder();

    // Becomes the running copy when no other holds the lock; nothing when another does. Throws
    // PlatformError when the folder is not the user's own and private, or the socket cannot be made.
    static std::unique_ptr<SingleInstance> claim(const std::filesystem::path& folder, std::string executable,
                                                 RequestHandler onRequest);
    // Sends the requests to the running copy and returns who it is; nothing when none answers
    // within a couple of seconds (it may be starting or ending).
    static std::optional<RunningCopy> sendToRunningCopy(const std::filesystem::path& folder,
                                                        const std::vector<std::string>& requests);

    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    std::filesystem::path socketPath() const { return socketPath_; }

private:
    SingleInstance(int lockFd, int listenFd, int stopFd, std::filesystem::path socketPath, std::string executable,
                   RequestHandler onRequest);
    void serve();
    void answer(int client);

    int lockFd_;
    int listenFd_;
    int stopFd_;
    std::filesystem::path socketPath_;
    std::string executable_;
    RequestHandler onRequest_;
    std::jthread listener_;
};

}  // namespace platform
