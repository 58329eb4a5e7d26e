#pragma once
#include <filesystem>
#include <string_view>

namespace platform {

// The content a replace took the place of, still open. The file system frees a file's blocks when
// its last holder lets go, and that can cost as much as a sync (a discard the device must confirm):
// a caller in a hurry lets go later, on another thread. Move-only; destroying it lets go.
class HeldContent {
public:
    HeldContent() = default;
    explicit HeldContent(int fd) : fd_(fd) {}
    HeldContent(HeldContent&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    HeldContent& operator=(HeldContent&& other) noexcept;
    HeldContent(const HeldContent&) = delete;
    HeldContent& operator=(const HeldContent&) = delete;
    ~HeldContent() { release(); }

    bool holds() const { return fd_ >= 0; }
    void release();

private:
    int fd_ = -1;
};

// writeFileAtomically() without waiting for the disk: when it returns, every reader and a restarted
// process see the new content whole, but a power loss may still take it. The caller puts it on the
// disk with syncToDisk() soon after and lets go of the replaced content, both off the path that
// waits. Throws PlatformError.
[[nodiscard]] HeldContent replaceFileAtomically(const std::filesystem::path& destination, std::string_view bytes);

// Waits until a file's content and its name in its folder are on the disk. Throws PlatformError.
void syncToDisk(const std::filesystem::path& file);

}  // namespace platform
