#pragma once
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace platform::testing {

// One thing of the test session that cases running beside each other must not share (the keyring's
// accounts, the meeting windows a call detector sees): a case holds its lock while it uses it. Test
// programs of every module take the same lock by the same name, in the session's runtime folder.
class SessionLock {
public:
    explicit SessionLock(const std::string& name) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        const std::string path = std::string(runtime ? runtime : "/tmp") + "/miravo-test-" + name + ".lock";
        // Close-on-exec: an application the case starts must not keep the lock past the case.
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~SessionLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    SessionLock(const SessionLock&) = delete;
    SessionLock& operator=(const SessionLock&) = delete;

private:
    int fd_ = -1;
};

// Every stand-in meeting application shows its call windows to the whole session, and a watch for
// calls offers any of them: one stand-in at a time, across test programs.
inline const char* const meetingAppLock = "meeting-app";

}  // namespace platform::testing
