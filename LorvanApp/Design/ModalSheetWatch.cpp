#include "LorvanApp/Design/ModalSheetWatch.h"

#include <cstring>

namespace LorvanApp {

namespace {

// The window's overlay, once a popup has made it: a child of the window's content item.
QQuickItem* overlayOf(QQuickWindow* window) {
    if (!window) return nullptr;
    for (QQuickItem* child : window->contentItem()->childItems())
        if (std::strcmp(child->metaObject()->className(), "QQuickOverlay") == 0) return child;
    return nullptr;
}

}  // namespace

ModalSheetWatch::ModalSheetWatch(QObject* parent) : QObject(parent) {}

void ModalSheetWatch::setItem(QQuickItem* item) {
    if (item_ == item) return;
    QObject::disconnect(windowConnection_);
    item_ = item;
    if (item_) windowConnection_ = connect(item_, &QQuickItem::windowChanged, this, [this] { watchWindow(); });
    watchWindow();
    Q_EMIT itemChanged();
}

bool ModalSheetWatch::isOpenModalPopup(const QQuickItem* child) {
    if (!child || !child->isVisible()) return false;
    const QObject* owner = child->parent();
    return owner && owner->property("modal").toBool();
}

void ModalSheetWatch::drop(std::vector<QMetaObject::Connection>& connections) {
    for (const auto& connection : connections) QObject::disconnect(connection);
    connections.clear();
}

void ModalSheetWatch::watchWindow() {
    QQuickWindow* window = item_ ? item_->window() : nullptr;
    if (window != window_) {
        drop(contentConnections_);
        window_ = window;
        // The overlay is made with the window's first popup. Looked for once the event is over: the
        // content item tells of a new child while the child is still being made, not yet an overlay.
        if (window_)
            contentConnections_.push_back(connect(
                window_->contentItem(), &QQuickItem::childrenChanged, this, [this] { watchOverlay(); },
                Qt::QueuedConnection));
    }
    watchOverlay();
}

void ModalSheetWatch::watchOverlay() {
    QQuickItem* overlay = overlayOf(window_);
    if (overlay != overlay_) {
        drop(overlayConnections_);
        overlay_ = overlay;
        if (overlay_)
            overlayConnections_.push_back(
                connect(overlay_, &QQuickItem::childrenChanged, this, [this] { watchOverlay(); }));
    }
    // Each child's showing and hiding, afresh: popup items come and go with their popups.
    while (overlayConnections_.size() > 1) {
        QObject::disconnect(overlayConnections_.back());
        overlayConnections_.pop_back();
    }
    if (overlay_)
        for (QQuickItem* child : overlay_->childItems())
            overlayConnections_.push_back(connect(child, &QQuickItem::visibleChanged, this, [this] { update(); }));
    update();
}

void ModalSheetWatch::update() {
    bool open = false;
    if (overlay_)
        for (const QQuickItem* child : overlay_->childItems()) open = open || isOpenModalPopup(child);
    if (open == open_) return;
    open_ = open;
    Q_EMIT openChanged();
}

}  // namespace LorvanApp
