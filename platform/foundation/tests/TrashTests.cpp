#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/PlatformError.h"
#include "platform/foundation/Trash.h"
#include "platform/foundation/testing/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

dev_t deviceOf(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_dev : dev_t(-1);
}

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The `.trashinfo` record's "Path=" line.
std::string infoPath(const fs::path& trashed) {
    const fs::path info = trashed.parent_path().parent_path() / "info" / (trashed.filename().string() + ".trashinfo");
    const std::string text = platform::readFileContents(info).value_or("");
    const auto from = text.find("\nPath=");
    if (from == std::string::npos) return "";
    return text.substr(from + 6, text.find('\n', from + 6) - from - 6);
}

// A folder of the build tree as a .trashinfo names it: a checkout's path may hold spaces and percent signs.
std::string escapedFolder(const fs::path& folder) {
    std::string out;
    for (char c : folder.string()) out += c == ' ' ? "%20" : c == '%' ? "%25" : std::string(1, c);
    return out;
}

// A data home of its own under the build tree (the home volume of these tests).
class Trash : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1); }
    platform::testing::ScratchFolder scratch{"trash"};
    const fs::path root = scratch.path();
};

TEST_F(Trash, OnTheHomeVolumeItemsGoToTheDataHomeTrashUnderFreeNames) {
    const fs::path item = root / "notes" / "a b%.md";
    fs::create_directories(item.parent_path());
    writeFile(item, "first");
    const fs::path first = platform::moveToTrash(item);
    EXPECT_EQ(first, root / "data" / "Trash" / "files" / "a b%.md");
    EXPECT_FALSE(fs::exists(item));
    EXPECT_EQ(platform::readFileContents(first), "first");
    EXPECT_EQ(infoPath(first), escapedFolder(root / "notes") + "/a%20b%25.md");

    writeFile(item, "second");
    const fs::path second = platform::moveToTrash(item);
    EXPECT_EQ(second.filename(), "a b%.md.2");
    EXPECT_EQ(platform::readFileContents(second), "second");
    EXPECT_EQ(platform::readFileContents(first), "first");

    EXPECT_THROW(platform::moveToTrash(item), platform::PlatformError);  // gone: nothing to trash
}

// Another volume keeps its own trash at its top, so nothing is copied across devices. A memory file
// system that any user may write to stands in for a second disk; without one the case cannot be made.
TEST_F(Trash, OnAnotherVolumeItemsGoToThatVolumesOwnTrash) {
    const fs::path volume = "/dev/shm";
    if (deviceOf(volume) == dev_t(-1) || deviceOf(volume) == deviceOf(root) || ::access(volume.c_str(), W_OK) != 0)
        GTEST_SKIP() << "no second writable file system";
    const platform::testing::ScratchFolder onVolume("miravo-trash", volume);
    const fs::path& folder = onVolume.path();
    const fs::path item = folder / "item one";
    writeFile(item, "elsewhere");

    const fs::path trashed = platform::moveToTrash(item);
    const fs::path volumeTrash = volume / (".Trash-" + std::to_string(::getuid()));
    EXPECT_EQ(trashed.parent_path(), volumeTrash / "files");
    EXPECT_EQ(deviceOf(trashed), deviceOf(volume));
    EXPECT_EQ(platform::readFileContents(trashed), "elsewhere");
    EXPECT_FALSE(fs::exists(item));
    EXPECT_EQ(infoPath(trashed), folder.filename().string() + "/item%20one");  // relative to the volume's top
    EXPECT_EQ(fs::status(volumeTrash).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_FALSE(fs::exists(root / "data" / "Trash" / "files" / trashed.filename()));

    fs::remove(volumeTrash / "info" / (trashed.filename().string() + ".trashinfo"));
    fs::remove(trashed);
}

}  // namespace
