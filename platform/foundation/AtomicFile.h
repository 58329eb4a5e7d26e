#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Who may read a file that a write creates. A replaced file always keeps the permissions it had.
enum class NewFileAccess {
    owner,   // the user alone (0600): settings, keys, caches
    shared,  // as an editor creates a document: 0666 less the umask (and the folder's default ACL)
};

// Replaces a file's content all at once: a hidden temporary file in the destination folder (a rename
// across file systems fails), flushed to disk, then renamed over the target. A crash or a full disk
// leaves either the old or the new content, never a torn file. Throws PlatformError.
void writeFileAtomically(const std::filesystem::path& destination, std::string_view bytes,
                         NewFileAccess access = NewFileAccess::owner);

// A whole file's bytes, read in one piece; absent when it cannot be read (missing, a folder, no access).
std::optional<std::string> readFileContents(const std::filesystem::path& path);

// A hidden temporary path beside `destination`, unique in this process. Its name is short and does
// not grow with the destination's, so it fits wherever the destination's name does.
std::filesystem::path temporarySibling(const std::filesystem::path& destination);

}  // namespace platform
