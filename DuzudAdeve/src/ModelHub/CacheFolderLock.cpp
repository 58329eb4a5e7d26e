/*
 * Gives one thread at a time, across threads and processes, hold of a cache folder for the
 * lifetime of an object. Threads of this process first settle among themselves through an Entry
 * shared per folder path; the winner then takes an flock on a hidden file beside the folder. The
 * holding thread may lock again, which only raises a depth count, and the last destructor gives up
 * the file lock and wakes the waiting threads.
 */
#include "DuzudAdeve/ModelHub/CacheFolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "DuzudAdeve/src/ModelHub/DownloadTimers.h"
#include "DuzudAdeve/src/ModelHub/FileSystem.h"
#include "platform/foundation/LocalizedError.h"
#include "platform/foundation/PlatformError.h"

namespace fs = std::filesystem;

namespace DuzudAdeve {

// In-process state for one folder, shared by the lock objects on it; depth 0 means free, and fd is
// -1 while no file lock is recorded.
struct CacheFolderLock::Entry {
    std::mutex mutex;
    std::condition_variable_any released;
    std::thread::id owner;  // guarded by `mutex`, as are depth and fd
    int depth = 0;
    int fd = -1;
};

namespace {

std::shared_ptr<CacheFolderLock::Entry> entryFor(const fs::path& folder) {
    static std::mutex registryMutex;
    // Weak references let an entry die with its last lock object, while its key stays in the map.
    static std::map<std::string, std::weak_ptr<CacheFolderLock::Entry>> registry;
    // /a/b, /a/./b and /a/b/ come out as one key and so share one entry; symbolic links are not
    // resolved.
    std::string key = fs::absolute(folder).lexically_normal().string();
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    std::lock_guard lock(registryMutex);
    auto& slot = registry[key];
    auto entry = slot.lock();
    if (!entry) {
        entry = std::make_shared<CacheFolderLock::Entry>();
        slot = entry;
    }
    return entry;
}

// The advisory lock on the lock file; a holder in another process is polled so that a stop request
// ends the wait (flock itself cannot be woken).
int lockAcrossProcesses(const fs::path& file, platform::TimerService& timers, std::stop_token stop) {
    fileSystem::createDirectories(file.parent_path());
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) throw platform::PlatformError::fromErrno(errno, "open " + file.string(), true);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
        int err = errno;
        if (err == EINTR) continue;
        if (err != EWOULDBLOCK) {
            ::close(fd);
            throw platform::PlatformError::fromErrno(err, "lock " + file.string(), true);
        }
        try {
            sleepFor(timers, std::chrono::milliseconds(50), stop);
        } catch (...) {
            ::close(fd);
            throw;
        }
    }
}

}  // namespace

// Both /cache/abc and /cache/abc/ give /cache/.abc.lock, since a trailing slash leaves an empty
// filename and the parent path is used. Lying outside the folder, the lock file stays when the
// folder is deleted or replaced.
fs::path CacheFolderLock::lockFile(const fs::path& folder) {
    fs::path normal = fs::absolute(folder).lexically_normal();
    if (normal.filename().empty()) normal = normal.parent_path();
    std::string name = ".";
    name += normal.filename().string();
    name += ".lock";
    return normal.parent_path() / name;
}

CacheFolderLock::CacheFolderLock(const fs::path& folder, platform::TimerService& timers, std::stop_token stop)
    : entry_(entryFor(folder)) {
    const auto self = std::this_thread::get_id();
    std::unique_lock held(entry_->mutex);
    // This test must come before the wait, or a nested lock would wait for its own thread.
    if (entry_->depth > 0 && entry_->owner == self) {
        entry_->depth += 1;
        return;
    }
    if (!entry_->released.wait(held, stop, [&] { return entry_->depth == 0; })) throw platform::CancellationError();
    // Ours within the process from here; another process may still hold the file.
    entry_->owner = self;
    entry_->depth = 1;
    // The mutex is not held while the file is polled, so other threads can still enter their own
    // stoppable wait; depth 1 keeps them out.
    held.unlock();
    try {
        entry_->fd = lockAcrossProcesses(lockFile(folder), timers, stop);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the claim on the
        // entry is undone here.
        release();
        throw;
    }
}

CacheFolderLock::~CacheFolderLock() {
    std::lock_guard held(entry_->mutex);
    if (--entry_->depth > 0) return;
    if (entry_->fd >= 0) {
        ::flock(entry_->fd, LOCK_UN);
        ::close(entry_->fd);
    }
    entry_->fd = -1;
    entry_->released.notify_all();
}

void CacheFolderLock::release() {
    std::lock_guard held(entry_->mutex);
    entry_->depth = 0;
    entry_->released.notify_all();
}

}  // namespace DuzudAdeve
