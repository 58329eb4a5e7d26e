// The settings window's two costs a user feels, software renderer, offscreen:
//   open:   from the Settings command (a closed window asked for General) to the first frame of the
//           General pane in a new window, against the same window built from the same controls with
//           the texts its models gave fixed in the scene (the language section and the switches' settings
//           it hands the models still read them), and a plain window of the same size holding the same
//           controls as fixed items;
//   search: one keystroke in the sidebar's search to the re-rendered sidebar, against the plain
//           window's content hiding and showing the same seven rows (each frame paints the whole
//           window, the General pane included, so the reference paints it too).
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "BenchReport.h"
#include "FixedScene.h"
#include "SceneItems.h"
#include "LorvanApp/Controllers/Shell/SettingsWindow.h"
#include "LorvanApp/Design/Appearance.h"
#include "LorvanApp/Previews/OffscreenScene.h"
#include "LorvanApp/ViewModels/Settings/SettingsRootModel.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/VirtualClock.h"

namespace {

using LorvanApp::OffscreenScene;

// The window's models as the shell makes them, over settings that are never stored.
struct Models {
    platform::UserDefaults defaults{"app.miravo.bench", "/nonexistent", platform::UserDefaults::Access::readOnly};
    LorvanCore::AppSettings settings{defaults, false};
    LorvanApp::SettingsViewModel notifier{settings};
    platform::VirtualClock clock;
    LorvanApp::PermissionsModel permissions{
        LorvanApp::PermissionsModel::Probes{[] { return LorvanApp::PermissionsModel::MicrophoneState::granted; },
                                            [] { return true; }, [] {}},
        LorvanApp::PermissionsModel::Hooks{[] {}, [] { return std::string(); }, [](std::string_view) {},
                                           [](std::function<void()> job) { job(); }},
        defaults, clock.monotonic(), clock.timers()};
    std::unique_ptr<LorvanApp::DictationSettingsModel> dictation;
    std::unique_ptr<LorvanApp::HelpPaneModel> help;
    std::unique_ptr<LorvanApp::MeetingSettingsModel> meetings;
    std::unique_ptr<LorvanApp::SettingsRootModel> root;

    Models() {
        LorvanApp::DictationSettingsModel::Sources sources;
        sources.keys = {{"rightOption", "Alt", "Right Alt"},
                        {"rightCommand", "Super", "Right Super"},
                        {"rightControl", "Ctrl", "Right Ctrl"},
                        {"fn", "Fn", "Fn"}};
        sources.microphones = [] {
            return std::vector<LorvanApp::DictationSettingsModel::Microphone>{{"alsa_input.usb", "USB Mic", false},
                                                                              {"alsa_input.pci", "Built-in", true}};
        };
        dictation = std::make_unique<LorvanApp::DictationSettingsModel>(settings, notifier, std::move(sources));
        help = std::make_unique<LorvanApp::HelpPaneModel>(
            settings, permissions, LorvanApp::SupportFacts{"1.0", "1", "Debian GNU/Linux 12 (bookworm)", ""},
            LorvanApp::HelpPaneModel::Hooks{});
        meetings = std::make_unique<LorvanApp::MeetingSettingsModel>(settings, notifier,
                                                                     LorvanApp::MeetingSettingsModel::Hooks{});
        root = std::make_unique<LorvanApp::SettingsRootModel>(notifier, permissions, *dictation, *help, *meetings,
                                                              LorvanApp::SettingsRootModel::Commands{});
    }
};

Models& models() {
    static Models m;
    return m;
}

// One engine for the process, as the application has, with the software renderer and no motion.
QQmlEngine& engine() {
    static QQmlEngine* e = [] {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        auto* made = new QQmlEngine;
        made->addImportPath(QStringLiteral("qrc:/qt/qml"));
        if (auto* appearance = LorvanApp::Appearance::of(*made)) {
            appearance->setDarkOverride(false);
            appearance->setReduceMotionOverride(true);
        }
        return made;
    }();
    return *e;
}

// The shell's side of the Settings command: each asks for a closed window, so each builds one anew
// from `source` and shows its first frame.
class WindowHost : public LorvanApp::SettingsWindowHost {
public:
    explicit WindowHost(QByteArray source) : source_(std::move(source)) {}

    QImage frame;
    QString problem;
    miravo::bench::SceneItems items;

    bool settingsWindowVisible() override { return false; }
    void buildSettingsWindow(LorvanCore::SettingsCategory category) override {
        window_.reset();
        models().root->replace(category);
        QQmlComponent component(&engine());
        component.setData(source_, QUrl());
        window_.reset(component.createWithInitialProperties({{"model", QVariant::fromValue(models().root.get())}}));
        if (!qobject_cast<QQuickWindow*>(window_.get())) problem = component.errorString();
    }
    void replaceSettingsRoot(LorvanCore::SettingsCategory) override {}
    void bringSettingsWindowForward() override {
        auto* window = qobject_cast<QQuickWindow*>(window_.get());
        if (!window) return;
        window->show();
        frame = window->grabWindow();
        items = miravo::bench::SceneItems::of(*window);
    }

private:
    QByteArray source_;
    std::unique_ptr<QObject> window_;
};

miravo::bench::SceneItems pageItems, plainItems, fixedItems;

// The Settings command into `host`; false when the window gave no frame.
bool openIn(WindowHost& host) {
    LorvanApp::SettingsWindow::show(host, LorvanCore::SettingsCategory::general);
    if (!host.frame.isNull()) return true;
    std::fprintf(stderr, "%s\n", qPrintable(host.problem));
    return false;
}

void openWith(benchmark::State& state, const QByteArray& source, miravo::bench::SceneItems& built) {
    WindowHost host(source);
    for (auto _ : state) {
        if (!openIn(host)) {
            state.SkipWithError("the window gave no frame");
            return;
        }
        benchmark::DoNotOptimize(host.frame.constBits());
    }
    built = host.items;
}

const QByteArray settingsWindow = "import Miravo.Views\nSettingsWindow {}\n";

void BM_SettingsOpen(benchmark::State& state) {
    openWith(state, settingsWindow, pageItems);
}

// The window's own source beside its root's, the values the root's model gave on General written into
// the root, both loaded from files as the application's are from its compiled module.
const QByteArray& fixedWindow() {
    static const miravo::bench::FixedPage fixed = [] {
        auto& m = models();
        m.root->replace(LorvanCore::SettingsCategory::general);
        QString root = miravo::bench::viewSource(QStringLiteral("Settings/SettingsRoot.qml"));
        root = miravo::bench::withFixedReads(root, QStringLiteral("root.model"), *m.root);
        root = miravo::bench::outsideItsModule(miravo::bench::withFixedReads(root, QStringLiteral("model"), *m.root));
        return miravo::bench::FixedPage(miravo::bench::viewSource(QStringLiteral("Settings/SettingsWindow.qml")), {},
                                        {{QStringLiteral("SettingsRoot.qml"), root}});
    }();
    static const QByteArray source = fixed.scene().toUtf8();
    return source;
}

void BM_SameWindowFixedTexts(benchmark::State& state) {
    openWith(state, fixedWindow(), fixedItems);
}

// The sidebar of the window as plain items: the title, the search field, three group labels, seven rows
// with a symbol and a title, the footer. `rowVisible` hides rows as a search would.
const char* plainSidebar = R"qml(
    Item {
        width: 220; height: parent.height
        Column {
            x: 16; y: 24; width: 188; spacing: 14
            Text { text: "Settings"; font.pixelSize: 26 }
            Rectangle { width: 188; height: 32; radius: 8; border.color: "#e4e1db"
                Text { x: 29; y: 8; text: root.query === "" ? "Search" : root.query; font.pixelSize: 13 } }
            Repeater { model: [["Settings", 0, 3], ["Engine", 3, 3], ["Miravo", 6, 1]]
                Column { id: group; required property var modelData; width: 188; spacing: 2
                    Text { leftPadding: 8; bottomPadding: 4; text: group.modelData[0]; font.pixelSize: 11 }
                    Repeater { model: group.modelData[2]
                        Rectangle { id: entry; required property int index
                            readonly property int row: group.modelData[1] + index
                            visible: root.rowVisible(row)
                            width: 188; height: 32; radius: 10; color: row === 0 ? "#ece8f9" : "transparent"
                            Rectangle { x: 10; y: 8; width: 15; height: 15; radius: 4; color: "#7c7a75" }
                            Text { x: 33; y: 8; text: "Category " + entry.row; font.pixelSize: 13 } } } } }
        }
        Text { x: 20; y: parent.height - 32; text: "Made to work your way."; font.pixelSize: 11 }
    }
)qml";

// What the window shows on General at 1000 by 740, as plain items with fixed texts; `rowVisible` is
// the body of the function that says whether a row of the sidebar shows.
QByteArray plainContent(const char* rowVisible) {
    return QByteArray(R"qml(
    Rectangle {
        id: root
        implicitWidth: 1000; implicitHeight: 740; color: "#f5f3ef"
        property string query: ""
        function rowVisible(row) { )qml") +
           rowVisible + " }\n" + plainSidebar + R"qml(
        Rectangle { x: 220; width: 1; height: parent.height; color: "#e4e1db" }
        Column {
            x: 261; y: 36; width: 699; spacing: 28
            Column { spacing: 10
                Text { text: "General"; font.pixelSize: 32 }
                Text { text: "Make Miravo feel natural, in every language you speak."; font.pixelSize: 13 } }
            Column { width: 699; spacing: 20
                Item { width: 699; height: 52
                    Text { text: "Hide the taskbar entry when windows are closed"; font.pixelSize: 13 }
                    Text { y: 20; width: 600; wrapMode: Text.Wrap; font.pixelSize: 11
                           text: "Miravo stays in the tray. Opening a window shows its taskbar entry again." }
                    Rectangle { x: 659; width: 40; height: 22; radius: 11; color: "#d8d4cc" } }
                Column { width: 699; spacing: 18
                    Text { text: "Language"; font.pixelSize: 15; font.bold: true }
                    Item { width: 699; height: 30
                        Text { y: 6; text: "Spoken language"; font.pixelSize: 13 }
                        Rectangle { x: 439; width: 260; height: 30; radius: 8; border.color: "#e4e1db"
                            Text { x: 10; y: 7; text: "Automatic (German + English)"; font.pixelSize: 13 } } }
                    Text { width: 699; wrapMode: Text.Wrap; font.pixelSize: 11
                           text: "Whisper detects the language of each dictation, so you can switch between German and English without changing anything." } }
                Item { width: 699; height: 52
                    Text { text: "Count this computer as one in use"; font.pixelSize: 13 }
                    Text { y: 20; width: 600; wrapMode: Text.Wrap; font.pixelSize: 11
                           text: "Once a day Miravo sends a random number, its version and \u201clinux\u201d, so we know how many people use it." }
                    Rectangle { x: 659; width: 40; height: 22; radius: 11; color: "#7057a6" } }
                Item { width: 699; height: 44
                    Text { text: "Setup assistant"; font.pixelSize: 13 }
                    Text { y: 20; text: "Permissions, speech model and optional meeting summaries."; font.pixelSize: 11 }
                    Rectangle { x: 589; width: 110; height: 30; radius: 8; color: "#ece8f9"
                        Text { x: 18; y: 7; text: "Open setup"; font.pixelSize: 13 } } } }
        }
    }
)qml";
}

QByteArray plainWindow() {
    return QByteArray(R"qml(
import QtQuick
import QtQuick.Window
Window {
    required property QtObject model
    width: 1000; height: 740; minimumWidth: 940; minimumHeight: 640; title: "Settings"; color: "#f5f3ef"
)qml") + plainContent("return true") +
           "}\n";
}

void BM_PlainWindow(benchmark::State& state) {
    openWith(state, plainWindow(), plainItems);
}

// One keystroke after another in a loaded scene: `setQuery` narrows the sidebar to what "mic" leaves
// and widens it again, and each change is rendered.
template <class SetQuery>
void typeInto(benchmark::State& state, OffscreenScene& scene, SetQuery setQuery) {
    if (scene.grabAt({1000, 740}).isNull()) {
        std::fprintf(stderr, "%s\n", qPrintable(scene.problems().join(QLatin1Char(10))));
        state.SkipWithError("the scene did not load");
        return;
    }
    bool narrow = false;
    for (auto _ : state) {
        narrow = !narrow;
        setQuery(narrow ? QStringLiteral("mic") : QString());
        const QImage frame = scene.window().grabWindow();
        benchmark::DoNotOptimize(frame.constBits());
    }
}

void BM_SettingsSearch(benchmark::State& state) {
    auto& m = models();
    m.root->replace(LorvanCore::SettingsCategory::general);
    OffscreenScene scene("import Miravo.Views\nSettingsRoot {}\n", {{"model", QVariant::fromValue(m.root.get())}},
                         {.dark = false, .reduceMotion = true});
    typeInto(state, scene, [&](const QString& query) { m.root->setQuery(query); });
}

// The same plain window's content: Dictation and Permissions stay, as "mic" leaves them.
void BM_PlainSearch(benchmark::State& state) {
    OffscreenScene scene(QStringLiteral("import QtQuick\n") +
                             QString::fromUtf8(plainContent("return root.query === \"\" || row === 1 || row === 4")),
                         {}, {.dark = false, .reduceMotion = true});
    typeInto(state, scene, [&](const QString& query) { scene.root()->setProperty("query", query); });
}

using Bench = void (*)(benchmark::State&);

// The view's benchmark beside its references; their seconds in that order, or none when one could not run.
std::optional<std::vector<double>> runSides(int argc, char** argv,
                                            std::initializer_list<std::pair<const char*, Bench>> sides) {
    for (const auto& [name, bench] : sides)
        benchmark::RegisterBenchmark(name, bench)
            ->MinTime(0.5)
            ->Repetitions(3)
            ->ComputeStatistics("min", miravo::bench::fastest);
    const auto seconds = miravo::bench::runAll(argc, argv);
    std::vector<double> figures;
    for (const auto& side : sides) {
        if (!seconds.contains(side.first)) return std::nullopt;
        figures.push_back(seconds.at(side.first));
    }
    return figures;
}

int runOpen(int argc, char** argv) {
    const auto seconds = runSides(argc, argv,
                                  {{"BM_SettingsOpen", BM_SettingsOpen},
                                   {"BM_SameWindowFixedTexts", BM_SameWindowFixedTexts},
                                   {"BM_PlainWindow", BM_PlainWindow}});
    if (!seconds) return 1;
    const double settings = (*seconds)[0], fixed = (*seconds)[1], plain = (*seconds)[2];
    std::printf(
        "settings window on General: %.1f ms; the same window with fixed texts: %.1f ms; plain window of "
        "the same controls: %.1f ms (ratio %.2f, no goal)\n",
        settings * 1e3, fixed * 1e3, plain * 1e3, settings / plain);
    miravo::bench::printSceneItems(pageItems, settings, fixedItems, fixed, "fixed");
    miravo::bench::printSceneItems(pageItems, settings, plainItems, plain);
    WindowHost settingsHost(settingsWindow), fixedHost(fixedWindow());
    const double turns = miravo::bench::ratioInTurns([&] { openIn(settingsHost); }, [&] { openIn(fixedHost); });
    std::printf(
        "settings-open: %.2f ratio to the same window built from the same controls with fixed texts, the "
        "two in turn (apart, as in the table: %.2f; goal <= 1.5)\n",
        turns, settings / fixed);
    return 0;
}

int runSearch(int argc, char** argv) {
    const auto seconds =
        runSides(argc, argv, {{"BM_SettingsSearch", BM_SettingsSearch}, {"BM_PlainSearch", BM_PlainSearch}});
    if (!seconds) return 1;
    const double search = (*seconds)[0], plain = (*seconds)[1];
    std::printf("one search keystroke: %.2f ms; plain window hiding the same rows: %.2f ms\n", search * 1e3,
                plain * 1e3);
    std::printf("settings-search: %.2f ratio to a plain scene (goal <= 1.5)\n", search / plain);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "open") return runOpen(argc - 1, argv + 1);
    if (mode == "search") return runSearch(argc - 1, argv + 1);
    std::fprintf(stderr, "usage: SettingsWindowBench open|search\n");
    return 2;
}
