#include "LorvanApp/Previews/OffscreenScene.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QQmlComponent>
#include <QTimer>
#include <QQmlError>
#include <QSGRendererInterface>

#include <cmath>

#include "LorvanApp/Design/Appearance.h"

namespace LorvanApp {

OffscreenScene::OffscreenScene(const QString& source, const QVariantMap& properties, Options options) {
    // The scene graph takes its backend once per process.
    static const bool software = [] {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        return true;
    }();
    (void)software;
    engine_.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine_.setOutputWarningsToStandardError(false);
    QObject::connect(&engine_, &QQmlEngine::warnings, [this](const QList<QQmlError>& warnings) {
        for (const auto& warning : warnings) problems_.append(warning.toString());
    });

    // The appearance is the engine's singleton: set it before anything binds to it.
    auto* appearance = Appearance::of(engine_);
    if (!appearance) {
        problems_.append(QStringLiteral("the Miravo.Design module is not available"));
        return;
    }
    appearance->setDarkOverride(options.dark);
    appearance->setReduceMotionOverride(options.reduceMotion);

    window_ = std::make_unique<QQuickWindow>();
    QQmlComponent component(&engine_);
    component.setData(source.toUtf8(), QUrl(QStringLiteral("scene.qml")));
    // Qt 6.4 crashes when a component that failed to compile is asked for its required properties.
    if (component.isReady()) object_.reset(component.createWithInitialProperties(properties));
    item_ = qobject_cast<QQuickItem*>(object_.get());
    if (!item_) {
        for (const auto& error : component.errors()) problems_.append(error.toString());
        if (object_) problems_.append(QStringLiteral("the scene's root is not an item"));
        return;
    }
    item_->setParentItem(window_->contentItem());
}

OffscreenScene::~OffscreenScene() {
    if (item_) item_->setParentItem(nullptr);
    object_.reset();
    window_.reset();
}

QQuickItem* OffscreenScene::find(const QString& objectName) const {
    return item_ ? item_->findChild<QQuickItem*>(objectName) : nullptr;
}

QRectF OffscreenScene::sceneRect(const QQuickItem* item) const {
    if (!item) return {};
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

void OffscreenScene::waitForFrame() {
    QEventLoop loop;
    QObject::connect(window_.get(), &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
    // A stall is reported by the missing picture, not by hanging the caller.
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    window_->requestUpdate();
    loop.exec();
}

QImage OffscreenScene::grab() {
    if (!item_) return {};
    return grabAt(QSize(static_cast<int>(std::ceil(item_->implicitWidth())),
                        static_cast<int>(std::ceil(item_->implicitHeight()))));
}

bool OffscreenScene::loading() const {
    // Loader.Loading and Image.Loading are both 2.
    for (const QObject* object : item_->findChildren<QObject*>())
        if ((object->inherits("QQuickLoader") || object->inherits("QQuickImageBase")) &&
            object->property("status").toInt() == 2)
            return true;
    return false;
}

void OffscreenScene::settle() {
    QElapsedTimer waited;
    waited.start();
    QCoreApplication::processEvents();
    while (loading() && waited.elapsed() < 3000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
}

QImage OffscreenScene::grabAt(QSize size) {
    if (!item_) return {};
    window_->resize(size.expandedTo(QSize(1, 1)));
    item_->setSize(window_->size());
    if (!window_->isVisible()) {
        // Canvases start painting once the window's render loop has shown its first frame.
        window_->show();
        waitForFrame();
    }
    settle();
    // Canvases learn of it through queued calls, paint on the next frame and show from the one after.
    window_->grabWindow();
    QCoreApplication::processEvents();
    return window_->grabWindow();
}

}  // namespace LorvanApp
