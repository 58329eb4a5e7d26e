#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LorvanApp/Controllers/Shell/SettingsWindow.h"
#include "LorvanApp/ViewModels/Settings/SettingsRootModel.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/VirtualClock.h"
#include "platform/foundation/testing/ScratchFolder.h"

// The settings window's one-window rule over a recording host, and its sidebar's search and headings.

namespace {

using LorvanApp::SettingsRootModel;
using LorvanApp::SettingsWindow;
using LorvanCore::SettingsCategory;

class RecordingHost : public LorvanApp::SettingsWindowHost {
public:
    bool visible = false;
    std::vector<std::string> calls;

    bool settingsWindowVisible() override { return visible; }
    void buildSettingsWindow(SettingsCategory c) override {
        calls.push_back("build " + LorvanCore::SettingsCategories::id(c));
        visible = true;
    }
    void replaceSettingsRoot(SettingsCategory c) override {
        calls.push_back("replace " + LorvanCore::SettingsCategories::id(c));
    }
    void bringSettingsWindowForward() override { calls.push_back("forward"); }
};

TEST(SettingsWindowRule, GeneralKeepsAVisibleWindowAsItIsAndAnotherCategoryReplacesItsRoot) {
    RecordingHost host;
    struct Step {
        bool closeFirst;
        SettingsCategory category;
        std::vector<std::string> calls;
    };
    const Step steps[] = {
        {false, SettingsCategory::general, {"build general", "forward"}},  // Ctrl+, on a closed window
        {false, SettingsCategory::general, {"forward"}},                   // Ctrl+, again: nothing changes
        {false, SettingsCategory::models, {"replace models", "forward"}},  // the assistant's summaries
        {false, SettingsCategory::general, {"forward"}},                   // the sidebar's gear keeps Models
        {true, SettingsCategory::help, {"build help", "forward"}},         // the tray's help after closing
    };
    for (const auto& step : steps) {
        if (step.closeFirst) host.visible = false;
        host.calls.clear();
        SettingsWindow::show(host, step.category);
        EXPECT_EQ(host.calls, step.calls) << LorvanCore::SettingsCategories::id(step.category);
    }
}

class SettingsRoot : public ::testing::Test {
protected:
    SettingsRoot() {
        settings = std::make_unique<LorvanCore::AppSettings>(defaults, false);
        model = std::make_unique<LorvanApp::SettingsViewModel>(*settings);
        permissions = std::make_unique<LorvanApp::PermissionsModel>(
            LorvanApp::PermissionsModel::Probes{[] { return true; }, [] { return true; }, [] {}},
            LorvanApp::PermissionsModel::Hooks{[] {}, [] { return std::string(); }, [](std::string_view) {},
                                               [](std::function<void()> job) { job(); }},
            defaults, clock.monotonic(), clock.timers());
        root = std::make_unique<SettingsRootModel>(*model, *permissions,
                                                   SettingsRootModel::Commands{[this] { ++setups; }});
    }
    // The ids listed under each group label, groups joined by "|".
    std::string listed() const {
        std::string out;
        bool firstGroup = true;
        for (const auto& group : root->groups()) {
            if (!firstGroup) out += "|";
            firstGroup = false;
            bool firstRow = true;
            for (const auto& row : group.toMap()["rows"].toList()) {
                if (!firstRow) out += " ";
                firstRow = false;
                out += row.toMap()["id"].toString().toStdString();
            }
        }
        return out;
    }

    platform::testing::ScratchFolder folder{"settings-root"};
    platform::UserDefaults defaults{"app.miravo.tests", folder.path()};
    platform::VirtualClock clock;
    std::unique_ptr<LorvanCore::AppSettings> settings;
    std::unique_ptr<LorvanApp::SettingsViewModel> model;
    std::unique_ptr<LorvanApp::PermissionsModel> permissions;
    std::unique_ptr<SettingsRootModel> root;
    int setups = 0;
};

TEST_F(SettingsRoot, TheSearchFiltersTheSidebarByTitleAndKeywordsAndKeepsEveryGroupLabel) {
    struct Case {
        const char* query;
        const char* listed;
    };
    const Case cases[] = {
        {"", "general dictation meetings|models permissions storage|help"},
        {"   ", "general dictation meetings|models permissions storage|help"},
        {"mic", "dictation|permissions|"},
        {" MIC ", "dictation|permissions|"},
        {"s3", "|storage|"},
        {"sprache", "general||"},
        {"modell", "|models|"},
        {"xylophone", "||"},
    };
    root->setCategory("storage");
    for (const auto& c : cases) {
        root->setQuery(QString::fromUtf8(c.query));
        EXPECT_EQ(listed(), c.listed) << '"' << c.query << '"';
        EXPECT_EQ(root->groups().size(), 3);
        EXPECT_EQ(root->category(), "storage");  // the detail stays on its category
    }
    const auto labels = root->groups();
    EXPECT_EQ(labels[0].toMap()["label"], "Settings");
    EXPECT_EQ(labels[1].toMap()["label"], "Engine");
    EXPECT_EQ(labels[2].toMap()["label"], "Miravo");
}

TEST_F(SettingsRoot, ReplacingStartsAfreshOnTheCategoryWithAnEmptySearch) {
    root->setQuery("mic");
    root->setCategory("dictation");
    const int before = root->generation();
    root->replace(SettingsCategory::models);
    EXPECT_EQ(root->category(), "models");
    EXPECT_EQ(root->query(), "");
    EXPECT_EQ(root->generation(), before + 1);
    EXPECT_EQ(root->title(), "Models");
    EXPECT_EQ(root->subtitle(), "The engines behind your words, all in one place.");
    root->setCategory("permissions");
    EXPECT_EQ(root->subtitle(), "Manage the access Miravo needs to work across your desktop.");
    root->setCategory("no such category");
    EXPECT_EQ(root->category(), "permissions");
}

TEST_F(SettingsRoot, TheGeneralPaneSpeaksOfTheTaskbarTrayAndThisComputer) {
    const auto texts = SettingsRootModel::texts();
    for (const char* key : {"hideDock", "hideDockDetail", "countsAsActiveUser", "countsAsActiveUserDetail"}) {
        const QString text = texts[key].toString();
        EXPECT_FALSE(text.contains("Mac") || text.contains("Dock") || text.contains("menu bar")) << key;
    }
    EXPECT_TRUE(texts["countsAsActiveUserDetail"].toString().contains("linux"));
    root->openSetup();
    EXPECT_EQ(setups, 1);
}

}  // namespace
