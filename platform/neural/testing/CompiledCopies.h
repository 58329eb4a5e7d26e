#pragma once
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/foundation/testing/ScratchFolder.h"

namespace platform::testing {

// Points the temporary folder (TMPDIR) at a scratch folder for one test, so the copies compileModel
// writes there ("compiled-model-*") can be counted, and restores it afterwards. The runtime keeps
// files of its own in the temporary folder too; only compiled copies count.
class CompiledCopies {
public:
    CompiledCopies() : scratch_("temporary") { pointAtScratch(); }
    // The scratch folder under `parent`, for a temporary folder on another file system.
    explicit CompiledCopies(const std::filesystem::path& parent) : scratch_("temporary", parent) { pointAtScratch(); }
    ~CompiledCopies() {
        if (old_) ::setenv("TMPDIR", old_->c_str(), 1);
        else ::unsetenv("TMPDIR");
    }
    CompiledCopies(const CompiledCopies&) = delete;
    CompiledCopies& operator=(const CompiledCopies&) = delete;

    const std::filesystem::path& folder() const { return scratch_.path(); }
    // The compiled copies still there, one path a line; empty when none is left.
    std::string left() const {
        std::string found;
        for (const auto& entry : std::filesystem::directory_iterator(scratch_.path()))
            if (entry.path().filename().string().starts_with("compiled-model-")) found += entry.path().string() + "\n";
        return found;
    }

private:
    void pointAtScratch() {
        if (const char* old = std::getenv("TMPDIR")) old_ = old;
        ::setenv("TMPDIR", scratch_.path().c_str(), 1);
    }

    ScratchFolder scratch_;
    std::optional<std::string> old_;
};

}  // namespace platform::testing
