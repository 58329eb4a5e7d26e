#include "LorvanApp/Controllers/HUDWindowController.h"

#include <QCursor>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QScreen>

#include "LorvanApp/ViewModels/Dictation/DictationPillModel.h"
#include "LorvanApp/ViewModels/Dictation/PillPlacement.h"
#include "LorvanCore/Services/Log.h"

namespace LorvanApp {

HUDWindowController::HUDWindowController(QQmlEngine& engine, DictationPillModel& model)
    : engine_(engine), model_(model) {}

HUDWindowController::~HUDWindowController() = default;

void HUDWindowController::build() {
    QQmlComponent component(&engine_);
    component.setData("import Miravo.Views\nPillWindow {}\n", QUrl(QStringLiteral("hud.qml")));
    if (component.isReady())
        object_.reset(component.createWithInitialProperties({{"model", QVariant::fromValue(&model_)}}));
    window_ = qobject_cast<QQuickWindow*>(object_.get());
    if (!window_) LorvanCore::Log::app().error("dictation panel: " + component.errorString().toStdString());
}

void HUDWindowController::reposition() {
    if (!window_) return;
    std::vector<ScreenArea> screens;
    std::optional<std::size_t> primary;
    const auto all = QGuiApplication::screens();
    for (QScreen* screen : all) {
        if (screen == QGuiApplication::primaryScreen()) primary = screens.size();
        screens.push_back({screen->geometry(), screen->availableGeometry()});
    }
    if (auto origin = pillWindowOrigin(screens, primary, QCursor::pos(), window_->size()))
        window_->setPosition(*origin);
}

void HUDWindowController::show() {
    if (!window_) build();
    if (!window_) return;
    reposition();
    window_->show();
}

void HUDWindowController::hide() {
    if (window_) window_->hide();
}

}  // namespace LorvanApp
