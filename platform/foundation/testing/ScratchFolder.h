#pragma once
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/foundation/testing/TestPaths.h"

namespace platform::testing {

// A fresh folder per test under the build tree (never a memory-backed /tmp, and unique under
// `ctest -j`), removed with everything in it when the test ends. A test that needs the folder on a
// particular file system names the parent.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix = "scratch") : ScratchFolder(prefix, defaultParent()) {}
    ScratchFolder(const std::string& prefix, const std::filesystem::path& parent) {
        std::filesystem::create_directories(parent);
        std::string pattern = (parent / (prefix + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
        path_ = pattern;
    }
    ~ScratchFolder() {
        if (kept_) return;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // Leaves the folder in place when the test ends: what a failed run left behind, to look at.
    void keep() { kept_ = true; }

private:
    static std::filesystem::path defaultParent() {
#ifdef MIRAVO_BINARY_DIR
        return std::filesystem::path(MIRAVO_BINARY_DIR) / "test-scratch";
#else
        return std::filesystem::temp_directory_path();
#endif
    }

    std::filesystem::path path_;
    bool kept_ = false;
};

}  // namespace platform::testing
