#pragma once
// Where a test program finds the checkout and the build tree it came from: at run time, from its own
// location, never from absolute paths on its compile line (those differ in every clone, so a fresh
// clone would miss the compiler cache on every test unit). The build defines MIRAVO_SOURCE_DIR,
// MIRAVO_BINARY_DIR and each fixture folder as calls to these (cmake/MiravoHelpers.cmake).
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace platform::testing {

// The build tree: the nearest folder above the running program that holds CMakeCache.txt.
inline const std::string& buildTree() {
    static const std::string root = [] {
        std::error_code error;
        const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
        if (error) throw std::runtime_error("cannot read /proc/self/exe: " + error.message());
        for (auto dir = program.parent_path(); !dir.empty(); dir = dir.parent_path()) {
            if (std::filesystem::exists(dir / "CMakeCache.txt")) return dir.string();
            if (dir == dir.root_path()) break;
        }
        throw std::runtime_error(program.string() + " is not inside a build tree (no CMakeCache.txt above it)");
    }();
    return root;
}

// The checkout the build tree was configured from, as its cache records it.
inline const std::string& sourceTree() {
    static const std::string root = [] {
        const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
        std::ifstream cache(std::filesystem::path(buildTree()) / "CMakeCache.txt");
        for (std::string line; std::getline(cache, line);) {
            if (line.starts_with(key)) return line.substr(key.size());
        }
        throw std::runtime_error("the build tree's CMakeCache.txt names no source folder");
    }();
    return root;
}

inline std::string inBuildTree(const std::string& relative) {
    return (std::filesystem::path(buildTree()) / relative).lexically_normal().string();
}

}  // namespace platform::testing
