/*
 * Runs ObsidianFolder::choose against a scripted chooser and settings kept in a scratch folder,
 * checking both the request it makes and the setting it leaves behind.
 */
#include <gtest/gtest.h>

#include "LorvanApp/App/Desktop/ObsidianFolder.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/testing/ScratchFolder.h"

namespace LorvanApp {
namespace {

class ScriptedChooser : public FolderChooser {
public:
    std::vector<Request> requests;
    std::optional<std::filesystem::path> answer;
    // Answers before it returns, so a test can check the settings straight after choose(); an
    // empty answer plays the cancelled chooser.
    void chooseFolder(const Request& request, Answered answered) override {
        requests.push_back(request);
        answered(answer);
    }
};

struct ObsidianFolderChoice : ::testing::Test {
    // Declaration order matters: defaults is built from the folder's path and settings from
    // defaults, so each must follow what it uses.
    platform::testing::ScratchFolder folder{"obsidian-folder"};
    platform::UserDefaults defaults{"app.miravo.tests", folder.path()};
    LorvanCore::AppSettings settings{defaults, false};
    ScriptedChooser chooser;
};

TEST_F(ObsidianFolderChoice, AConfirmedFolderIsStoredAndACancelledChooserChangesNothing) {
    chooser.answer = folder.path() / "vault" / "customers";
    ObsidianFolder::choose(settings, chooser);
    ASSERT_EQ(chooser.requests.size(), 1u);
    // Nothing is stored yet, so the request's start is an empty path.
    EXPECT_EQ(chooser.requests[0],
              (FolderChooser::Request{"Choose", "The folder in your Obsidian vault that holds your customers.", {}}));
    EXPECT_EQ(settings.obsidianFolder(), (folder.path() / "vault" / "customers").string());

    chooser.answer.reset();
    ObsidianFolder::choose(settings, chooser);
    EXPECT_EQ(chooser.requests[1].start, folder.path() / "vault" / "customers");  // starts where it was
    EXPECT_EQ(settings.obsidianFolder(), (folder.path() / "vault" / "customers").string());
}

TEST_F(ObsidianFolderChoice, AFolderOfSpacesIsStillWhereTheChooserStarts) {
    settings.setObsidianFolder("  ");
    // No answer was set, so this is a cancel: the two spaces must reach the chooser untrimmed and
    // stay stored.
    ObsidianFolder::choose(settings, chooser);
    ASSERT_EQ(chooser.requests.size(), 1u);
    EXPECT_EQ(chooser.requests[0].start, std::filesystem::path("  "));
    EXPECT_EQ(settings.obsidianFolder(), "  ");
}

}  // namespace
}  // namespace LorvanApp
