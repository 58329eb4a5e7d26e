/*
 * Draws QML views into PNG files without a display. `wrap` turns a view into QML text and a map of
 * initial values, `snapshotScene` loads both offscreen, grabs the picture and writes it, and the
 * two observers, shared by the whole process, hear of the scene and of the written file.
 * `snapshot` and `pageImage` differ in the frame they put around the view. `render` is the way in
 * for a full run: it makes sure an application exists, then leaves the drawing to `PreviewRun` or
 * `PreviewRows`.
 */
#include "LorvanApp/Previews/DesignPreviews.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QtQml/qqmlextensionplugin.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <system_error>

#include "LorvanApp/Previews/OffscreenScene.h"
#include "LorvanApp/Previews/PreviewRun.h"
#include "LorvanApp/ViewModels/Main/MainWindowViewModel.h"
#include "LorvanApp/ViewModels/Settings/SettingsViewModel.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "platform/defaults/UserDefaults.h"

// Refers to the plugin by name so that a static build links it; without the reference the linker
// may drop it, and the import of `Miravo.Previews` would fail at run time.
Q_IMPORT_QML_PLUGIN(Miravo_PreviewsPlugin)

namespace LorvanApp {

namespace {

// A static inside a function is made at its first use, so an observer can be set at any point of
// start-up. Empty until then, which is why callers test it before the call.
std::function<void(const std::filesystem::path&)>& writeObserver() {
    static std::function<void(const std::filesystem::path&)> observer;
    return observer;
}

std::function<void(const std::filesystem::path&, QQuickItem&)>& sceneObserver() {
    static std::function<void(const std::filesystem::path&, QQuickItem&)> observer;
    return observer;
}

// A scene ready for OffscreenScene: QML text and the root's initial properties.
struct Scene {
    QString source;
    QVariantMap properties;
};

// The root item declares one property per value of the view and binds the view's to it, so a view's
// required properties are met however the scene is wrapped. `frameBody` comes before the view,
// `viewExtra` inside it.
Scene wrap(const PreviewView& view, const QString& root, const QString& frameBody, const QString& viewExtra,
           const QVariantMap& frameProperties = {}) {
    QString source = QStringLiteral("import QtQuick\nimport QtQuick.Layouts\nimport Miravo.Design\nimport Miravo.Views\n");
    if (view.module != QLatin1String("Miravo.Views") && view.module != QLatin1String("Miravo.Design"))
        source += "import " + view.module + "\n";
    source += root + " {\n    id: frame\n";
    QVariantMap properties;
    // Frame properties keep their own names, since `frameBody` refers to them directly, as in
    // `frame.sidebarModel`.
    for (auto it = frameProperties.begin(); it != frameProperties.end(); ++it) {
        source += "    required property var " + it.key() + "\n";
        properties.insert(it.key(), it.value());
    }
    QString bindings;
    // A view property `title` becomes `required property var p_title` on the root and `title:
    // frame.p_title` in the view, with its value under `p_title` in the map. The prefix keeps it
    // apart from the root's own properties, such as `width` or `color`. Values travel in the map
    // and not in the text, so models and other objects need no QML spelling.
    for (auto it = view.properties.begin(); it != view.properties.end(); ++it) {
        source += "    required property var p_" + it.key() + "\n";
        bindings += "        " + it.key() + ": frame.p_" + it.key() + "\n";
        properties.insert("p_" + it.key(), it.value());
    }
    source += "    PreviewEnvironment.designPreview: true\n" + frameBody;
    // The id `content` is part of the contract with callers: `minimumWindowHeight` reads the
    // view's layout through it.
    source += "    " + view.type + " {\n        id: content\n" + bindings + viewExtra + "    }\n}\n";
    return {source, properties};
}

void notifyWrite(const std::filesystem::path& file) {
    if (writeObserver()) writeObserver()(file);
}

void writeFile(const QByteArray& bytes, const std::filesystem::path& file) {
    std::FILE* stream = std::fopen(file.c_str(), "wb");
    if (!stream) throw std::system_error(errno, std::generic_category(), "Cannot write " + file.string());
    const bool written = std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream) == std::size_t(bytes.size());
    // Kept before `fclose`, which may set errno itself.
    const int writeError = errno;
    // Closing flushes what is still buffered, so a full disk may show only here. Either failure
    // removes the file, so that no half-written picture is left to be taken for a good one.
    if (std::fclose(stream) != 0 || !written) {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        throw std::system_error(written ? errno : writeError, std::generic_category(), "Cannot write " + file.string());
    }
}

void snapshotScene(const Scene& scene, QSize size, bool dark, const std::filesystem::path& file) {
    OffscreenScene offscreen(scene.source, scene.properties, {.dark = dark});
    const QImage image = offscreen.grabAt(size);
    // A view that warns is a view to mend: the run says so and goes on, its tests fail on it.
    for (const auto& problem : offscreen.problems())
        std::cerr << "QML warning in " << file.filename().string() << ": " << problem.toStdString() << "\n";
    // Checked after the warnings are printed, so a view that fails to load has its reasons on
    // stderr before the exception.
    if (!offscreen.loaded() || image.isNull()) throw SnapshotError(1, "Cannot create view bitmap");
    // The observer gets the live root, before the file is written. The scene ends with this
    // function, so the reference must not be kept.
    if (sceneObserver()) sceneObserver()(file, *offscreen.root());
    // Encoded in memory first: if encoding fails, a file already at that path is left as it was.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG") || bytes.isEmpty())
        throw SnapshotError(2, "The operation couldn’t be completed. (DesignPreviews error 2.)");
    writeFile(bytes, file);
    notifyWrite(file);
}

}  // namespace

void DesignPreviews::setWriteObserver(std::function<void(const std::filesystem::path&)> observer) {
    writeObserver() = std::move(observer);
}

void DesignPreviews::setSceneObserver(std::function<void(const std::filesystem::path&, QQuickItem&)> observer) {
    sceneObserver() = std::move(observer);
}

// Lets code that writes a file by other means report it to the same observer.
void DesignPreviews::recordWrite(const std::filesystem::path& file) {
    notifyWrite(file);
}

void DesignPreviews::snapshot(const PreviewView& view, QSize size, bool dark, const std::filesystem::path& file) {
    snapshotScene(wrap(view, QStringLiteral("Rectangle"), QStringLiteral("    color: Theme.canvas\n"),
                       QStringLiteral("        anchors.fill: parent\n")),
                  size, dark, file);
}

void DesignPreviews::pageImage(const PreviewView& content, const PageSidebar& sidebar, QSize size, bool dark,
                               const std::filesystem::path& file) {
    // The sidebar's own model, over settings that are never stored.
    platform::UserDefaults defaults("lorvan.preview.sidebar", "/nonexistent", platform::UserDefaults::Access::readOnly);
    LorvanCore::AppSettings settings(defaults, false);
    SettingsViewModel settingsModel(settings);
    MainWindowViewModel window(settingsModel, MainWindowViewModel::Panes{});
    DictationSnapshot dictation;
    dictation.triggerName = sidebar.shortcut.toStdString();
    window.setDictation(dictation);
    if (sidebar.section == QLatin1String("live")) {
        // Only a change of the meeting's state counts: the first value sets the scene.
        window.setMeeting(MeetingPhase::idle, std::nullopt, std::nullopt);
        window.setMeeting(MeetingPhase::recording, std::nullopt, std::nullopt);
    }
    // Set last, so the section asked for stands whatever the meeting's change of state did to it.
    window.setSection(sidebar.section);

    const Scene scene = wrap(content, QStringLiteral("Rectangle"),
                             QStringLiteral("    color: Theme.background\n"
                                            "    MainSidebar {\n"
                                            "        id: sidebar\n"
                                            "        viewModel: frame.sidebarModel\n"
                                            "        width: 220\n"
                                            "        height: frame.height\n"
                                            "        ready: frame.sidebarReady\n"
                                            "        statusText: frame.sidebarStatus\n"
                                            "        notice: \"\"\n"
                                            "    }\n"),
                             QStringLiteral("        x: sidebar.width\n"
                                            "        width: frame.width - sidebar.width\n"
                                            "        height: frame.height\n"),
                             {{"sidebarModel", QVariant::fromValue(&window)},
                              {"sidebarReady", sidebar.ready},
                              {"sidebarStatus", sidebar.status}});
    // The scene holds a pointer to `window`, a local; that works because it is loaded, drawn and
    // destroyed within this call.
    snapshotScene(scene, size, dark, file);
}

void DesignPreviews::page(const PreviewView& content, const PageSidebar& sidebar, const QString& name,
                          const std::filesystem::path& folder, int height) {
    const auto file = [&](const char* suffix) {
        return folder / ("lorvan-" + name.toStdString() + suffix + ".png");
    };
    // The sidebar takes 220 of the width, which leaves the view 960 in the wide pictures and 461
    // in the narrow one.
    pageImage(content, sidebar, {1180, height}, false, file(""));
    pageImage(content, sidebar, {1180, height}, true, file("-dark"));
    pageImage(content, sidebar, {681, height}, false, file("-narrow"));
}

// Gives NaN when the view does not load or the property is no number; `heightProblem` turns that
// into a message. The view's attached minimum height is bound to a property of the root, where C++
// can read it by name.
double DesignPreviews::minimumWindowHeight(const PreviewView& view) {
    const Scene scene = wrap(view, QStringLiteral("Item"),
                             QStringLiteral("    readonly property real minimumContentHeight: content.Layout.minimumHeight\n"),
                             QStringLiteral("        anchors.fill: parent\n"));
    OffscreenScene offscreen(scene.source, scene.properties, {});
    for (const auto& problem : offscreen.problems())
        std::cerr << "QML warning in a height measurement: " << problem.toStdString() << "\n";
    if (!offscreen.loaded()) return std::nan("");
    // The picture is thrown away: the grab gives the scene a size and has it laid out before the
    // height is read.
    offscreen.grabAt({1100, 720});
    bool ok = false;
    const double height = offscreen.root()->property("minimumContentHeight").toDouble(&ok);
    return ok ? height : std::nan("");
}

std::optional<std::string> DesignPreviews::heightProblem(double height, std::string_view subject) {
    if (!std::isfinite(height))
        return std::string(subject) + " needs a window whose height could not be measured.";
    // No value means no problem: 399.9 passes, 400 is reported. The height is cut, not rounded, so
    // 645.8 reads as 645.
    if (height < 400) return std::nullopt;
    char whole[64];
    std::snprintf(whole, sizeof whole, "%.0f", std::trunc(height));
    return std::string(subject) + " makes the window at least " + whole + " points tall.";
}

// Lists what a row should produce, without drawing. The page names and the widths 1180 and 681
// repeat those in `page`, so a change to one needs the same change in the other.
std::vector<std::pair<std::string, QSize>> DesignPreviews::files(const Row& row) {
    std::vector<std::pair<std::string, QSize>> list;
    const auto png = [](const std::string& name, const char* suffix) { return "lorvan-" + name + suffix + ".png"; };
    for (std::size_t i = 0; i < row.names.size(); ++i) {
        const auto& name = row.names[i];
        switch (row.shape) {
            case Shape::light:
                list.push_back({png(name, ""), row.size});
                break;
            case Shape::lightAndDark:
                list.push_back({png(name, ""), row.size});
                list.push_back({png(name, "-dark"), row.size});
                break;
            case Shape::page:
                list.push_back({png(name, ""), {1180, row.height(i)}});
                list.push_back({png(name, "-dark"), {1180, row.height(i)}});
                list.push_back({png(name, "-narrow"), {681, row.height(i)}});
                break;
            case Shape::exportSamples:
                // The name is already a whole file name, and the empty size is an invalid QSize,
                // since no picture size applies.
                list.push_back({name, {}});
                break;
            case Shape::check:
                break;
        }
    }
    return list;
}

void DesignPreviews::render(const std::filesystem::path& folder, std::ostream& out) {
    // No display is needed or used: the offscreen platform, whatever the session offers.
    std::optional<QGuiApplication> application;
    // Static because QGuiApplication keeps references to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "Miravo";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        // Has to come before the application is made, which picks its platform plugin as it is
        // constructed. An application that already exists is used as it is.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        application.emplace(argc, argv);
    }
    std::filesystem::create_directories(folder);
    // When the variable is set, even to an empty text, the transcript is drawn instead of the
    // catalogue.
    if (const char* transcript = std::getenv("LORVAN_PREVIEW_TRANSCRIPT")) {
        PreviewRows::renderTranscript(transcript, folder, out);
        return;
    }
    PreviewRun::drawCatalogue(folder);
    out << "Rendered all native Qt Quick previews without audio: " << folder.string() << std::endl;
}

}  // namespace LorvanApp
