#pragma once
#include <filesystem>
#include <string>

namespace DuzudAdeve {

// A whole file's bytes; throws platform::PlatformError ("open <path>: <reason>") when it cannot be read.
std::string readFileBytes(const std::filesystem::path& path);

}  // namespace DuzudAdeve
