#pragma once
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/foundation/PlatformError.h"

namespace DuzudAdeve {

// A whole file's bytes; the platform's file error when it cannot be read (a folder opens as a stream
// but has no bytes to give).
inline std::string readFileBytes(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) throw platform::PlatformError::fromErrno(EISDIR, "read " + path.string());
    std::ifstream file(path, std::ios::binary);
    if (!file) throw platform::PlatformError::fromErrno(errno, "read " + path.string());
    // Block reads: a byte-wise stream iterator costs seconds on the tens of megabytes of model tables.
    std::string bytes;
    constexpr std::size_t block = 1 << 20;
    while (file) {
        const std::size_t at = bytes.size();
        bytes.resize(at + block);
        file.read(bytes.data() + at, static_cast<std::streamsize>(block));
        bytes.resize(at + static_cast<std::size_t>(file.gcount()));
    }
    if (file.bad()) throw platform::PlatformError::fromErrno(errno ? errno : EIO, "read " + path.string());
    return bytes;
}

}  // namespace DuzudAdeve
