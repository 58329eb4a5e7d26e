/*
 * Wraps std::filesystem so that the download code sees one kind of error. The operations use the
 * error_code overloads and hand a failure to one helper that throws a PlatformError naming the
 * operation and path, while the quiet removal and the queries turn failure into a plain result.
 */
#include "DuzudAdeve/src/ModelHub/FileSystem.h"

#include "platform/foundation/PlatformError.h"

namespace fs = std::filesystem;

namespace DuzudAdeve::fileSystem {

namespace {
[[noreturn]] void fail(const std::error_code& ec, const std::string& operation, bool writing) {
    throw platform::PlatformError::fromErrno(ec.value(), operation, writing);
}
}  // namespace

void createDirectories(const fs::path& path) {
    // Folders that already exist are not an error.
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) fail(ec, "create folder " + path.string(), true);
}

void createDirectory(const fs::path& path) {
    std::error_code ec;
    fs::create_directory(path, ec);
    if (ec) fail(ec, "create folder " + path.string(), true);
}

void removeAll(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) fail(ec, "remove " + path.string(), true);
}

void removeQuietly(const fs::path& path) {
    std::error_code ec;
    // Removes a file, a link or an empty directory; a directory with content stays.
    fs::remove(path, ec);
}

void moveItem(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    // A rename replaces an existing file in one step but does not copy, so both paths must be on
    // the same file system.
    fs::rename(from, to, ec);
    if (ec) fail(ec, "move " + from.string() + " to " + to.string(), true);
}

int64_t fileSize(const fs::path& path) {
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    // An empty file and a missing one both give 0, which attempt reads as nothing to resume.
    return ec ? 0 : static_cast<int64_t>(size);
}

bool itemExists(const fs::path& path) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a dangling link still counts as present.
    return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace DuzudAdeve::fileSystem
