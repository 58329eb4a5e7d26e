/*
 * Gives one holder at a time exclusive use of a folder, across threads through a recursive mutex
 * and across processes through flock. Locks on the same folder share an Entry, and nested locks on
 * one thread just raise its depth. The file lock is taken at depth 0 and dropped when the depth
 * returns to 0.
 */
#include "DuzudAdeve/ModelHub/CacheFolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "DuzudAdeve/ModelHub/FileSystem.h"
#include "platform/foundation/PlatformError.h"

namespace fs = std::filesystem;

namespace DuzudAdeve {

struct CacheFolderLock::Entry {
    std::recursive_mutex mutex;
    int depth = 0;  // guarded by `mutex`
    int fd = -1;
};

namespace {

std::shared_ptr<CacheFolderLock::Entry> entryFor(const fs::path& folder) {
    // Holding weak pointers lets an Entry die with its last lock, while its key stays in the map.
    static std::mutex registryMutex;
    static std::map<std::string, std::weak_ptr<CacheFolderLock::Entry>> registry;
    // Normalizing makes "a/./b/" and "a/b" share one entry. Symbolic links are not resolved.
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

}  // namespace

// The lock file sits beside the folder, so deleting the folder leaves it in place: models/foo
// gives models/.foo.lock.
fs::path CacheFolderLock::lockFile(const fs::path& folder) {
    fs::path normal = fs::absolute(folder).lexically_normal();
    if (normal.filename().empty()) normal = normal.parent_path();
    std::string name = ".";
    name += normal.filename().string();
    name += ".lock";
    return normal.parent_path() / name;
}

CacheFolderLock::CacheFolderLock(const fs::path& folder) : entry_(entryFor(folder)) {
    // If opening or locking the file throws, this guard unlocks the mutex and the depth stays
    // unchanged.
    std::unique_lock held(entry_->mutex);
    if (entry_->depth == 0) {
        fs::path file = lockFile(folder);
        fileSystem::createDirectories(file.parent_path());
        int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) throw platform::PlatformError::fromErrno(errno, "open " + file.string(), true);
        while (::flock(fd, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            // Saved first, because close may overwrite errno.
            int err = errno;
            ::close(fd);
            throw platform::PlatformError::fromErrno(err, "lock " + file.string(), true);
        }
        entry_->fd = fd;
    }
    entry_->depth += 1;
    held.release();  // stays locked until the destructor
}

// Must run on the thread that constructed the lock, since a mutex may be unlocked only by its
// owner.
CacheFolderLock::~CacheFolderLock() {
    if (--entry_->depth == 0) {
        ::flock(entry_->fd, LOCK_UN);
        ::close(entry_->fd);
        entry_->fd = -1;
    }
    entry_->mutex.unlock();
}

}  // namespace DuzudAdeve
