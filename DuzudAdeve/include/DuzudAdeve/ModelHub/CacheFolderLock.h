#pragma once
#include <filesystem>
#include <memory>
#include <stop_token>

#include "platform/foundation/Clock.h"

namespace DuzudAdeve {

// Exclusive use of one repository cache folder while it is checked, downloaded, purged or loaded:
// a mutex per folder inside the process and an advisory lock on a hidden file beside the folder
// (".<name>.lock", outside it so a purge never removes it) across processes. Waits until free, or
// until `stop` is requested (platform::CancellationError): a hung holder never keeps a cancelled caller.
// A holder in another process is polled on `timers`.
// Re-entrant on one thread, so a load may download into the folder it holds.
class CacheFolderLock {
public:
    CacheFolderLock(const std::filesystem::path& folder, platform::TimerService& timers, std::stop_token stop = {});
    ~CacheFolderLock();
    CacheFolderLock(const CacheFolderLock&) = delete;
    CacheFolderLock& operator=(const CacheFolderLock&) = delete;

    static std::filesystem::path lockFile(const std::filesystem::path& folder);

    struct Entry;

private:
    void release();
    std::shared_ptr<Entry> entry_;
};

}  // namespace DuzudAdeve
