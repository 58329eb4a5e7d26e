// Miravo's GNOME Shell extension as files: the user's own copy a build tree installs is the extension the
// package installs, where GNOME Shell reads a user's extensions, and found there; the shell's answers about it
// are met in the real GNOME session (RealDesktop.gnome.*).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/input/ShellExtension.h"

namespace {

namespace fs = std::filesystem;

TEST(ShellExtension, TheUsersOwnCopyIsThePackagesAndIsFoundWhereGnomeReadsIt) {
    platform::testing::ScratchFolder home("shell-extension");
    setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (home.path() / "system").c_str(), 1);
    EXPECT_TRUE(platform::shell::installedFolders().empty());
    platform::shell::installForUser();
    const auto folder = home.path() / "data" / "gnome-shell" / "extensions" / platform::shell::uuid;
    EXPECT_EQ(platform::shell::installedFolders(), (std::vector<fs::path>{folder}));
    for (const char* file : {"metadata.json", "extension.js"}) {
        EXPECT_EQ(platform::readFileContents(folder / file),
                  platform::readFileContents(fs::path(MIRAVO_SOURCE_DIR) / "platform/input/gnome-shell" / file))
            << file;
    }
    // The package's copy, for every user, is found after the user's.
    const auto system = home.path() / "system" / "gnome-shell" / "extensions" / platform::shell::uuid;
    fs::create_directories(system);
    platform::writeFileAtomically(system / "metadata.json", "{}");
    EXPECT_EQ(platform::shell::installedFolders(), (std::vector<fs::path>{folder, system}));
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_DATA_DIRS");
}

}  // namespace
