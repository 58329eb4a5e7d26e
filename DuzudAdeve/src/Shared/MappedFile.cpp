/*
 * Maps a regular file into memory, or falls back to a private copy in copy_. A null mapping_ marks
 * the fallback, and both bytes and the destructor rely on that.
 */
#include "DuzudAdeve/src/Shared/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "DuzudAdeve/src/Shared/FileBytes.h"
#include "platform/foundation/PlatformError.h"

namespace DuzudAdeve {

MappedFile::MappedFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw platform::PlatformError::fromErrno(errno, "read " + path.string());
    struct stat info {};
    // Empty files are excluded because mmap rejects a zero length. The mapping outlives the
    // descriptor, which can therefore be closed straight away.
    const bool mappable = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
    if (mappable) {
        void* address = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (address != MAP_FAILED) {
            mapping_ = address;
            size_ = static_cast<std::size_t>(info.st_size);
        }
    }
    ::close(fd);
    // Pipes, devices, empty files and files the kernel will not map are read whole instead.
    if (!mapping_) copy_ = readFileBytes(path);
}

MappedFile::~MappedFile() {
    if (mapping_) ::munmap(mapping_, size_);
}

}  // namespace DuzudAdeve
