// The home page and the dictionary page in a real window on the test session's X server, under its
// window manager, driven by xdotool's pointer and keyboard over a scratch history, statistics,
// meetings and settings. Grabs of each state are left in the build tree's session-grabs folder.
#include <gtest/gtest.h>

#include "LorvanApp/tests/QtSessionApp.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include "LorvanApp/App/QmlModules.h"
#include "inject/testing/PasteTarget.h"
#include "LorvanApp/ViewModels/Dictation/AppIconLookup.h"
#include "LorvanApp/ViewModels/Dictation/CopyFeedback.h"
#include "LorvanApp/ViewModels/Dictation/DictationHistoryModel.h"
#include "LorvanApp/ViewModels/Dictionary/DictionaryModel.h"
#include "LorvanApp/ViewModels/Home/HomePageModel.h"
#include "LorvanApp/ViewModels/Main/MainWindowViewModel.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/foundation/testing/TestPaths.h"

using namespace LorvanApp;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using LorvanApp::testing::processUntil;
using LorvanApp::testing::qtUsable;
using LorvanApp::testing::showActive;
using LorvanApp::testing::startSessionApp;
using LorvanApp::testing::xdotool;

const fs::path grabs = fs::path(MIRAVO_BINARY_DIR) / "session-grabs";

// xdotool runs while Qt keeps serving the window: its events are read as they come.
class HomeSessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { startSessionApp("LorvanAppHomeSessionTests"); }
    void SetUp() override {
        if (!std::getenv("MIRAVO_TEST_SESSION")) GTEST_SKIP() << "needs scripts/test-session";
        if (!qtUsable) GTEST_SKIP() << "Qt under ThreadSanitizer";
        if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "needs xdotool";
        fs::create_directories(grabs);
    }

    LorvanCore::DictationRecord record(std::chrono::minutes ago, const char* text, const char* app) {
        LorvanCore::DictationRecord r;
        r.id = platform::UUID::random();
        r.date = clock.now() - ago;
        r.text = text;
        r.targetApp = app;
        r.latencyMs = 700;
        return r;
    }

    // Shows the main window, active.
    void show() {
        // Where the static QML modules keep their files (Qt 6.4 does not look there by itself).
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Miravo/Views/Main.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        window.reset(qobject_cast<QQuickWindow*>(
            component.createWithInitialProperties({{"viewModel", QVariant::fromValue(&main)}})));
        ASSERT_TRUE(window);
        window->resize(1100, 760);
        ASSERT_NO_FATAL_FAILURE(showActive(*window));
    }
    // Delegates and loaded pages are not QObject children of the window's items: the item tree is walked.
    static QQuickItem* first(QQuickItem* item, const std::function<bool(QQuickItem*)>& wanted) {
        if (wanted(item)) return item;
        for (auto* child : item->childItems())
            if (auto* found = first(child, wanted)) return found;
        return nullptr;
    }
    QQuickItem* findWhere(const std::function<bool(QQuickItem*)>& wanted) {
        QQuickItem* found = nullptr;
        processUntil([&] { return (found = first(window->contentItem(), wanted)) != nullptr; });
        return found;
    }
    QQuickItem* find(const char* name) {
        return findWhere([&](QQuickItem* item) { return item->objectName() == name; });
    }
    // Clicks a point of an item (its middle by default) with the session's pointer.
    void click(QQuickItem* item, std::optional<QPointF> at = std::nullopt, int button = 1) {
        ASSERT_TRUE(item);
        const auto point = item->mapToScene(at.value_or(QPointF(item->width() / 2, item->height() / 2))).toPoint();
        xdotool("mousemove --window " + std::to_string(window->winId()) + " " + std::to_string(point.x()) + " " +
                std::to_string(point.y()) + " click " + std::to_string(button));
    }
    // A context menu opens with its first entry focused.
    bool menuOpensOn(const char* title) {
        return processUntil([&] {
            auto* focused = window->activeFocusItem();
            return focused && focused->parentItem() && focused->parentItem()->property("title") == title;
        });
    }
    void grab(const std::string& name) {
        processUntil([] { return false; }, 200ms);
        window->grabWindow().save(QString::fromStdString((grabs / ("home-" + name + ".png")).string()));
    }
    void resize(int width) {
        window->resize(width, 760);
        ASSERT_TRUE(processUntil([&] { return window->width() == width; }));
        processUntil([] { return false; }, 200ms);
    }

    platform::testing::ScratchFolder scratch{"home-session"};
    platform::UserDefaults store{platform::UserDefaults::standardDomain, scratch.path()};
    LorvanCore::AppSettings settings{store, false};
    SettingsViewModel settingsModel{settings};
    platform::AbsoluteClock& clock = platform::AbsoluteClock::system();
    // The desktop's clipboard, as the application's copy uses it: another program pastes from it.
    CopyFeedback feedback{[](const QString& text) { QGuiApplication::clipboard()->setText(text); },
                          platform::TimerService::system(), [](std::function<void()> job) { job(); }};
    AppIconLookup icons{{}};
    DictationHistoryModel history{feedback, icons, DictationHistoryModel::Formats::system(),
                                  [](const platform::UUID&) {}};
    LorvanCore::DictationStats stats;
    std::vector<LorvanCore::StoredTranscript> meetings;
    HomePageModel home{history,
                       {[this]() -> const LorvanCore::DictationStats& { return stats; },
                        [this]() -> const std::vector<LorvanCore::StoredTranscript>& { return meetings; },
                        [] { return std::string("Tove Maren"); }},
                       clock,
                       platform::Calendar::current(),
                       HomePageModel::Formats::system()};
    DictionaryModel dictionary{settings};
    MainWindowViewModel main{settingsModel, {nullptr, &history, &home, &dictionary}};
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
};

TEST_F(HomeSessionTest, SearchTilesAndWidthsOnTheHomePage) {
    DictationSnapshot d;
    d.triggerName = "Right Alt";
    d.modelReady = true;
    d.hotkeyActive = true;
    main.setDictation(d);
    history.setRecords({record(2min, "Send the budget to Ben by Thursday.", "Mail"),
                        record(5min, "Ship it.", "Terminal"), record(9min, "Water the plants.", "Notes")});
    ASSERT_NO_FATAL_FAILURE(show());
    grab("start");

    // Typing into the search narrows the list while it keeps its height.
    click(find("dictationSearch"));
    xdotool("type --delay 40 plants");
    ASSERT_TRUE(processUntil([&] { return home.query() == "plants"; }));
    ASSERT_EQ(home.groups().size(), 1);
    EXPECT_EQ(home.groups()[0].toMap()["entries"].toList().size(), 1);
    EXPECT_GT(home.listMinimumHeight(), 0);
    grab("search");
    xdotool("key ctrl+a BackSpace");
    ASSERT_TRUE(processUntil([&] { return home.query().isEmpty(); }));
    EXPECT_EQ(home.listMinimumHeight(), 0);

    // The Dictate tile opens the how-to and closes it again; it never starts dictation.
    click(find("tile-dictate"));
    ASSERT_TRUE(processUntil([&] { return home.showingHowTo(); }));
    grab("how-to");
    click(find("tile-dictate"));
    ASSERT_TRUE(processUntil([&] { return !home.showingHowTo(); }));

    // Across the widths: the cards stand side by side from 624 points of content (a window of 906 with
    // the sidebar), the tiles turn compact when the three no longer fit.
    resize(920);
    EXPECT_TRUE(find("cards")->property("wide").toBool());
    grab("920");
    resize(890);
    EXPECT_FALSE(find("cards")->property("wide").toBool());
    EXPECT_TRUE(find("tiles")->property("wide").toBool());
    grab("890");
    resize(600);
    EXPECT_FALSE(find("tiles")->property("wide").toBool());
    grab("600");

    // Away and back: the search starts empty.
    home.setQuery("ship");
    main.setSection("stats");
    main.setSection("dictation");
    EXPECT_EQ(home.query(), "");
}

// A row's menu is made the first time it opens: a right-click opens it with its first entry focused, and
// Return copies the row's text, which another program then pastes.
TEST_F(HomeSessionTest, ARightClickedRowOpensItsMenuAndReturnCopies) {
    history.setRecords(
        {record(2min, "Send the budget to Ben by Thursday.", "Mail"), record(5min, "Ship it.", "Terminal")});
    ASSERT_NO_FATAL_FAILURE(show());
    auto* row = findWhere([](QQuickItem* item) {
        return QString(item->metaObject()->className()).startsWith("DictationRow") &&
               item->property("entry").toMap()["text"] == "Send the budget to Ben by Thursday.";
    });
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->property("copied").toBool());
    click(row, QPointF(40, 14), 3);
    ASSERT_TRUE(menuOpensOn("Copy")) << "no menu with its first entry focused";
    grab("row-menu");
    xdotool("key Return");
    EXPECT_TRUE(processUntil([&] { return row->property("copied").toBool(); }));
    LorvanInject::testing::PasteTarget other(scratch.path(), "miravo-home-paste", true,
                                             [](const std::function<bool()>& done) { return processUntil(done); });
    ASSERT_TRUE(other.bringToFront());
    xdotool("key ctrl+v");
    EXPECT_TRUE(processUntil([&] { return other.received() == "Send the budget to Ben by Thursday."; }))
        << other.received();
}

TEST_F(HomeSessionTest, TheAddCardMovesTheFocusAndAddsOnReturn) {
    ASSERT_NO_FATAL_FAILURE(show());
    main.setSection("dictionary");
    auto* heard = find("heardField");
    ASSERT_TRUE(heard);
    click(heard);
    ASSERT_TRUE(processUntil([&] { return heard->hasActiveFocus(); }));
    xdotool("type --delay 40 'dun mere'");
    xdotool("key Return");
    auto* written = find("writtenField");
    ASSERT_TRUE(processUntil([&] { return written->hasActiveFocus(); }));
    xdotool("type --delay 40 DUNMERE");
    grab("dictionary-typed");
    xdotool("key Return");
    ASSERT_TRUE(processUntil([&] { return settings.vocabulary().terms.size() == 1; }));
    EXPECT_EQ(settings.vocabulary().terms[0].heard, "dun mere");
    EXPECT_EQ(settings.vocabulary().terms[0].written, "DUNMERE");
    EXPECT_TRUE(processUntil([&] { return heard->hasActiveFocus(); }));
    EXPECT_EQ(dictionary.heard(), "");
    EXPECT_EQ(dictionary.written(), "");
    EXPECT_EQ(dictionary.rowCount(), 1);
    grab("dictionary-added");

    // Tab goes on into the term's own fields, which have no border: a ring around the one with the
    // keyboard shows where typing goes.
    auto* termHeard = find("termHeard");
    auto* termWritten = find("termWritten");
    ASSERT_TRUE(termHeard && termWritten);
    const auto beside = [&](QQuickItem* field) {
        processUntil([] { return false; }, 300ms);
        return window->grabWindow().pixelColor(field->mapToScene({-3, field->height() / 2}).toPoint());
    };
    const QColor unfocused[] = {beside(termHeard), beside(termWritten)};
    const auto apart = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    xdotool("key Tab");
    ASSERT_TRUE(processUntil([&] { return written->hasActiveFocus(); }));
    xdotool("key Tab");
    ASSERT_TRUE(processUntil([&] { return termHeard->hasActiveFocus(); }));
    EXPECT_GE(apart(beside(termHeard), unfocused[0]), 60) << "no ring beside the heard form";
    EXPECT_LT(apart(beside(termWritten), unfocused[1]), 20) << "a ring beside the written form it is not in";
    xdotool("key Tab");
    ASSERT_TRUE(processUntil([&] { return termWritten->hasActiveFocus(); }));
    EXPECT_GE(apart(beside(termWritten), unfocused[1]), 60) << "no ring beside the written form";
    EXPECT_LT(apart(beside(termHeard), unfocused[0]), 20) << "the ring stayed with the heard form";
    grab("dictionary-term-focus");

    // The term's menu is made when first opened: a right-click opens it on "Remove", and Return removes it.
    auto* row = findWhere(
        [](QQuickItem* item) { return QString(item->metaObject()->className()).startsWith("DictionaryRow"); });
    ASSERT_TRUE(row);
    click(row, QPointF(row->width() / 2, 4), 3);
    ASSERT_TRUE(menuOpensOn("Remove")) << "no menu with its entry focused";
    grab("dictionary-row-menu");
    xdotool("key Return");
    EXPECT_TRUE(processUntil([&] { return settings.vocabulary().terms.empty(); }));
}

}  // namespace
