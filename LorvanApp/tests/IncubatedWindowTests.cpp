#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQmlIncubationController>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "LorvanApp/Controllers/IncubatedWindow.h"
#include "LorvanApp/ViewModels/Main/MainWindowViewModel.h"
#include "LorvanApp/ViewModels/Settings/SettingsViewModel.h"
#include "LorvanApp/ViewModels/Shell/AppStatus.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/VirtualClock.h"

// Windows built between events: the application's own main window, and broken files written to disk.

namespace {

using LorvanApp::IncubatedWindow;

// Runs the event loop until `done` holds; false after a minute, a limit no healthy build comes near.
template <class Done>
bool runUntil(Done done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 60'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

int windowsTitled(const QString& title) {
    const auto windows = QGuiApplication::topLevelWindows();
    return static_cast<int>(
        std::count_if(windows.begin(), windows.end(), [&](QWindow* w) { return w->title() == title; }));
}

struct Outcome {
    int built = 0;
    QQuickWindow* window = nullptr;
    QList<QQmlError> errors;
    int failures = 0;
    // What had run on the main thread when the build ended: timer ticks while objects of the window
    // were being made, and a call queued right after the build was asked for.
    int ticksWhileMakingAtEnd = -1;
    bool queuedCallAtEnd = false;
};

class Recorder {
public:
    Recorder(IncubatedWindow& build, QQmlEngine& engine) {
        ticker_.setInterval(0);
        QObject::connect(&ticker_, &QTimer::timeout, [this, &engine] {
            const auto* making = engine.incubationController();
            if (making && making->incubatingObjectCount() > 0) ++ticksWhileMaking_;
        });
        ticker_.start();
        QObject::connect(&build, &IncubatedWindow::built, [this](QQuickWindow* window) {
            ++outcome.built;
            outcome.window = window;
            noteEnd();
        });
        QObject::connect(&build, &IncubatedWindow::failed, [this](const QList<QQmlError>& errors) {
            ++outcome.failures;
            outcome.errors = errors;
            noteEnd();
        });
    }
    // A call queued to the main thread right after the build was asked for.
    void queueCall() {
        QMetaObject::invokeMethod(
            qApp, [this] { queuedCall_ = true; }, Qt::QueuedConnection);
    }
    bool ended() const { return outcome.built + outcome.failures > 0; }

    Outcome outcome;

private:
    void noteEnd() {
        outcome.ticksWhileMakingAtEnd = ticksWhileMaking_;
        outcome.queuedCallAtEnd = queuedCall_;
    }
    QTimer ticker_;
    int ticksWhileMaking_ = 0;
    bool queuedCall_ = false;
};

// What the main window is made over: an engine that finds the application's modules and settings read
// from nowhere, as on a first launch.
struct MainWindowParts {
    QQmlEngine engine;
    platform::UserDefaults defaults{"lorvan.test.incubated", "/nonexistent", platform::UserDefaults::Access::readOnly};
    LorvanCore::AppSettings settings{defaults, false};
    LorvanApp::SettingsViewModel settingsModel{settings};
    MainWindowParts() { engine.addImportPath(QStringLiteral("qrc:/qt/qml")); }
};

TEST(IncubatedWindow, TheMainWindowIsMadeWhileTheEventLoopRunsAndOnceForRequestsThatOverlap) {
    MainWindowParts parts;
    auto& engine = parts.engine;
    auto& settingsModel = parts.settingsModel;
    // The panes a first launch has: the figures over no dictation and no meeting.
    platform::VirtualClock clock;
    const LorvanCore::DictationStats noDictation;
    const std::vector<LorvanCore::StoredTranscript> noMeeting;
    LorvanApp::StatsPaneModel stats(LorvanApp::StatsPaneModel::Sources{
                                        [&]() -> const LorvanCore::DictationStats& { return noDictation; },
                                        [&]() -> const std::vector<LorvanCore::StoredTranscript>& { return noMeeting; },
                                        [] { return std::string("Ana"); }},
                                    clock.absolute(), platform::Calendar("UTC"),
                                    LorvanApp::StatsFormat::forLocale("en_US", "UTC"));
    LorvanApp::MainWindowViewModel viewModel(settingsModel, LorvanApp::MainWindowViewModel::Panes{&stats});
    const QVariantMap properties{{"viewModel", QVariant::fromValue(&viewModel)}};
    const QString title = viewModel.property("title").toString();
    ASSERT_FALSE(title.isEmpty());
    const int before = windowsTitled(title);

    IncubatedWindow main(engine, QUrl(QStringLiteral("qrc:/qt/qml/Miravo/Views/Main.qml")));
    Recorder recorder(main, engine);
    main.build(properties);
    recorder.queueCall();
    EXPECT_EQ(main.window(), nullptr) << "built before the event loop turned";
    EXPECT_TRUE(main.building());
    main.build(properties);  // a second "open" while the first is being built

    ASSERT_TRUE(runUntil([&] { return recorder.ended(); }));
    const Outcome& outcome = recorder.outcome;
    ASSERT_EQ(outcome.failures, 0) << outcome.errors.value(0).toString().toStdString();
    EXPECT_EQ(outcome.built, 1);
    EXPECT_TRUE(outcome.queuedCallAtEnd) << "a queued call waited for the whole window";
    EXPECT_GT(outcome.ticksWhileMakingAtEnd, 0) << "no timer fired while the window's objects were made";
    ASSERT_NE(outcome.window, nullptr);
    EXPECT_EQ(main.window(), outcome.window);
    EXPECT_FALSE(main.building());
    EXPECT_TRUE(outcome.window->isVisible());
    EXPECT_EQ(outcome.window->title(), title);

    // Asked again once it exists: the same window, nothing built.
    main.build(properties);
    QCoreApplication::processEvents();
    EXPECT_FALSE(main.building());
    EXPECT_EQ(outcome.built, 1);
    EXPECT_EQ(main.window(), outcome.window);
    EXPECT_EQ(windowsTitled(title), before + 1);
}

// The sidebar's push-to-talk hints of a window made in slices, its key named before the build: their
// shared caps column holds the widest caps, so no text starts under a cap, and it follows a new key,
// moving back in for a shorter one.
TEST(IncubatedWindow, TheSidebarsHintTextsStartPastTheirCapsInAWindowMadeInSlices) {
    MainWindowParts parts;
    auto& engine = parts.engine;
    auto& settingsModel = parts.settingsModel;
    LorvanApp::MainWindowViewModel viewModel(settingsModel);
    LorvanApp::DictationSnapshot dictation;
    dictation.triggerName = "Right Alt";
    viewModel.setDictation(dictation);
    IncubatedWindow main(engine, QUrl(QStringLiteral("qrc:/qt/qml/Miravo/Views/Main.qml")));
    QQuickWindow* window = nullptr;
    QObject::connect(&main, &IncubatedWindow::built, [&](QQuickWindow* built) { window = built; });
    main.build({{"viewModel", QVariant::fromValue(&viewModel)}});
    ASSERT_TRUE(runUntil([&] { return window != nullptr; }));
    QCoreApplication::processEvents();
    std::vector<QQuickItem*> lines;
    std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        if (QString::fromLatin1(item->metaObject()->className()).startsWith("ShortcutHint_QMLTYPE"))
            lines.push_back(item);
        for (auto* child : item->childItems()) collect(child);
    };
    const auto columnFitsTheCaps = [&](double atLeast) {
        lines.clear();
        collect(window->contentItem());
        ASSERT_EQ(lines.size(), 2u);
        double widest = 48;
        for (auto* line : lines) widest = std::max(widest, line->property("capsWidth").toDouble());
        EXPECT_GE(widest, atLeast);
        for (auto* line : lines) EXPECT_EQ(line->property("capsColumn").toDouble(), widest);
    };
    columnFitsTheCaps(60);
    for (const auto& [name, atLeast] : {std::pair{"Fn", 48.0}, std::pair{"Right Super", 60.0}}) {
        SCOPED_TRACE(name);
        dictation.triggerName = name;
        viewModel.setDictation(dictation);
        QCoreApplication::processEvents();
        columnFitsTheCaps(atLeast);
    }
    window->close();
}

TEST(IncubatedWindow, AFileThatCannotBeMadeIntoAWindowReportsItsErrorsAndIsTriedAgainOnTheNextRequest) {
    struct Case {
        const char* what;
        const char* text;
        int line;  // where the error is reported; 0 for the whole file
        const char* says;
    };
    const Case cases[] = {
        {"a syntax error", "import QtQuick\nimport QtQuick.Window\nWindow {\n    width: 100\n    height: }\n", 5, ""},
        {"a required property not given",
         "import QtQuick\nimport QtQuick.Window\nWindow {\n    required property var viewModel\n}\n", 0, "viewModel"},
        {"a root that is no window", "import QtQuick\nItem {}\n", 0, "not a window"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString path = QDir(folder.path()).filePath(QStringLiteral("Broken.qml"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.text);
        file.close();

        QQmlEngine engine;
        IncubatedWindow broken(engine, QUrl::fromLocalFile(path));
        Recorder recorder(broken, engine);
        broken.build({});
        ASSERT_TRUE(runUntil([&] { return recorder.ended(); }));
        EXPECT_EQ(recorder.outcome.built, 0);
        EXPECT_EQ(recorder.outcome.failures, 1);
        EXPECT_EQ(broken.window(), nullptr);
        EXPECT_FALSE(broken.building());
        ASSERT_FALSE(recorder.outcome.errors.isEmpty());
        const QQmlError& error = recorder.outcome.errors.front();
        EXPECT_EQ(error.url(), QUrl::fromLocalFile(path));
        if (c.line > 0) {
            EXPECT_EQ(error.line(), c.line);
        }
        EXPECT_TRUE(error.toString().contains(QLatin1String(c.says))) << error.toString().toStdString();

        broken.build({});
        ASSERT_TRUE(runUntil([&] { return recorder.outcome.failures == 2; }));
        EXPECT_EQ(recorder.outcome.built, 0);
    }
}

}  // namespace
