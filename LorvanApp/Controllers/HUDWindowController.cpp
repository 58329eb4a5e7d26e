/*
 * Creates the dictation pill's QML window on the first show, and from then on masks, places, shows
 * and hides that same window. Each show asks again whether a compositor runs; the answer decides
 * between an unmasked window placed with a margin and one cut to a capsule. A change of size
 * renews the mask but not the position.
 */
#include "LorvanApp/Controllers/HUDWindowController.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPainterPath>
#include <QRegion>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QScreen>

#include "LorvanApp/ViewModels/Dictation/DictationPillModel.h"
#include "LorvanApp/ViewModels/Dictation/PillPlacement.h"
#include "LorvanCore/Services/Log.h"
#include "platform/windows/Compositor.h"

namespace LorvanApp {

HUDWindowController::HUDWindowController(QQmlEngine& engine, DictationPillModel& model,
                                         std::function<bool()> composited)
    : engine_(engine), model_(model), compositedNow_(std::move(composited)) {
    if (!compositedNow_)
        compositedNow_ = [] {
            // Qt's own connection: no new one at every key press.
            auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
            // Without an X11 connection, or when the query gives no answer, compositing is assumed
            // and the window stays unmasked.
            return !x11 || platform::compositorRunning(x11->connection()).value_or(true);
        };
}

HUDWindowController::~HUDWindowController() = default;

void HUDWindowController::build() {
    QQmlComponent component(&engine_);
    component.setData("import Miravo.Views\nPillWindow {}\n", QUrl(QStringLiteral("hud.qml")));
    if (component.isReady())
        object_.reset(component.createWithInitialProperties({{"model", QVariant::fromValue(&model_)}}));
    // Null when the component failed to load and also when its root is no QQuickWindow, so one
    // check covers both; the next show() then tries to build again.
    window_ = qobject_cast<QQuickWindow*>(object_.get());
    if (!window_) {
        LorvanCore::Log::app().error("dictation panel: " + component.errorString().toStdString());
        return;
    }
    // The pill grows and shrinks with its texts; its shape follows.
    QObject::connect(window_, &QWindow::widthChanged, window_, [this] { shape(); });
    QObject::connect(window_, &QWindow::heightChanged, window_, [this] { shape(); });
}

// Without a compositor the window's clear corners would show black: the X shape keeps only the capsule.
void HUDWindowController::shape() {
    if (!window_) return;
    if (composited_ || window_->width() <= 0 || window_->height() <= 0) {
        // An empty region removes the mask, including one left from a show without a compositor.
        window_->setMask(QRegion());
        return;
    }
    QPainterPath capsule;
    // Half the height makes the ends full semicircles: a 200 by 40 window gets a radius of 20.
    const qreal radius = window_->height() / 2.0;
    capsule.addRoundedRect(QRectF(0, 0, window_->width(), window_->height()), radius, radius);
    window_->setMask(QRegion(capsule.toFillPolygon().toPolygon()));
}

void HUDWindowController::reposition() {
    if (!window_) return;
    std::vector<ScreenArea> screens;
    std::optional<std::size_t> primary;
    const auto all = QGuiApplication::screens();
    for (QScreen* screen : all) {
        // Read before the push, the size is the index this screen is about to get.
        if (screen == QGuiApplication::primaryScreen()) primary = screens.size();
        screens.push_back({screen->geometry(), screen->availableGeometry()});
    }
    if (auto origin = pillWindowOrigin(screens, primary, QCursor::pos(), window_->size(),
                                       composited_ ? pillWindowMargin : 0))
        window_->setPosition(*origin);
}

void HUDWindowController::show() {
    if (!window_) build();
    if (!window_) return;
    // Has to be settled first, because shape() and reposition() both read it.
    composited_ = compositedNow_();
    window_->setProperty("composited", composited_);
    shape();
    reposition();
    window_->show();
}

void HUDWindowController::hide() {
    if (window_) window_->hide();
}

}  // namespace LorvanApp
