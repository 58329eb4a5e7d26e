#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace LorvanCore {

// Size, SHA-256 and MD5 of a file or buffer, found in one read: what an upload's Content-Length,
// signature and Content-MD5 need, and a transcript's fingerprint.
struct FileDigest {
    std::int64_t size = 0;
    std::string sha256;  // lower-case hexadecimal
    std::string md5;     // lower-case hexadecimal
    bool operator==(const FileDigest&) const = default;

    // Reads the file in 1 MiB chunks, never more at once; a large file is read once for each hash, the
    // two side by side. Throws PlatformError when it cannot be opened, a read fails or the file changes
    // size while it is read.
    static FileDigest of(const std::filesystem::path& file);
    static FileDigest of(std::string_view data);

    // The MD5's raw bytes in Base64, for Content-MD5; pairs that are not hexadecimal add nothing, and an
    // odd last digit is ignored.
    std::string md5Base64() const;
};

}  // namespace LorvanCore
