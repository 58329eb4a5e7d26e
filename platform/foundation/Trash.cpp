/*
 * Moves an item into a trash folder on its own volume, so that a plain rename is enough.
 * moveToTrash picks the trash by comparing device numbers, claims a free name by creating its info
 * file, writes the record, and moves the item last. When a step after the claim fails, the info
 * file is removed again, so no record stays without its item.
 */
#include "platform/foundation/Trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

#include "platform/foundation/Folders.h"
#include "platform/foundation/PlatformError.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// Uses lstat, so a symbolic link is judged by where the link lies, not by its target. dev_t(-1)
// stands for a path that cannot be examined.
dev_t deviceOf(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_dev : dev_t(-1);
}

// The top folder of the volume that holds `path`: the highest ancestor on the same device.
fs::path topOfVolume(const fs::path& path) {
    const dev_t device = deviceOf(path);
    fs::path top = path.parent_path();
    // Climbs while the next folder up is on the same device. With a volume mounted at /media/usb,
    // /media/usb/a/b starts at /media/usb/a and stops at /media/usb, because /media is on another
    // device. The root is its own parent, which ends the climb there.
    while (top.has_parent_path() && top != top.parent_path() && deviceOf(top.parent_path()) == device)
        top = top.parent_path();
    return top;
}

// Paths in a .trashinfo are percent-encoded like a URL path, "/" kept.
std::string trashInfoPath(const std::string& path) {
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            char escaped[4];
            // Works byte by byte: a space becomes %20, and "é" in UTF-8 becomes %C3%A9. The
            // percent sign, two digits and the terminator fill the four chars; `c` must be
            // unsigned to stay at two digits.
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            out += escaped;
        }
    }
    return out;
}

std::string localTimestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

}  // namespace

fs::path moveToTrash(const fs::path& item) {
    const fs::path absolute = fs::absolute(item).lexically_normal();
    if (deviceOf(absolute) == dev_t(-1)) throw PlatformError::fromErrno(ENOENT, "trash " + absolute.string());
    const fs::path homeTrash = folders::dataHome() / "Trash";
    std::error_code error;
    // Created before the devices are compared, since a missing folder would yield dev_t(-1) and
    // match no real device.
    fs::create_directories(homeTrash, error);
    fs::path trash = homeTrash;
    std::string infoPath = absolute.string();
    if (deviceOf(homeTrash) != deviceOf(absolute)) {
        // Another volume: its own trash, with paths relative to its top, so nothing crosses devices.
        const fs::path top = topOfVolume(absolute);
        trash = top / (".Trash-" + std::to_string(::getuid()));
        // For top /media/usb, the item /media/usb/a/b is recorded as "a/b".
        infoPath = absolute.lexically_relative(top).string();
    }
    fs::create_directories(trash / "files", error);
    fs::create_directories(trash / "info", error);
    if (error) throw PlatformError::fromErrno(error.value(), "create " + trash.string(), true);
    ::chmod(trash.c_str(), 0700);

    const std::string stem = absolute.filename().string();
    for (int attempt = 1; attempt < 10000; ++attempt) {
        // The first try keeps the item's name; later ones add a number from 2 on: "report.txt",
        // then "report.txt.2".
        const std::string name = attempt == 1 ? stem : stem + "." + std::to_string(attempt);
        const fs::path info = trash / "info" / (name + ".trashinfo");
        // The info file claims the name: created exclusively, so two trashings never share it.
        const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            throw PlatformError::fromErrno(errno, "create " + info.string(), true);
        }
        const std::string record =
            "[Trash Info]\nPath=" + trashInfoPath(infoPath) + "\nDeletionDate=" + localTimestamp() + "\n";
        const bool written = ::write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
        ::close(fd);
        const fs::path destination = trash / "files" / name;
        // A file can lie here without an info file, and rename would replace it. symlink_status
        // also sees a link whose target is gone.
        if (!written || fs::exists(fs::symlink_status(destination))) {
            const int failure = written ? EEXIST : EIO;
            ::unlink(info.c_str());
            // The name is taken, so the next number is tried; a failed write gives up instead.
            if (failure == EEXIST) continue;
            throw PlatformError::fromErrno(failure, "write " + info.string(), true);
        }
        if (::rename(absolute.c_str(), destination.c_str()) != 0) {
            // Saved first, because unlink may overwrite errno.
            const int failure = errno;
            ::unlink(info.c_str());
            throw PlatformError::fromErrno(failure, "trash " + absolute.string(), true);
        }
        return destination;
    }
    // Reached when all 9999 names were taken; the item has not been moved.
    throw PlatformError::fromErrno(EEXIST, "trash " + absolute.string(), true);
}

}  // namespace platform
