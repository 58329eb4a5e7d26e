#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace DuzudAdeve {

// A whole file's bytes, read-only, used in place: a regular file is mapped (private, read-only; a file
// renamed over it later leaves this view as it was), anything else is read whole. Fails with the
// platform's file error.
class MappedFile {
public:
    explicit MappedFile(const std::filesystem::path& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::span<const std::uint8_t> bytes() const {
        if (mapping_) return {static_cast<const std::uint8_t*>(mapping_), size_};
        return {reinterpret_cast<const std::uint8_t*>(copy_.data()), copy_.size()};
    }
    std::size_t size() const { return bytes().size(); }

private:
    void* mapping_ = nullptr;
    std::size_t size_ = 0;
    std::string copy_;
};

}  // namespace DuzudAdeve
