/*
 * Sends each notice as an asynchronous Notify call on the session bus and stores the id from the
 * reply, which the next call passes as replaces_id.
 */
#include "LorvanApp/App/Desktop/DesktopNotifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace LorvanApp {

DesktopNotifications::DesktopNotifications(QString appName) : appName_(std::move(appName)) {}

void DesktopNotifications::show(const QString& summary, const QString& body) {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    auto call = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("Notify"));
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (-1: the server's)
    call << appName_ << *lastId_ << QString() << summary << body << QStringList() << QVariantMap() << -1;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    // The callback holds its own share of the id, so a reply that comes after this object is gone
    // still writes to live memory. An error reply leaves the previous id.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [lastId = lastId_](QDBusPendingCallWatcher* done) {
        QDBusPendingReply<unsigned> reply = *done;
        if (!reply.isError()) *lastId = reply.value();
        done->deleteLater();
    });
}

}  // namespace LorvanApp
