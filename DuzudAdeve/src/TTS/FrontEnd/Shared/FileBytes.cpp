/*
 * Reads a whole file in binary mode into a string and turns open and read failures into
 * PlatformError.
 */
#include "DuzudAdeve/src/TTS/FrontEnd/Shared/FileBytes.h"

#include <cerrno>
#include <fstream>
#include <iterator>

#include "platform/foundation/PlatformError.h"

namespace DuzudAdeve {

std::string readFileBytes(const std::filesystem::path& path) {
    std::error_code ec;
    // On POSIX systems opening a directory for reading can succeed and fail only later, so it is
    // refused first, with EISDIR.
    if (std::filesystem::is_directory(path, ec)) throw platform::PlatformError::fromErrno(EISDIR, "open " + path.string());
    std::ifstream in(path, std::ios::binary);
    if (!in) throw platform::PlatformError::fromErrno(errno != 0 ? errno : EIO, "open " + path.string());
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw platform::PlatformError::fromErrno(errno != 0 ? errno : EIO, "read " + path.string());
    return bytes;
}

}  // namespace DuzudAdeve
