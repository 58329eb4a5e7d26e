#include "LorvanApp/Previews/PreviewRenderer.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <memory>

namespace LorvanApp {

bool showsSomething(const QImage& image) {
    if (image.isNull()) return false;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != first) return true;
    return false;
}

QImage PreviewRenderer::renderOne(const Preview& preview, bool dark, std::string& problem) {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // The theme is the engine's singleton: set it before the view binds to it.
    QQmlComponent themeSetter(&engine);
    themeSetter.setData("import QtQml\nimport Miravo.Design\nQtObject { function apply(dark) { Theme.dark = dark } }\n",
                        QUrl(QStringLiteral("theme.qml")));
    std::unique_ptr<QObject> setter(themeSetter.create());
    if (!setter || !QMetaObject::invokeMethod(setter.get(), "apply", Q_ARG(QVariant, dark))) {
        problem = "the Miravo.Design theme is not available: " + themeSetter.errorString().toStdString();
        return {};
    }

    QQmlComponent component(&engine);
    component.setData(("import Miravo.Views\n" + preview.view + " {}\n").toUtf8(), QUrl(QStringLiteral("preview.qml")));
    std::unique_ptr<QObject> object(component.createWithInitialProperties(preview.properties));
    auto* item = qobject_cast<QQuickItem*>(object.get());
    if (!item) {
        problem = (preview.view + ": " + component.errorString()).toStdString();
        return {};
    }
    QQuickWindow window;
    window.resize(static_cast<int>(item->implicitWidth()), static_cast<int>(item->implicitHeight()));
    item->setParentItem(window.contentItem());
    item->setSize(window.size());
    window.show();
    QImage image = window.grabWindow();
    item->setParentItem(nullptr);
    if (image.isNull()) problem = preview.view.toStdString() + ": the window could not be grabbed";
    return image;
}

std::vector<std::string> PreviewRenderer::render(const std::vector<Preview>& previews,
                                                 const std::filesystem::path& folder) {
    std::vector<std::string> problems;
    std::filesystem::create_directories(folder);
    for (const auto& preview : previews) {
        for (bool dark : {false, true}) {
            std::string problem;
            QImage image = renderOne(preview, dark, problem);
            const auto file = folder / (preview.name.toStdString() + (dark ? "-dark.png" : "-light.png"));
            if (image.isNull()) {
                problems.push_back(problem);
                continue;
            }
            if (!showsSomething(image)) problems.push_back(file.filename().string() + " is one flat colour");
            if (!image.save(QString::fromStdString(file.string())))
                problems.push_back("could not write " + file.string());
        }
    }
    return problems;
}

}  // namespace LorvanApp
