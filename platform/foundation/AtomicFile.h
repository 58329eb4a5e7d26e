#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Replaces a file's content all at once: a hidden temporary file in the destination folder (a rename
// across file systems fails), flushed to disk, then renamed over the target. A crash or a full disk
// leaves either the old or the new content, never a torn file. Throws PlatformError.
void writeFileAtomically(const std::filesystem::path& destination, std::string_view bytes);

// A whole file's bytes, read in one piece; absent when it cannot be read (missing, a folder, no access).
std::optional<std::string> readFileContents(const std::filesystem::path& path);

// A hidden temporary path beside `destination`, unique in this process.
std::filesystem::path temporarySibling(const std::filesystem::path& destination);

}  // namespace platform
