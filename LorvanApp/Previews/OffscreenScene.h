#pragma once
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

namespace LorvanApp {

// One QML component made into an offscreen window with Qt Quick's software renderer, in the light or
// the dark theme, for previews, tests and benchmarks. Needs a QGuiApplication on the offscreen
// platform. Every error and warning the engine reports is kept: a view that warns is a view to mend.
class OffscreenScene {
public:
    struct Options {
        bool dark = false;
        // Stills want no motion; a benchmark of a moving view turns it back on.
        bool reduceMotion = true;
    };

    // `source` is QML text, such as "import Miravo.Views\nDictationPill {}\n"; `properties` are the
    // component's initial (and required) properties.
    OffscreenScene(const QString& source, const QVariantMap& properties, Options options);
    OffscreenScene(const OffscreenScene&) = delete;
    OffscreenScene& operator=(const OffscreenScene&) = delete;
    ~OffscreenScene();

    bool loaded() const { return item_ != nullptr; }
    // Errors and warnings met so far, one per line.
    const QStringList& problems() const { return problems_; }

    QQuickItem* root() const { return item_; }
    QQuickWindow& window() { return *window_; }
    // The item of that objectName inside the scene, or null.
    QQuickItem* find(const QString& objectName) const;
    // The item's bounds in the scene's (and image's) coordinates.
    QRectF sceneRect(const QQuickItem* item) const;

    // Sizes the window to the root item's implicit size and renders one frame.
    QImage grab();
    // Sizes the window and the root item to `size`, lets the scene settle (a frame shown, no loader
    // or image still loading, no event queued; a few seconds at most) and renders it.
    QImage grabAt(QSize size);

    // Renders one frame through the window's render loop and returns once it is shown.
    void waitForFrame();

private:
    bool loading() const;
    void settle();

    QQmlEngine engine_;
    std::unique_ptr<QQuickWindow> window_;
    std::unique_ptr<QObject> object_;
    QQuickItem* item_ = nullptr;
    QStringList problems_;
};

}  // namespace LorvanApp
