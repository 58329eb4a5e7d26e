#include "LorvanApp/Design/ShownToReaders.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QList>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>

namespace LorvanApp::ShownToReaders {
namespace {

QList<QPointer<QQuickItem>> shown;  // since the last pass, on the main thread as every event
bool passPending = false;

void notify(QAccessibleEvent* event);

// The event on to the platform's bridge, as Qt sends it when no handler is installed. Not a table's
// model change: Qt has handed it to the table before the handler (a second time would move the table's
// cells twice), and the AT-SPI bridge sends nothing for it.
void forward(QAccessibleEvent* event) {
    if (event->type() == QAccessible::TableModelChanged) return;
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(&notify);
}

void collectIds(QAccessibleInterface* iface, QSet<QAccessible::Id>& ids) {
    if (!iface || ids.contains(QAccessible::uniqueId(iface))) return;
    ids.insert(QAccessible::uniqueId(iface));
    for (int i = 0; i < iface->childCount(); ++i) collectIds(iface->child(i), ids);
}

// The controls shown since the last pass, and everything under them, as new objects: each shown
// control under another shown one goes with that one.
void reannounceShown() {
    passPending = false;
    QSet<QQuickItem*> visible;
    for (const auto& item : std::as_const(shown))
        if (item && item->isVisible()) visible.insert(item);
    shown.clear();
    if (!QAccessible::isActive()) return;
    QList<QQuickItem*> heads;
    for (QQuickItem* item : std::as_const(visible)) {
        QQuickItem* above = item->parentItem();
        while (above && !visible.contains(above)) above = above->parentItem();
        if (!above) heads.append(item);
    }
    QSet<QAccessible::Id> ids;
    QList<QQuickItem*> listed;
    for (QQuickItem* head : std::as_const(heads)) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(head);
        if (!iface) continue;
        listed.append(head);
        collectIds(iface, ids);
        QAccessibleEvent gone(iface, QAccessible::ObjectDestroyed);
        QAccessible::updateAccessibility(&gone);
    }
    for (const QAccessible::Id id : std::as_const(ids)) QAccessible::deleteAccessibleInterface(id);
    QPointer<QQuickItem> focused;
    for (QQuickItem* head : std::as_const(listed)) {
        QAccessibleEvent made(head, QAccessible::ObjectCreated);
        QAccessible::updateAccessibility(&made);
        QQuickItem* item = head->window() ? head->window()->activeFocusItem() : nullptr;
        if (item && (item == head || head->isAncestorOf(item))) focused = item;
    }
    // A control focused as it was shown: readers follow the focus to its new object.
    if (focused && QAccessible::queryAccessibleInterface(focused)) {
        QAccessibleEvent focus(focused.data(), QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
}

// A notification is read as it shows, by the reader asking the object the event names: made anew, it
// would be gone before the reader asked. Readers need no place on screen for it.
bool isNotification(QQuickItem* item) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(item);
    return iface && iface->role() == QAccessible::Notification;
}

void notify(QAccessibleEvent* event) {
    if (event->type() == QAccessible::ObjectShow) {
        if (auto* item = qobject_cast<QQuickItem*>(event->object()); item && !isNotification(item)) {
            shown.append(item);
            // After the change that showed it: the lists and layouts under it have placed their items.
            if (!passPending)
                passPending = QMetaObject::invokeMethod(QCoreApplication::instance(), &reannounceShown,
                                                        Qt::QueuedConnection);
        }
    }
    forward(event);
}

}  // namespace

void install() {
    QAccessible::installUpdateHandler(&notify);
}

}  // namespace LorvanApp::ShownToReaders
