#include <QAccessible>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "LorvanApp/Previews/OffscreenScene.h"
#include "LorvanApp/tests/SceneKeys.h"
#include "LorvanApp/ViewModels/Models/ModelsPaneModel.h"
#include "LorvanApp/ViewModels/Settings/SettingsRootModel.h"
#include "LorvanApp/ViewModels/Settings/SettingsViewModel.h"
#include "LorvanApp/ViewModels/Settings/StorageSettingsModel.h"
#include "LorvanApp/ViewModels/Models/TextModelsModel.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/VirtualClock.h"
#include "platform/foundation/testing/ScratchFolder.h"

namespace {

using LorvanApp::ModelsPaneModel;
using LorvanApp::OffscreenScene;
using LorvanCore::SpeechModel;

SpeechModel whisper(const char* file, const char* name) {
    SpeechModel m;
    m.fileName = file;
    m.displayName = name;
    m.approximateBytes = 77'700'000;
    m.downloadURL = std::string("http://127.0.0.1:9/") + file;
    return m;
}

// The first visible item under `item` that `matches`, depth first.
QQuickItem* findItem(QQuickItem* item, const std::function<bool(QQuickItem*)>& matches) {
    if (!item || !item->isVisible()) return nullptr;
    if (matches(item)) return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findItem(child, matches)) return found;
    return nullptr;
}

QString accessibleName(QQuickItem* item) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(item);
    return face ? face->text(QAccessible::Name) : QString();
}

// The names of the visible rows that tell a screen reader they are selected, and of the rows whose
// mark is the filled check a sighted user reads as the choice.
struct ChosenRows {
    QStringList announced;
    int checkmarks = 0;
};
ChosenRows chosenRows(QQuickItem* root) {
    ChosenRows rows;
    findItem(root, [&](QQuickItem* item) {
        if (QAccessibleInterface* face = QAccessible::queryAccessibleInterface(item);
            face && face->text(QAccessible::Description) == "Selected")
            rows.announced.append(face->text(QAccessible::Name));
        if (item->property("name").toString() == "checkmark.circle.fill") ++rows.checkmarks;
        return false;
    });
    return rows;
}

// The settings window's view models as the shell makes them, over fakes of what they drive.
struct SettingsWindowParts {
    SettingsWindowParts(LorvanCore::AppSettings& settings, LorvanApp::SettingsViewModel& notifier,
                        platform::UserDefaults& defaults)
        : permissions(
              LorvanApp::PermissionsModel::Probes{[] { return LorvanApp::PermissionsModel::MicrophoneState::granted; },
                                                  [] { return true; }, [] {}},
              LorvanApp::PermissionsModel::Hooks{[] {}, [] { return std::string(); }, [](std::string_view) {},
                                                 [](std::function<void()> job) { job(); }},
              defaults, clock.monotonic(), clock.timers()),
          dictation(settings, notifier, microphones()),
          help(settings, permissions, LorvanApp::SupportFacts{"1.0", "", "", ""}, LorvanApp::HelpPaneModel::Hooks{}),
          meetings(settings, notifier, LorvanApp::MeetingSettingsModel::Hooks{}),
          storage(settings, backup()),
          root(notifier, permissions, dictation, help, meetings, LorvanApp::SettingsRootModel::Commands{}) {
        root.setStorage(&storage);
    }
    static LorvanApp::DictationSettingsModel::Sources microphones() {
        LorvanApp::DictationSettingsModel::Sources keys;
        keys.microphones = [] { return std::vector<LorvanApp::DictationSettingsModel::Microphone>{}; };
        return keys;
    }
    LorvanApp::StorageSettingsModel::Backup backup() {
        LorvanApp::StorageSettingsModel::Backup b;
        b.syncing = [] { return false; };
        b.summary = [] { return std::optional<std::string>(); };
        b.hasEngine = [] { return false; };
        b.changed = &storageChanged;
        return b;
    }

    platform::VirtualClock clock;
    platform::Signal<> storageChanged;
    LorvanApp::PermissionsModel permissions;
    LorvanApp::DictationSettingsModel dictation;
    LorvanApp::HelpPaneModel help;
    LorvanApp::MeetingSettingsModel meetings;
    LorvanApp::StorageSettingsModel storage;
    LorvanApp::SettingsRootModel root;
};

// The settings in a window: the Models pane over a models folder where one model is on disk and another
// is downloading; `downloads` and `refresh()` stand for the manager's progress reports.
class SettingsScene : public ::testing::Test {
protected:
    SettingsScene() {
        settings.setDictationModelRaw("ggml-tiny.bin");
        settings.setMeetingModelRaw("ggml-tiny.bin");
        ModelsPaneModel::Sources s;
        s.catalogue = [] {
            return std::vector<SpeechModel>{whisper("ggml-tiny.bin", "Tiny"), whisper("ggml-base.bin", "Base")};
        };
        s.installed = [] { return std::set<std::string>{"ggml-tiny.bin"}; };
        s.downloads = [this] { return downloads; };
        s.cancelDownload = [this](const SpeechModel& m) { cancelled.push_back(m.fileName); };
        s.addCustomModel = [](const std::string&) {
            return std::optional<SpeechModel>(whisper("ggml-link.bin", "link"));
        };
        s.download = [this](const SpeechModel& m) { downloads[m.fileName] = {0.0, 0}; };
        model = std::make_unique<ModelsPaneModel>(settings, notifier, std::move(s), true);
        model->setBrowseOpen("dictation", true);
    }

    static void key(OffscreenScene& scene, Qt::Key k) { LorvanApp::testing::typeKey(scene, k); }
    // The models pane over the fixture's model, drawn once.
    std::unique_ptr<OffscreenScene> modelsPane() {
        auto scene = std::make_unique<OffscreenScene>(
            "import Miravo.Views\nModelsPane { width: 880; embedded: false }\n",
            QVariantMap{{"model", QVariant::fromValue(model.get())}}, OffscreenScene::Options{});
        if (scene->loaded()) scene->grab();
        return scene;
    }

    platform::testing::ScratchFolder folder{"settings-scene"};
    platform::UserDefaults defaults{"app.miravo.tests", folder.path()};
    LorvanCore::AppSettings settings{defaults, false};
    LorvanApp::SettingsViewModel notifier{settings};
    std::map<std::string, ModelsPaneModel::Progress> downloads{{"ggml-base.bin", {0.10, 7'770'000}}};
    std::vector<std::string> cancelled;
    std::unique_ptr<ModelsPaneModel> model;
};

// Each progress report rewrites the rows' data; the rows themselves, and a keyboard user's place in
// them, must stay, or the download's "Cancel" can never be reached by Tab.
// The key picker's "PUSH TO TALK" names the cards from above them, and goes with them where the desktop
// chooses the key: no label stands at the card's foot with nothing under it.
TEST(KeyPickerScene, ThePushToTalkLabelStandsAboveItsCardsAndGoesWithThem) {
    const QVariantMap texts{{"pickerTitle", "Your voice. One key away."},
                            {"pickerSubtitle", "Hold to speak. Release to insert your words."},
                            {"pushToTalk", "PUSH TO TALK"}};
    const QVariantList keys{QVariantMap{{"id", "rightOption"}, {"cap", "Alt"}, {"name", "Right Alt"}, {"unheard", ""}},
                            QVariantMap{{"id", "fn"}, {"cap", "Fn"}, {"name", "Fn"}, {"unheard", "X never says"}}};
    for (const bool cards : {true, false}) {
        SCOPED_TRACE(cards ? "cards" : "the desktop chooses the key");
        OffscreenScene scene("import Miravo.Views\nDictationShortcutPicker { width: 640 }\n",
                             {{"texts", texts}, {"keys", cards ? keys : QVariantList{}}, {"selection", "rightOption"}},
                             OffscreenScene::Options{});
        ASSERT_TRUE(scene.loaded()) << scene.problems().join("\n").toStdString();
        scene.grab();
        QQuickItem* label =
            findItem(scene.root(), [](QQuickItem* item) { return item->property("text").toString() == "PUSH TO TALK"; });
        QQuickItem* card = findItem(scene.root(), [](QQuickItem* item) { return accessibleName(item) == "Right Alt"; });
        EXPECT_EQ(label != nullptr, cards);
        EXPECT_EQ(card != nullptr, cards);
        if (label && card) EXPECT_LT(scene.sceneRect(label).bottom(), scene.sceneRect(card).top());
        EXPECT_TRUE(scene.problems().isEmpty()) << scene.problems().join("\n").toStdString();
    }
}

TEST_F(SettingsScene, TheFocusStaysOnARowsButtonWhileItsDownloadProgresses) {
    const auto pane = modelsPane();
    OffscreenScene& scene = *pane;
    ASSERT_TRUE(scene.loaded()) << scene.problems().join("\n").toStdString();
    QPointer<QQuickItem> cancel = findItem(scene.root(), [](QQuickItem* item) {
        return item->property("text").toString() == "Cancel" && item->property("activeFocusOnTab").toBool();
    });
    ASSERT_TRUE(cancel);
    cancel->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_EQ(scene.window().activeFocusItem(), cancel.data());

    for (double fraction : {0.25, 0.5, 0.75}) {
        downloads["ggml-base.bin"] = {fraction, 7'770'000};
        model->refresh();
        scene.grab();
        ASSERT_TRUE(cancel) << "the row was made anew at " << fraction;
        EXPECT_EQ(scene.window().activeFocusItem(), cancel.data()) << fraction;
    }
    key(scene, Qt::Key_Space);
    EXPECT_EQ(cancelled, std::vector<std::string>{"ggml-base.bin"});
    EXPECT_TRUE(scene.problems().isEmpty()) << scene.problems().join("\n").toStdString();
}

// "Cancel" hides with the download it stops; the keyboard goes on from there instead of starting over
// at the top of the window.
TEST_F(SettingsScene, CancellingADownloadByKeyboardLeavesTheFocusInThePane) {
    const auto pane = modelsPane();
    OffscreenScene& scene = *pane;
    ASSERT_TRUE(scene.loaded()) << scene.problems().join("\n").toStdString();
    QQuickItem* cancel = findItem(scene.root(), [](QQuickItem* item) {
        return item->property("text").toString() == "Cancel" && item->property("activeFocusOnTab").toBool();
    });
    ASSERT_TRUE(cancel);
    cancel->forceActiveFocus(Qt::TabFocusReason);
    key(scene, Qt::Key_Space);
    ASSERT_EQ(cancelled, std::vector<std::string>{"ggml-base.bin"});
    downloads.erase("ggml-base.bin");
    model->refresh();
    scene.grab();
    QQuickItem* focused = scene.window().activeFocusItem();
    ASSERT_TRUE(focused && focused != scene.window().contentItem()) << "nothing has the focus";
    EXPECT_TRUE(focused->isVisible());
    EXPECT_TRUE(focused->property("activeFocusOnTab").toBool()) << focused->metaObject()->className();
    EXPECT_TRUE(scene.problems().isEmpty()) << scene.problems().join("\n").toStdString();
}

// "Add endpoint › Custom endpoint" on the Text tab, chosen by keyboard, opens the new endpoint's form
// with the focus in its first field, so the keyboard goes on there.
TEST_F(SettingsScene, AnEndpointAddedFromTheMenuTakesTheFocusIntoItsForm) {
    LorvanApp::TextModelsModel::Runner runner;
    runner.state = [] { return LorvanApp::TextModelsModel::Runner::State{}; };
    runner.runtimeInstalled = [] { return false; };
    runner.isDownloaded = [](const LorvanCore::LocalLLM&) { return false; };
    runner.refresh = [](const std::optional<LorvanCore::LocalLLM>&) {};
    runner.token = [](const std::string&) { return std::optional<std::string>(); };
    runner.saveToken = [](const std::string&, const std::string&) {};
    runner.listModels = [](LorvanApp::TextModelsModel::Runner::Done) {};
    LorvanApp::TextModelsModel text(settings, notifier, std::move(runner));
    model->setTextModels(&text);
    // The Text tab's endpoints for notes and polishing, the Speech tab's for dictation.
    const struct {
        const char* tab;
        QString menu;
        std::function<std::size_t()> saved;
    } cases[] = {
        {"textGeneration", "Add endpoint", [&] { return settings.savedEndpoints().size(); }},
        {"speechToText", "Add transcription endpoint", [&] { return settings.savedSpeechEndpoints().size(); }}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tab);
        model->setTab(c.tab);
        const auto pane = modelsPane();
        OffscreenScene& scene = *pane;
        ASSERT_TRUE(scene.loaded()) << scene.problems().join("\n").toStdString();
        QQuickItem* add = findItem(scene.root(), [&](QQuickItem* item) {
            return item->property("activeFocusOnTab").toBool() && accessibleName(item) == c.menu;
        });
        ASSERT_TRUE(add);
        add->forceActiveFocus(Qt::TabFocusReason);
        key(scene, Qt::Key_Space);
        for (int step = 0; step < 8 && accessibleName(scene.window().activeFocusItem()) != "Custom endpoint"; ++step)
            key(scene, Qt::Key_Down);
        ASSERT_EQ(accessibleName(scene.window().activeFocusItem()), "Custom endpoint");
        key(scene, Qt::Key_Space);
        scene.grab();
        ASSERT_EQ(c.saved(), 1u);
        QQuickItem* focused = scene.window().activeFocusItem();
        ASSERT_TRUE(focused && focused != scene.window().contentItem()) << "nothing has the focus";
        EXPECT_EQ(accessibleName(focused), "Name");
        EXPECT_TRUE(focused->property("placeholderText").isValid()) << focused->metaObject()->className();
        EXPECT_EQ(focused->property("focusReason").toInt(), Qt::TabFocusReason);

        // Closed with "Done" and opened again with "Configure", both by keyboard: the same.
        QQuickItem* done = findItem(scene.root(), [](QQuickItem* item) {
            return item->property("activeFocusOnTab").toBool() && accessibleName(item) == "Done";
        });
        ASSERT_TRUE(done);
        done->forceActiveFocus(Qt::TabFocusReason);
        key(scene, Qt::Key_Space);
        ASSERT_EQ(accessibleName(scene.window().activeFocusItem()), "Configure");
        key(scene, Qt::Key_Space);
        EXPECT_EQ(accessibleName(scene.window().activeFocusItem()), "Name");
        EXPECT_TRUE(scene.problems().isEmpty()) << scene.problems().join("\n").toStdString();
    }
}

// A password field is named by its title for a screen reader, as the other fields are.
TEST_F(SettingsScene, ThePasswordFieldsAreNamedByTheirTitles) {
    SettingsWindowParts parts(settings, notifier, defaults);
    parts.root.setModels(model.get());
    settings.setStorageEnabled(true);
    model->speechEndpoints()->add("custom");
    const struct {
        const char* category;
        QString title;
    } cases[] = {{"storage", "Secret key"}, {"models", "Token"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.category);
        parts.root.setCategory(c.category);
        OffscreenScene scene("import Miravo.Views\nSettingsRoot {}\n", {{"model", QVariant::fromValue(&parts.root)}},
                             {});
        ASSERT_TRUE(scene.loaded()) << scene.problems().join("\n").toStdString();
        scene.grabAt({1000, 2400});
        QQuickItem* field = findItem(scene.root(), [](QQuickItem* item) {
            return item->property("placeholderText").isValid() && item->property("echoMode").toInt() == 2;  // Password
        });
        ASSERT_TRUE(field) << "no password field";
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(field);
        ASSERT_TRUE(face);
        EXPECT_TRUE(face->state().passwordEdit);
        EXPECT_EQ(face->text(QAccessible::Name), c.title);
    }
}

// "Add" takes the link and empties the field; the keyboard goes back to the field for the next one
// instead of being dropped with the button that can no longer be pressed.
TEST_F(SettingsScene, AddingALinkByKeyboardLeavesTheFocusInTheLinkField) {
    const auto pane = modelsPane();
    OffscreenScene& scene = *pane;
    ASSERT_TRUE(scene.loaded()) << scene.problems().join("\n").toStdString();
    QQuickItem* opener = findItem(scene.root(), [](QQuickItem* item) {
        return item->property("activeFocusOnTab").toBool() && accessibleName(item) == "Add a custom speech model";
    });
    ASSERT_TRUE(opener);
    opener->forceActiveFocus(Qt::TabFocusReason);
    key(scene, Qt::Key_Space);
    key(scene, Qt::Key_Tab);
    QQuickItem* field = scene.window().activeFocusItem();
    ASSERT_TRUE(field && field->property("placeholderText").toString().contains("ggml-model.bin"));
    model->setCustomURL("http://127.0.0.1:9/ggml-link.bin");
    scene.grab();
    key(scene, Qt::Key_Tab);
    ASSERT_EQ(accessibleName(scene.window().activeFocusItem()), "Add");
    key(scene, Qt::Key_Space);
    EXPECT_TRUE(downloads.contains("ggml-link.bin"));
    EXPECT_EQ(model->customURL(), "");
    EXPECT_EQ(scene.window().activeFocusItem(), field);
    EXPECT_TRUE(scene.problems().isEmpty()) << scene.problems().join("\n").toStdString();
}

// The settings window's content on the Models category, as tall as the window it opens in: Tab walks
// on into the custom model's link field below the fold, and the pane scrolls it into view.
TEST_F(SettingsScene, TabIntoControlsBelowTheFoldScrollsThemIntoView) {
    SettingsWindowParts parts(settings, notifier, defaults);
    auto& root = parts.root;
    root.setModels(model.get());
    root.setCategory("models");
    model->setBrowseOpen("dictation", false);

    OffscreenScene scene("import Miravo.Views\nSettingsRoot {}\n", {{"model", QVariant::fromValue(&root)}}, {});
    ASSERT_TRUE(scene.loaded()) << scene.problems().join("\n").toStdString();
    scene.grab();
    const auto named = [&](const QString& text) {
        return findItem(scene.root(), [&](QQuickItem* item) {
            return item->property("activeFocusOnTab").toBool() && accessibleName(item) == text;
        });
    };
    QQuickItem* opener = named("Add a custom speech model");
    ASSERT_TRUE(opener);
    opener->forceActiveFocus(Qt::TabFocusReason);
    key(scene, Qt::Key_Space);
    const QRectF window(QPointF(0, 0), scene.window().size());
    QQuickItem* field = nullptr;
    for (int step = 0; step < 3 && !field; ++step) {
        key(scene, Qt::Key_Tab);
        QQuickItem* focused = scene.window().activeFocusItem();
        if (focused && focused->property("placeholderText").toString().contains("ggml-model.bin")) field = focused;
    }
    ASSERT_TRUE(field) << "Tab did not reach the link field";
    EXPECT_TRUE(window.contains(scene.sceneRect(field))) << "the focused field lies outside the window";
    EXPECT_TRUE(scene.problems().isEmpty()) << scene.problems().join("\n").toStdString();
}

// Only the row that the settings name as dictation's shows as chosen, after each change of it made in
// the pane: adding an endpoint (the local model stays the setting, unchecked), going back to the local
// model with the endpoint's form closed, choosing the endpoint's row, removing the endpoint in use.
TEST_F(SettingsScene, OnlyDictationsModelOrEndpointShowsAsChosen) {
    OffscreenScene scene("import Miravo.Views\nModelsPane { width: 880; embedded: false }\n",
                         {{"model", QVariant::fromValue(model.get())}}, {});
    ASSERT_TRUE(scene.loaded()) << scene.problems().join("\n").toStdString();
    auto& endpoints = *model->speechEndpoints();
    const auto endpointID = [&] {
        return QString::fromStdString(settings.savedSpeechEndpoints().back().id.uuidString());
    };
    const std::vector<std::pair<const char*, std::function<void()>>> steps{
        {"Tiny", [] {}},
        {"Groq", [&] { endpoints.add("groq-audio"); }},
        {"Tiny",
         [&] {
             endpoints.configure(endpointID());  // "Done"
             model->choose("dictation", "ggml-tiny.bin");
         }},
        {"Groq", [&] { endpoints.choose(endpointID()); }},
        {"Tiny", [&] { endpoints.remove(endpointID()); }},
    };
    for (const auto& [shown, step] : steps) {
        step();
        scene.grab();
        const auto rows = chosenRows(scene.root());
        EXPECT_EQ(rows.announced, QStringList{shown}) << shown;
        EXPECT_EQ(rows.checkmarks, 1) << shown;
        EXPECT_EQ(settings.dictationModelRaw(), "ggml-tiny.bin");
    }
    EXPECT_TRUE(scene.problems().isEmpty()) << scene.problems().join("\n").toStdString();
}

// A choice field of the settings is named for what it sets; the choice it shows reaches a screen
// reader too, as its description.
TEST_F(SettingsScene, EveryChoiceFieldOfTheSettingsTellsReadersItsChoice) {
    SettingsWindowParts parts(settings, notifier, defaults);
    settings.setStorageEnabled(true);
    settings.setStorageUploadsRecordings(true);
    for (const char* category : {"general", "dictation", "meetings", "storage"}) {
        parts.root.setCategory(category);
        OffscreenScene scene("import Miravo.Views\nSettingsRoot {}\n", {{"model", QVariant::fromValue(&parts.root)}},
                             {});
        ASSERT_TRUE(scene.loaded()) << scene.problems().join("\n").toStdString();
        scene.grabAt({1000, 2400});
        int pickers = 0;
        findItem(scene.root(), [&](QQuickItem* item) {
            if (!item->property("choices").isValid() || !item->property("selection").isValid()) return false;
            ++pickers;
            const QString title = item->property("title").toString();
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(item);
            EXPECT_TRUE(face &&
                        (face->text(QAccessible::Name) == title || face->text(QAccessible::Description) == title))
                << category << ": "
                << (face ? face->text(QAccessible::Name).toStdString() : std::string("no interface"))
                << " does not say " << title.toStdString();
            return false;
        });
        EXPECT_GT(pickers, 0) << category;
    }
}

}  // namespace
