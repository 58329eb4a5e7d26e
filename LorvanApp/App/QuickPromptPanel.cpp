/*
 * Shows the call prompt as a QML view inside a window built in code, and reports the screens and
 * the pointer for placing it. The factory makes a new panel for each call it is given. The panel's
 * window owns both the view and its model, so deleting the window frees them too.
 */
#include "LorvanApp/App/QuickPromptPanel.h"

#include <QCursor>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

#include "LorvanApp/ViewModels/Meetings/MeetingPromptViewModel.h"
#include "platform/desktop/DesktopWindows.h"

namespace LorvanApp {

namespace {

LorvanMeet::WindowFrame frameOf(const QRect& r) {
    return {double(r.x()), double(r.y()), double(r.width()), double(r.height())};
}

class QuickPromptPanel final : public PromptPanel {
public:
    QuickPromptPanel(QQmlEngine& engine, const LorvanMeet::MeetingWindow& meeting, std::function<void()> onStart,
                     std::function<void()> onDismiss)
        : model_(new MeetingPromptViewModel(meeting, std::move(onStart), std::move(onDismiss))) {
        window_ = new QQuickWindow();
        window_->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
        window_->setColor(Qt::transparent);
        // Owned by the window from here on, so the model is freed with it even when the view below
        // fails to load.
        model_->setParent(window_);
        QQmlComponent component(&engine);
        component.setData("import Miravo.Views\nMeetingPrompt {}\n", QUrl(QStringLiteral("meeting-prompt.qml")));
        if (!component.isReady()) {
            qWarning("record-this-call panel: %s", qPrintable(component.errorString()));
            return;
        }
        // The model is handed over during creation, so the view's bindings find viewModel from
        // their first evaluation.
        QObject* made = component.createWithInitialProperties({{"viewModel", QVariant::fromValue(model_)}});
        item_ = qobject_cast<QQuickItem*>(made);
        if (!item_) {
            // Either null, which delete accepts, or an object that is no visual item and has no
            // owner yet.
            delete made;
            return;
        }
        // Two different parents: setParentItem puts the view in the window's scene, setParent
        // makes the window its owner. The first alone would not free the view with the window.
        item_->setParentItem(window_->contentItem());
        item_->setParent(window_);
        window_->resize(int(item_->implicitWidth()), int(item_->implicitHeight()));
    }
    ~QuickPromptPanel() override { close(); }

    Size fittingSize() const override { return item_ ? Size{item_->implicitWidth(), item_->implicitHeight()} : Size{}; }

    void showAt(std::optional<LorvanMeet::WindowFrame> frame) override {
        if (!window_) return;
        // Only the position is taken from the frame; the size was set from the view's implicit
        // size in the constructor.
        if (frame) window_->setPosition(int(frame->x), int(frame->y));
        // Before the window is mapped, so the window manager reads it at once.
        if (QGuiApplication::platformName() == "xcb") platform::DesktopWindows::setFloatingPanel(window_->winId());
        window_->show();
    }

    void close() override {
        // window_ is null after the first close, so the destructor's call does nothing for a panel
        // that is already closed.
        if (!window_) return;
        window_->hide();
        // Later: the panel may be closed from inside one of its own button handlers.
        window_->deleteLater();
        window_ = nullptr;
    }

private:
    QQuickWindow* window_ = nullptr;
    QQuickItem* item_ = nullptr;
    MeetingPromptViewModel* model_ = nullptr;
};

}  // namespace

PromptPanelFactory quickPromptPanels(QQmlEngine& engine) {
    // Where the static QML modules keep their files (the engine of Qt 6.4 does not look there itself).
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // The engine is held by reference and used for each new panel, so it must outlive the factory.
    return [&engine](const LorvanMeet::MeetingWindow& meeting, std::function<void()> onStart,
                     std::function<void()> onDismiss) -> std::unique_ptr<PromptPanel> {
        return std::make_unique<QuickPromptPanel>(engine, meeting, std::move(onStart), std::move(onDismiss));
    };
}

MeetingPromptController::Screens currentScreens() {
    MeetingPromptController::Screens result;
    QList<QScreen*> screens = QGuiApplication::screens();
    if (QScreen* primary = QGuiApplication::primaryScreen()) {
        // Taken out before it is put in front, so it is listed once: [A, B] with B as the primary
        // becomes [B, A].
        screens.removeAll(primary);
        screens.prepend(primary);
    }
    for (QScreen* s : screens) result.screens.push_back({frameOf(s->geometry()), frameOf(s->availableGeometry())});
    const QPoint pointer = QCursor::pos();
    result.pointerX = pointer.x();
    result.pointerY = pointer.y();
    return result;
}

}  // namespace LorvanApp
