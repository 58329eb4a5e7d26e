// A stored meeting's screen in a real window on the test session's X server, over a meeting written to
// a scratch transcripts folder with its recording and the sound server in memory: xdotool clicks a word
// (the recording plays from it), renames the title in place (Return stores it, Escape puts it back),
// asks from the ask bar (the sheet rises; Escape minimises it), presses Ctrl+[ (back, paused), corrects
// a passage's speaker from its pencil and follows a time in an answer.
// Without its recording, a drag across words of a paragraph selects them and Ctrl+C copies them.
// Grabs of each state are left in build/<preset>/session-grabs/recorded-*.png. The views' QML modules
// are imported once for the program by the live transcript's window test.
#include <gtest/gtest.h>

#include "LorvanApp/tests/QtSessionApp.h"

#include <QMetaObject>
#include <QQmlComponent>
#include <QImage>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QQmlEngine>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "LorvanApp/tests/RecordedScreenFixture.h"
#include "LorvanApp/ViewModels/Library/LibraryViewModel.h"
#include "LorvanApp/ViewModels/Library/WindowRouter.h"
#include "LorvanApp/ViewModels/Main/MainWindowViewModel.h"
#include "LorvanApp/ViewModels/Meetings/RecordedMeetingRules.h"
#include "LorvanApp/ViewModels/Settings/SettingsViewModel.h"
#include "LorvanCore/Obsidian/ObsidianExport.h"

using namespace LorvanApp;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Named: the program's units are built as one.
namespace recorded_session {
namespace {

using LorvanApp::testing::processUntil;
using LorvanApp::testing::qtUsable;
using LorvanApp::testing::showPage;
using LorvanApp::testing::startSessionApp;
using LorvanApp::testing::xdotool;

const fs::path grabs = fs::path(MIRAVO_BINARY_DIR) / "session-grabs";

class RecordedScreenSession : public ::testing::Test, public fixture::RecordedScreen {
protected:
    static void SetUpTestSuite() { startSessionApp("LorvanAppRecordedScreenSessionTests"); }
    void SetUp() override {
        if (!std::getenv("MIRAVO_TEST_SESSION")) GTEST_SKIP() << "needs scripts/test-session";
        if (!qtUsable) GTEST_SKIP() << "Qt under ThreadSanitizer";
        if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "needs xdotool";
        fs::create_directories(grabs);
        RecordedMeetingViewModel::Services v;
        v.back = [this] { ++backs; };
        screen = make(v, QStringLiteral("transcript"), false);
        MeetingAssistant::Environment e;
        e.canAsk = [] { return true; };
        e.endpoints = [] { return LorvanCore::NotesModel::Endpoints{}; };
        e.userName = [] { return std::string("Ana"); };
        e.startJob = [](std::function<void()>) {};  // the answer never comes: the sheet shows the question
        assistant = std::make_unique<MeetingAssistant>(e, [] { return LorvanCore::MeetingQuestions::Scope{}; });
        screen->setAssistant(*assistant, {});
    }
    void TearDown() override {
        view.reset();
        screen.reset();
    }

    void show() { showPage(view, QStringLiteral("Views/Recorded/RecordedMeetingPage.qml"), {{"screen", QVariant::fromValue(screen.get())}}); }
    static QQuickItem* first(QQuickItem* item, const std::function<bool(QQuickItem*)>& match) {
        if (item->isVisible() && match(item)) return item;
        for (auto* child : item->childItems())
            if (auto* found = first(child, match)) return found;
        return nullptr;
    }
    QQuickItem* find(const std::function<bool(QQuickItem*)>& match) {
        QQuickItem* found = nullptr;
        // From the window's content, so that popups (on the window's overlay) are searched too.
        processUntil([&] { return (found = first(view->contentItem(), match)) != nullptr; });
        return found;
    }
    QQuickItem* named(const char* name) {
        return find([name](QQuickItem* i) { return i->objectName() == QLatin1String(name); });
    }
    void click(QQuickItem* item) {
        const auto at = item->mapToScene({item->width() / 2, item->height() / 2}).toPoint();
        xdotool("mousemove --window " + std::to_string(view->winId()) + " " + std::to_string(at.x()) + " " +
                std::to_string(at.y()) + " click 1");
    }
    // An item of the paragraph row `paragraph`.
    QQuickItem* inRow(int paragraph, const char* name) {
        auto* row = find([paragraph](QQuickItem* i) {
            return i->property("opensRun").isValid() && i->property("index").toInt() == paragraph;
        });
        if (!row) return nullptr;
        return first(row, [name](QQuickItem* i) { return i->objectName() == QLatin1String(name); });
    }
    // Clicks the link `text` shows, where the text lays it out.
    bool clickLink(QQuickItem* text) {
        for (qreal y = 2; y < text->height(); y += 4)
            for (qreal x = 2; x < text->width(); x += 4) {
                QString link;
                QMetaObject::invokeMethod(text, "linkAt", Q_RETURN_ARG(QString, link), Q_ARG(qreal, x), Q_ARG(qreal, y));
                if (link.isEmpty()) continue;
                const auto at = text->mapToScene({x + 2, y}).toPoint();
                xdotool("mousemove --window " + std::to_string(view->winId()) + " " + std::to_string(at.x()) + " " +
                        std::to_string(at.y()) + " click 1");
                return true;
            }
        return false;
    }
    // Clicks the middle of the word `word` where the paragraph lays it out, or only points at it.
    bool clickWord(QQuickItem* paragraph, const QString& word, bool press = true) {
        const auto words = paragraph->property("words").toList();
        int wanted = -1;
        for (int i = 0; i < words.size(); ++i)
            if (words[i].toMap()["text"].toString() == word) wanted = i;
        QPointF sum;
        int found = 0;
        for (qreal y = 0.5; y < paragraph->height(); ++y)
            for (qreal x = 0.5; x < paragraph->width(); ++x) {
                int index = -1;
                QMetaObject::invokeMethod(paragraph, "wordAt", Q_RETURN_ARG(int, index), Q_ARG(double, x), Q_ARG(double, y));
                if (index < 0 || index != wanted) continue;
                sum += QPointF(x, y);
                ++found;
            }
        if (found == 0) return false;
        const auto at = paragraph->mapToScene(sum / found).toPoint();
        xdotool("mousemove --window " + std::to_string(view->winId()) + " " + std::to_string(at.x()) + " " +
                std::to_string(at.y()) + (press ? " click 1" : ""));
        return true;
    }
    void grab(const std::string& name) {
        processUntil([] { return false; }, 500ms);
        view->grabWindow().save(QString::fromStdString((grabs / ("recorded-" + name + ".png")).string()));
    }

    std::unique_ptr<MeetingAssistant> assistant;
    std::unique_ptr<RecordedMeetingViewModel> screen;
    std::unique_ptr<QQuickView> view;
    int backs = 0;
};

TEST_F(RecordedScreenSession, AWordPlaysTheTitleRenamesInPlaceTheSheetAsksAndCtrlBracketLeaves) {
    ASSERT_NO_FATAL_FAILURE(show());

    // A click on a word plays the recording from just before it, and its paragraph is the playing one.
    auto* paragraph = inRow(2, "paragraphText");
    ASSERT_NE(paragraph, nullptr);
    // Over a word the pointer is a pointing hand.
    ASSERT_TRUE(clickWord(paragraph, QStringLiteral("ship"), false));
    EXPECT_TRUE(processUntil([&] { return view->cursor().shape() == Qt::PointingHandCursor; }, 3s))
        << "the pointer over a word is " << view->cursor().shape();
    ASSERT_TRUE(clickWord(paragraph, QStringLiteral("Thursday.")));
    ASSERT_TRUE(processUntil([&] { return screen->playing(); }));
    EXPECT_GE(screen->player().time(), 12.8);
    EXPECT_LT(screen->player().time(), 20);
    EXPECT_EQ(screen->playingParagraph(), 2);
    grab("playing");

    // The title: Return stores the typed one; Escape puts the stored one back and stores nothing.
    auto* title = named("meetingTitle");
    ASSERT_NE(title, nullptr);
    click(title);
    xdotool("key --clearmodifiers ctrl+a");
    xdotool("type --delay 20 'Budget review'");
    grab("title-edit");
    xdotool("key Return");
    ASSERT_TRUE(processUntil([&] { return screen->title() == QLatin1String("Budget review"); }));
    store.reload();
    EXPECT_EQ(store.transcripts()[0].transcript.title, "Budget review");
    click(title);
    xdotool("key --clearmodifiers ctrl+a");
    xdotool("type --delay 20 'Oops'");
    xdotool("key Escape");
    EXPECT_EQ(title->property("text").toString(), QLatin1String("Budget review"));
    store.reload();
    EXPECT_EQ(store.transcripts()[0].transcript.title, "Budget review");

    // Asking from the bar raises the sheet with the question; Escape minimises it, the question stays.
    auto* bar = named("meetingAskBar");
    ASSERT_NE(bar, nullptr);
    click(bar);
    xdotool("type --delay 20 'What was decided?'");
    xdotool("key Return");
    ASSERT_TRUE(processUntil([&] { return screen->chatOpen(); }));
    ASSERT_EQ(assistant->turns().size(), 1u);
    EXPECT_EQ(assistant->turns()[0].question, "What was decided?");
    // The sheet takes the player bar's place.
    EXPECT_EQ(first(view->rootObject(), [](QQuickItem* i) { return i->objectName() == QLatin1String("playerBar"); }),
              nullptr);
    grab("ask-sheet");
    xdotool("key Escape");
    ASSERT_TRUE(processUntil([&] { return !screen->chatOpen(); }));
    EXPECT_EQ(assistant->turns().size(), 1u);

    // Ctrl+[ goes back to the list and pauses.
    ASSERT_TRUE(screen->playing());
    xdotool("key --clearmodifiers ctrl+bracketleft");
    ASSERT_TRUE(processUntil([&] { return backs == 1; }));
    EXPECT_FALSE(screen->playing());
}

// The player bar floats over the ask bar's fade, not under it: with a text model (the bar higher up)
// and without one, as a new user first meets it (the bar just above the question bar), its play
// button is drawn in its own colour and not washed out towards the page.
TEST_F(RecordedScreenSession, ThePlayerBarIsDrawnOverTheAskBarsFade) {
    for (const bool canAsk : {true, false}) {
        SCOPED_TRACE(canAsk ? "with a text model" : "without a text model");
        MeetingAssistant::Environment e;
        e.canAsk = [canAsk] { return canAsk; };
        e.endpoints = [] { return LorvanCore::NotesModel::Endpoints{}; };
        e.userName = [] { return std::string("Ana"); };
        e.startJob = [](std::function<void()>) {};
        MeetingAssistant asking(e, [] { return LorvanCore::MeetingQuestions::Scope{}; });
        RecordedMeetingViewModel::Services v;
        screen = make(v, QStringLiteral("transcript"), false);
        screen->setAssistant(asking, {});
        ASSERT_NO_FATAL_FAILURE(show());
        screen->togglePlay();
        ASSERT_TRUE(processUntil([&] { return screen->playing(); }));
        auto* play = named("playerPlay");
        ASSERT_NE(play, nullptr);
        // The button's disc, beside its symbol.
        auto* disc =
            first(play, [](QQuickItem* i) { return i->width() == 38 && i->property("radius").toReal() == 19; });
        ASSERT_NE(disc, nullptr);
        const QColor ink = disc->property("color").value<QColor>();
        processUntil([] { return false; }, 500ms);
        const QImage image = view->grabWindow();
        const QPoint at = disc->mapToScene({disc->width() / 2 - 12, disc->height() / 2}).toPoint();
        const QColor drawn = image.pixelColor(at);
        EXPECT_LE(std::abs(drawn.red() - ink.red()) + std::abs(drawn.green() - ink.green()) +
                      std::abs(drawn.blue() - ink.blue()),
                  36)
            << "the disc is drawn " << drawn.name().toStdString() << ", its colour is " << ink.name().toStdString();
        grab(canAsk ? "player-over-ask-bar" : "player-over-model-hint");
        screen->togglePlay();
        view.reset();
        screen.reset();
    }
}

// The screen made while the page holding it is hidden, as when Home's recent meetings open one in the
// Meetings section: once shown, the header still has its speakers button.
TEST_F(RecordedScreenSession, TheSpeakersButtonShowsWhenTheScreenWasMadeHidden) {
    ASSERT_NO_FATAL_FAILURE(show());
    ASSERT_NE(named("speakers"), nullptr);
    view->rootObject()->setVisible(false);
    processUntil([] { return false; }, 100ms);
    view->rootObject()->setVisible(true);
    EXPECT_NE(named("speakers"), nullptr) << "no speakers button after the page was shown again";
}

// Six speakers with long names: the legend under the talk-share bar shows as many of them as fit in the
// bar's width, never running past it and out of the window.
TEST_F(RecordedScreenSession, TheTalkShareLegendShowsWhatFitsUnderTheBar) {
    using LorvanCore::testing::spokenSegment;
    auto crowd = LorvanCore::testing::TranscriptBuilder().id("m1").title("All hands").duration(60);
    const char* names[] = {"Alexandra Whitfield", "Benjamin Okonkwo",     "Charlotte Lindqvist",
                           "Dmitri Vasilenko",    "Eleonora Castellanos", "Frederik Johannsen"};
    for (int n = 0; n < 6; ++n)
        crowd = crowd.said(spokenSegment(n * 9.0, n * 9.0 + 8, names[n], "We went through the plan."));
    LorvanCore::TranscriptExporter::write(crowd, store.directory());
    store.reload();
    RecordedMeetingViewModel::Services v;
    screen = make(v, QStringLiteral("transcript"), false);
    ASSERT_NO_FATAL_FAILURE(show());
    auto* bar = named("talkShareBar");
    ASSERT_NE(bar, nullptr);
    const qreal barEnd = bar->mapToScene({bar->width(), 0}).x();
    std::vector<QQuickItem*> entries;
    const std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        if (item->objectName() == QLatin1String("talkShareEntry") && item->isVisible()) entries.push_back(item);
        for (auto* child : item->childItems()) collect(child);
    };
    collect(view->contentItem());
    ASSERT_GE(entries.size(), 2u);
    EXPECT_LT(entries.size(), 6u);
    for (auto* entry : entries)
        EXPECT_LE(entry->mapToScene({entry->width(), 0}).x(), barEnd + 0.5)
            << entry->property("modelData").toMap()["name"].toString().toStdString() << " runs past the bar";
    grab("talk-share-six");
}

TEST_F(RecordedScreenSession, APencilCorrectsOnlyItsPassageAndATimeInAnAnswerPlaysFromThere) {
    ASSERT_NO_FATAL_FAILURE(show());

    // The speaker's name proposes renaming every passage; Escape leaves without a change.
    auto* name = inRow(2, "renameSpeaker");
    ASSERT_NE(name, nullptr);
    click(name);
    auto* all = named("applyToEverySegment");
    ASSERT_NE(all, nullptr);
    EXPECT_TRUE(all->property("checked").toBool());
    xdotool("key Escape");
    ASSERT_TRUE(processUntil([&] { return !all->isVisible(); }));

    // The first paragraph's pencil proposes correcting that passage alone.
    auto* pencil = inRow(0, "correctPassage");
    ASSERT_NE(pencil, nullptr);
    click(pencil);
    auto* field = named("speakerName");
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(processUntil([&] { return field->hasActiveFocus(); }));
    EXPECT_EQ(field->property("text").toString(), "Ana");
    EXPECT_FALSE(named("applyToEverySegment")->property("checked").toBool());
    xdotool("key --clearmodifiers ctrl+a");
    xdotool("type --delay 20 'Anna'");
    xdotool("key Return");  // not a save
    processUntil([] { return false; }, 300ms);
    EXPECT_EQ(screen->paragraphSpeaker(0), "Ana");
    ASSERT_TRUE(field->isVisible());
    grab("correction");
    click(named("saveCorrection"));
    ASSERT_TRUE(processUntil([&] { return screen->paragraphSpeaker(0) == QLatin1String("Anna"); }));
    EXPECT_EQ(screen->paragraphSpeaker(2), "Ana");
    store.reload();
    const auto& segments = store.transcripts()[0].transcript.segments;
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[0].speaker, "Anna");
    EXPECT_EQ(segments[2].speaker, "Ana");

    // "[0:13]" in an answer: the sheet goes and the recording plays from 0:13.
    assistant->showSample({{platform::UUID::random(), "When do we ship?", "On Thursday, as said at [0:13].", std::nullopt, {}}},
                          false);
    screen->openChat();
    auto* answer = find([](QQuickItem* i) {
        const auto text = i->property("text").toString();
        return i->inherits("QQuickText") && text.contains(QLatin1String("<a ")) && text.contains(QLatin1String("0:13"));
    });
    ASSERT_NE(answer, nullptr);
    grab("answer");
    ASSERT_TRUE(clickLink(answer));
    ASSERT_TRUE(processUntil([&] { return !screen->chatOpen() && screen->playing(); }));
    EXPECT_GE(screen->player().time(), 13);
    EXPECT_LT(screen->player().time(), 14);
    EXPECT_EQ(screen->playingParagraph(), 2);
}

// "Who spoke?" and "File in Obsidian" open over the page at their own size (a popup template has none),
// and Escape still cancels the sheet after a merge took away the card that held the keyboard.
TEST_F(RecordedScreenSession, TheSpeakerSheetAndTheFilingPanelOpenAtTheirSizeAndEscapeLeavesAfterAMerge) {
    ASSERT_NO_FATAL_FAILURE(show());
    screen->openSpeakers();
    auto* sheet = named("speakerSheet");
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(processUntil([&] { return sheet->width() == 760; })) << sheet->width();
    const auto corner = sheet->mapToScene({0, 0});
    EXPECT_GT(corner.x(), 0);
    EXPECT_LT(corner.x() + sheet->width(), view->width());
    EXPECT_GT(sheet->height(), 200);

    auto* nameField = named("voiceName");
    ASSERT_NE(nameField, nullptr);
    // The cards take their places once the sheet has its width.
    ASSERT_TRUE(processUntil([&] { return nameField->width() > 100 && nameField->mapToScene({0, 0}).x() > corner.x(); }));
    grab("speakers");
    click(nameField);
    ASSERT_TRUE(processUntil([&] { return nameField->hasActiveFocus(); }))
        << nameField->mapToScene({0, 0}).x() << "," << nameField->mapToScene({0, 0}).y() << " "
        << nameField->width() << "x" << nameField->height();
    screen->speakerSheet()->merge(QStringLiteral("Bo"), QStringLiteral("Ana"));
    grab("speakers-merged");
    xdotool("key Escape");
    ASSERT_TRUE(processUntil([&] { return screen->speakerSheet() == nullptr; }));
    store.reload();
    for (const auto& segment : store.transcripts()[0].transcript.segments) EXPECT_EQ(segment.speaker, "Ana");

    // A vault folder chosen while the screen shows brings the filing button.
    settings.setObsidianFolder((root / "Vault").string());
    EXPECT_TRUE(screen->filing()->shown());
    auto* fileButton = named("fileInObsidian");
    ASSERT_NE(fileButton, nullptr);
    click(fileButton);
    auto* customer = named("customer");
    ASSERT_NE(customer, nullptr);
    ASSERT_TRUE(processUntil([&] { return customer->hasActiveFocus(); }));
    EXPECT_GT(customer->width(), 200);
    xdotool("type --delay 20 Acme");
    xdotool("key Return");
    grab("filing-panel");
    const auto note = LorvanCore::ObsidianExport::destination(root / "Vault", "Acme", "Standup",
                                                               store.transcripts()[0].transcript.startedAt);
    ASSERT_TRUE(note);
    EXPECT_TRUE(processUntil([&] { return fs::exists(*note); })) << screen->filing()->problem().toStdString();
}

// The main window, made as the application makes it and placed by the session's window manager, can be
// as short as its sidebar and the page it shows allow, no shorter: the meeting library's list scrolls
// and asks for nothing more; an opened meeting's header, its floating bars and a few lines do, and so
// does its question sheet. Asked for 200 points, the window manager keeps the window at that least.
TEST_F(RecordedScreenSession, TheMainWindowIsAsShortAsItsSidebarAndItsPageAllow) {
    LorvanApp::SettingsViewModel settingsModel(settings);
    LorvanApp::WindowRouter router;
    LorvanApp::LibraryViewModel::Services services;
    services.timers = &clock.timers();
    services.postToMain = [](std::function<void()> job) { job(); };
    services.canAsk = [] { return true; };
    LorvanApp::LibraryViewModel library(store, settings, router, clock.absolute(), platform::Calendar("UTC"),
                                        LorvanApp::LibraryViewModel::Formats::forLocale("en_US", "UTC"),
                                        std::move(services));
    library.setMeetingScreenFactory([this](const LorvanCore::StoredTranscript&, const QString& tab,
                                           std::function<void()> back) {
        RecordedMeetingViewModel::Services v;
        v.back = std::move(back);
        auto made = make(v, tab, false);
        made->setAssistant(*assistant, {});
        return made;
    });
    LorvanApp::MainWindowViewModel main(settingsModel, LorvanApp::MainWindowViewModel::Panes{
                                                           nullptr, nullptr, nullptr, nullptr, nullptr, &library});
    main.setSection(QStringLiteral("notes"));

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Miravo/Views/Main.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(
        component.createWithInitialProperties({{"viewModel", QVariant::fromValue(&main)}})));
    ASSERT_TRUE(window);
    window->resize(1100, 720);
    window->show();
    ASSERT_TRUE(processUntil([&] { return window->isExposed(); }));

    const auto find = [&](const auto& self, QQuickItem* item, const char* type) -> QQuickItem* {
        if (item->isVisible() && QString::fromLatin1(item->metaObject()->className()).startsWith(type)) return item;
        for (auto* child : item->childItems())
            if (auto* found = self(self, child, type)) return found;
        return nullptr;
    };
    // What the opened meeting's page declares it needs, read through its attached layout properties.
    QQmlComponent reader(&engine);
    reader.setData("import QtQuick\nimport QtQuick.Layouts\nQtObject { property Item page\n"
                   "    readonly property real least: page ? page.Layout.minimumHeight : -1 }\n",
                   QUrl());
    const auto minimumOfPage = [&] {
        auto* page = find(find, window->contentItem(), "RecordedMeetingPage");
        if (!page) return -1.0;
        std::unique_ptr<QObject> read(reader.createWithInitialProperties({{"page", QVariant::fromValue(page)}}));
        return read ? read->property("least").toDouble() : -1.0;
    };

    // The list: the sidebar's sections, its foot and the space between them, which is under 480.
    auto* sidebar = find(find, window->contentItem(), "MainSidebar");
    ASSERT_NE(sidebar, nullptr);
    const double sidebarLeast = sidebar->property("minimumHeight").toDouble();
    EXPECT_GT(sidebarLeast, 300);
    EXPECT_LT(sidebarLeast, 480);
    EXPECT_EQ(window->minimumHeight(), int(std::ceil(sidebarLeast)));

    // An opened meeting: its page says what it needs, and the window follows what is more.
    library.open(QStringLiteral("m1"), QStringLiteral("transcript"));
    double pageLeast = -1;
    ASSERT_TRUE(processUntil([&] { return (pageLeast = minimumOfPage()) > 0; }));
    EXPECT_GT(pageLeast, 200);
    EXPECT_EQ(window->minimumHeight(), int(std::ceil(std::max(sidebarLeast, pageLeast))));

    std::cout << "Least heights: sidebar " << sidebarLeast << ", meeting " << pageLeast << "\n";
    const auto grabWindow = [&](const char* name) {
        processUntil([] { return false; }, 500ms);
        window->grabWindow().save(QString::fromStdString((grabs / (std::string("recorded-") + name + ".png")).string()));
    };

    // The question sheet may cover the header but needs its own least height in the page.
    library.openedScreen()->openChat();
    processUntil([] { return false; }, 300ms);
    EXPECT_GE(minimumOfPage(), LorvanApp::RecordedMeetingRules::sheetHeight(0));
    EXPECT_EQ(window->minimumHeight(), int(std::ceil(std::max(sidebarLeast, minimumOfPage()))));
    library.openedScreen()->minimiseChat();

    // Asked to be 500 by 200 points, the window stays at its least size, where the meeting's column
    // beside the sidebar is still 460 points wide.
    const int expected = window->minimumHeight();
    xdotool("windowsize " + std::to_string(window->winId()) + " 500 200");
    EXPECT_TRUE(processUntil([&] { return window->height() == expected; }, 5s))
        << "the window is " << window->height() << " tall, its least height is " << expected;
    EXPECT_TRUE(processUntil([&] { return window->width() == window->minimumWidth(); }, 5s)) << window->width();
    auto* page = find(find, window->contentItem(), "RecordedMeetingPage");
    ASSERT_NE(page, nullptr);
    EXPECT_GE(page->width(), 460);
    EXPECT_EQ(window->width(), int(std::ceil(sidebar->width() + page->width())));
    grabWindow("main-window-least");

    // Back to the list: the window may be as short as the sidebar again.
    library.close();
    ASSERT_TRUE(processUntil([&] { return window->minimumHeight() == int(std::ceil(sidebarLeast)); }))
        << window->minimumHeight();

    // The push-to-talk hints of a chosen key lengthen the sidebar's foot, and the window follows.
    LorvanApp::DictationSnapshot dictation;
    dictation.triggerName = "Right Alt";
    main.setDictation(dictation);
    ASSERT_TRUE(processUntil([&] { return sidebar->property("minimumHeight").toDouble() > sidebarLeast; }));
    const double withHints = sidebar->property("minimumHeight").toDouble();
    EXPECT_EQ(window->minimumHeight(), int(std::ceil(withHints)));
    std::cout << "With the push-to-talk hints the sidebar needs " << withHints << "\n";
}

// A meeting whose recording stopped early opens saying so beneath its title, on every tab; the next
// meeting's finish takes the words away.
TEST_F(RecordedScreenSession, AMeetingThatStoppedEarlySaysWhyBeneathItsTitle) {
    LorvanApp::WindowRouter router;
    LorvanApp::LibraryViewModel::Services services;
    services.timers = &clock.timers();
    services.postToMain = [](std::function<void()> job) { job(); };
    LorvanApp::LibraryViewModel library(store, settings, router, clock.absolute(), platform::Calendar("UTC"),
                                        LorvanApp::LibraryViewModel::Formats::forLocale("en_US", "UTC"),
                                        std::move(services));
    library.setMeetingScreenFactory([this](const LorvanCore::StoredTranscript&, const QString& tab,
                                           std::function<void()> back) {
        RecordedMeetingViewModel::Services v;
        v.back = std::move(back);
        return make(v, tab, false);
    });
    const std::string why =
        "Recording stopped early: Audio engine failed: The PipeWire daemon cannot be reached.";
    LorvanApp::MeetingSnapshot finished;
    finished.state = LorvanApp::MeetingPhase::finished;
    finished.lastTranscript = store.transcripts().front().transcript;
    finished.lastTranscript->id = "m1";
    finished.summaryError = why;
    library.setMeeting(finished);
    library.open(QStringLiteral("m1"), QStringLiteral("summary"));
    ASSERT_NE(library.openedScreen(), nullptr);
    EXPECT_EQ(library.openedScreen()->finishNotice().toStdString(), why);
    showPage(view, QStringLiteral("Views/Recorded/RecordedMeetingPage.qml"),
             {{"screen", QVariant::fromValue(library.openedScreen())}});
    auto* notice = named("finishNotice");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->property("text").toString().toStdString(), why);
    grab("stopped-early");

    // Another meeting finished since: this one's screen no longer speaks of it.
    auto other = finished;
    other.lastTranscript->id = "m2";
    other.summaryError.reset();
    library.setMeeting(other);
    EXPECT_TRUE(library.openedScreen()->finishNotice().isEmpty());
    EXPECT_TRUE(processUntil([&] { return !notice->isVisible(); }));
    view.reset();
}

// Without its recording a paragraph's words do not seek: a drag across some of them selects them and
// Ctrl+C puts exactly those words on the clipboard.
TEST_F(RecordedScreenSession, ADragAcrossWordsThatCannotSeekSelectsThemAndCtrlCCopiesThem) {
    fs::remove(root / "Recordings" / "m1" / "local.wav");
    RecordedMeetingViewModel::Services v;
    std::vector<QString> clipboard;
    v.putOnClipboard = [&clipboard](const QString& text) { clipboard.push_back(text); };
    screen = make(v, QStringLiteral("transcript"), false);
    ASSERT_FALSE(screen->hasRecording());
    ASSERT_NO_FATAL_FAILURE(show());
    auto* paragraph = inRow(2, "paragraphText");
    ASSERT_NE(paragraph, nullptr);
    // Where "ship" begins and where the paragraph's last word ends, on its line.
    QPointF from(-1, -1);
    qreal end = -1;
    for (qreal x = 0.5; x < paragraph->width(); ++x) {
        int index = -1;
        const qreal y = paragraph->height() / 2;
        QMetaObject::invokeMethod(paragraph, "wordAt", Q_RETURN_ARG(int, index), Q_ARG(double, x), Q_ARG(double, y));
        if (index == 2 && from.x() < 0) from = QPointF(x + 1, y);
        if (index == 4) end = x;
    }
    ASSERT_GE(from.x(), 0);
    ASSERT_GE(end, 0);
    const auto move = [&](QPointF at) {
        const auto p = paragraph->mapToScene(at).toPoint();
        return "mousemove --window " + std::to_string(view->winId()) + " " + std::to_string(p.x()) + " " +
               std::to_string(p.y());
    };
    xdotool(move(from) + " mousedown 1");
    for (int step = 1; step <= 6; ++step) xdotool(move(from + QPointF((end + 12 - from.x()) * step / 6, 0)));
    xdotool("mouseup 1");
    ASSERT_TRUE(processUntil([&] { return !paragraph->property("selectedText").toString().isEmpty(); }))
        << "the drag selected nothing";
    xdotool("key --clearmodifiers ctrl+c");
    ASSERT_TRUE(processUntil([&] { return !clipboard.empty(); })) << "Ctrl+C copied nothing";
    EXPECT_EQ(clipboard.back(), "ship on Thursday.");
    // Words that do not seek show no pointing hand.
    ASSERT_TRUE(clickWord(paragraph, QStringLiteral("ship"), false));
    processUntil([] { return false; }, 500ms);
    EXPECT_EQ(view->cursor().shape(), Qt::ArrowCursor);
    grab("selection");
}

}  // namespace
}  // namespace recorded_session
