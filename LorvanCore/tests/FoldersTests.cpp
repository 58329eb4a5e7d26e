#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "LorvanCore/tests/SettingsFixture.h"

using namespace LorvanCore;
using LorvanCore::testing::SettingsFixture;
namespace fs = std::filesystem;

namespace {

using Folders = SettingsFixture;

TEST_F(Folders, TheEarlierFolderMovesOnceWhenRunningInstalled) {
    AppBundle::overrideInstalledPrefix(root / "opt" / "Miravo");
    fs::create_directories(root / "data" / "Lorvan" / "Recordings" / "m1");
    std::ofstream(root / "data" / "Lorvan" / "Recordings" / "m1" / "local.wav") << "RIFF";

    EXPECT_EQ(AppSettings::applicationSupport(), root / "data" / "Miravo");
    EXPECT_TRUE(fs::exists(root / "data" / "Miravo" / "Recordings" / "m1" / "local.wav"));
    EXPECT_FALSE(fs::exists(root / "data" / "Lorvan"));
    auto log = logText();
    EXPECT_NE(log.find("  moved " + (root / "data" / "Lorvan").string() + " to " + (root / "data" / "Miravo").string()),
              std::string::npos)
        << log;

    fs::create_directories(root / "data" / "Lorvan");
    AppSettings::recordingsDirectory();
    EXPECT_TRUE(fs::exists(root / "data" / "Lorvan"));
    EXPECT_EQ(logText(), log);
}

TEST_F(Folders, NothingMovesFromABuildTree) {
    fs::create_directories(root / "data" / "Lorvan");
    auto folder = AppSettings::applicationSupport();
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_TRUE(fs::exists(root / "data" / "Lorvan"));
    EXPECT_EQ(logText(), "");
}

TEST_F(Folders, ModelsFolderOverrideBesideTheInstallAndDefault) {
    auto models = AppSettings::modelsDirectory();
    EXPECT_EQ(models, root / "data" / "Miravo" / "Models");
    EXPECT_TRUE(fs::is_directory(models));

    AppBundle::overrideInstalledPrefix(root / "opt" / "Miravo");
    fs::create_directories(root / "opt" / "Models");
    EXPECT_EQ(AppSettings::modelsDirectory(), root / "opt" / "Models");

    std::ofstream(root / "file-not-folder") << "x";
    ::setenv("LORVAN_MODELS_DIR", (root / "file-not-folder").c_str(), 1);
    EXPECT_EQ(AppSettings::modelsDirectory(), root / "file-not-folder");
    ::setenv("LORVAN_MODELS_DIR", (root / "missing").c_str(), 1);
    EXPECT_EQ(AppSettings::modelsDirectory(), root / "opt" / "Models");
    ::unsetenv("LORVAN_MODELS_DIR");

    auto s = makeSettings();
    EXPECT_EQ(s->modelURL(WhisperModel::small), root / "opt" / "Models" / "ggml-small.bin");
}

TEST_F(Folders, TheModelsLocationIsWhereTheFolderWouldBeAndMakesNothing) {
    const struct {
        const char* situation;
        std::function<void()> arrange;
        fs::path expected;
        fs::path made;  // what modelsDirectory() then gives: the same folder, moved with its parent
    } cases[] = {
        {"a fresh home", [] {}, root / "data" / "Miravo" / "Models", root / "data" / "Miravo" / "Models"},
        {"an earlier installation's folder, running installed",
         [&] {
             AppBundle::overrideInstalledPrefix(root / "opt" / "Miravo");
             fs::create_directories(root / "data" / "Lorvan" / "Models");
         },
         root / "data" / "Lorvan" / "Models", root / "data" / "Miravo" / "Models"},
        {"an earlier folder from a build tree stays unused",
         [&] { fs::create_directories(root / "data" / "Lorvan" / "Models"); }, root / "data" / "Miravo" / "Models",
         root / "data" / "Miravo" / "Models"},
        {"a models folder beside the install",
         [&] {
             AppBundle::overrideInstalledPrefix(root / "opt" / "Miravo");
             fs::create_directories(root / "opt" / "Models");
         },
         root / "opt" / "Models", root / "opt" / "Models"},
        {"the environment's folder",
         [&] {
             fs::create_directories(root / "mine");
             ::setenv("LORVAN_MODELS_DIR", (root / "mine").c_str(), 1);
         },
         root / "mine", root / "mine"},
    };
    for (const auto& c : cases) {
        fs::remove_all(root / "data");
        fs::remove_all(root / "opt");
        ::unsetenv("LORVAN_MODELS_DIR");
        AppBundle::overrideInstalledPrefix(std::nullopt);
        c.arrange();
        const bool hadData = fs::exists(root / "data" / "Miravo");
        EXPECT_EQ(AppSettings::modelsLocation(), c.expected) << c.situation;
        EXPECT_EQ(fs::exists(root / "data" / "Miravo"), hadData) << c.situation << ": made a folder";
        EXPECT_EQ(AppSettings::modelsDirectory(), c.made) << c.situation;
    }
    ::unsetenv("LORVAN_MODELS_DIR");
}

// Any prefix `cmake --install` or the package wrote counts as installed; a build tree or a binary copied
// on its own does not, so nothing is moved for them.
TEST_F(Folders, AnInstalledTreeIsKnownByItsLayout) {
    const auto entry = [](const fs::path& prefix) {
        fs::create_directories(prefix / "share" / "applications");
        std::ofstream(prefix / "share" / "applications" / "miravo.desktop") << "[Desktop Entry]\n";
    };
    const struct {
        const char* situation;
        std::function<void()> arrange;
        fs::path executable;
        std::optional<fs::path> prefix;
    } cases[] = {
        {"installed into a prefix", [&] { entry(root / "prefix"); }, root / "prefix" / "bin" / "Miravo",
         root / "prefix"},
        {"a package's tree unpacked anywhere", [&] { entry(root / "unpacked" / "usr"); },
         root / "unpacked" / "usr" / "bin" / "Miravo", root / "unpacked" / "usr"},
        {"a build tree", [&] { entry(root / "build"); }, root / "build" / "LorvanApp" / "Miravo", std::nullopt},
        {"a binary copied into a bin folder alone", [] {}, root / "alone" / "bin" / "Miravo", std::nullopt},
        {"a folder where the entry should be",
         [&] { fs::create_directories(root / "odd" / "share" / "applications" / "miravo.desktop"); },
         root / "odd" / "bin" / "Miravo", std::nullopt},
    };
    for (const auto& c : cases) {
        c.arrange();
        EXPECT_EQ(AppBundle::prefixHolding(c.executable), c.prefix) << c.situation;
    }
}

// Where the notes send a user for what goes into the models folders is a command that works for that
// copy: `man Miravo` only where man finds the installed page (its bin on the PATH), the page's own path for
// a prefix off the PATH and for the build tree (which writes the page beside the binary), the README where
// no page was made.
TEST_F(Folders, TheModelsPointerIsACommandThatWorksForThisCopy) {
    const auto page = [](const fs::path& file) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "a manual page";
    };
    const std::string section = ", \u201cMODELS\u201d";
    page(root / "home" / ".local" / "share" / "man" / "man1" / "Miravo.1.gz");
    page(root / "opt" / "share" / "man" / "man1" / "Miravo.1.gz");
    page(root / "build" / "LorvanApp" / "Install" / "Miravo.1.gz");
    page(root / "it's here" / "LorvanApp" / "Install" / "Miravo.1.gz");
    fs::create_directories(root / "home" / ".local" / "bin");
    fs::create_directories(root / "opt" / "bin");
    const std::string path = "/usr/bin:" + (root / "home" / ".local" / "bin").string();
    const struct {
        const char* situation;
        fs::path executable;
        std::optional<fs::path> prefix;
        std::string pointer;
    } cases[] = {
        {"installed, its bin on the PATH", root / "home" / ".local" / "bin" / "Miravo", root / "home" / ".local",
         "man Miravo" + section},
        {"installed off the PATH", root / "opt" / "bin" / "Miravo", root / "opt",
         "man " + (root / "opt" / "share" / "man" / "man1" / "Miravo.1.gz").string() + section},
        {"the build tree", root / "build" / "LorvanApp" / "Miravo", std::nullopt,
         "man " + (root / "build" / "LorvanApp" / "Install" / "Miravo.1.gz").string() + section},
        {"a build tree with a quote in its path", root / "it's here" / "LorvanApp" / "Miravo", std::nullopt,
         "man '" + root.string() + "/it'\\''s here/LorvanApp/Install/Miravo.1.gz'" + section},
        {"no page made", root / "bare" / "LorvanApp" / "Miravo", std::nullopt, "the README, \u201cModels on Linux\u201d"},
    };
    for (const auto& c : cases) EXPECT_EQ(AppBundle::modelsManual(c.executable, c.prefix, path), c.pointer) << c.situation;
}

TEST_F(Folders, SubfoldersAreMadeButTheLedgerIsNot) {
    EXPECT_TRUE(fs::is_directory(AppSettings::recordingsDirectory()));
    EXPECT_TRUE(fs::is_directory(AppSettings::transcriptsDirectory()));
    EXPECT_EQ(AppSettings::storageCacheDirectory(), root / "cache" / "Miravo" / "Storage");
    EXPECT_TRUE(fs::is_directory(AppSettings::storageCacheDirectory()));
    EXPECT_EQ(AppSettings::syncLedgerURL(), root / "data" / "Miravo" / "Sync" / "ledger.json");
    EXPECT_FALSE(fs::exists(root / "data" / "Miravo" / "Sync"));
}

TEST_F(Folders, AnUnwritableDataFolderStillGivesTheLocation) {
    std::ofstream(root / "data") << "a file where the folder should be";
    EXPECT_EQ(AppSettings::recordingsDirectory(), root / "data" / "Miravo" / "Recordings");
}

}  // namespace
