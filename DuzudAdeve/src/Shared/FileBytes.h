#pragma once
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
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
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) throw platform::PlatformError::fromErrno(errno ? errno : EIO, "read " + path.string());
    return bytes;
}

}  // namespace DuzudAdeve
