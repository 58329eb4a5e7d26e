#pragma once
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/foundation/AtomicFile.h"

namespace LorvanCore::testing {

// A file's text, "" when it cannot be read.
inline std::string readText(const std::filesystem::path& path) {
    return platform::readFileContents(path).value_or("");
}

// Writes plainly (not atomically), as a user or another program would, making the folders first.
inline void writeText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace LorvanCore::testing
