#pragma once
#include <cstdint>
#include <filesystem>

// File operations of the download layer that throw platform::PlatformError (file codes) on failure.
namespace DuzudAdeve::fileSystem {

void createDirectories(const std::filesystem::path& path);
void createDirectory(const std::filesystem::path& path);
void removeAll(const std::filesystem::path& path);
// Removal whose failure does not matter.
void removeQuietly(const std::filesystem::path& path);
void moveItem(const std::filesystem::path& from, const std::filesystem::path& to);
// 0 when the file is missing or unreadable.
int64_t fileSize(const std::filesystem::path& path);
bool itemExists(const std::filesystem::path& path);  // links count as items, whatever they point at

}  // namespace DuzudAdeve::fileSystem
