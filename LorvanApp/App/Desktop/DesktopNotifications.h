#pragma once
#include <QString>

#include <memory>

namespace LorvanApp {

// Notices as desktop notifications (org.freedesktop.Notifications on the session bus), for what must
// reach the user while no panel of ours is showing. A new notice replaces the previous one rather than
// piling up. Without a notification service nothing is shown and nothing fails. Main thread.
class DesktopNotifications {
public:
    static constexpr const char* service = "org.freedesktop.Notifications";
    static constexpr const char* path = "/org/freedesktop/Notifications";

    explicit DesktopNotifications(QString appName);
    void show(const QString& summary, const QString& body);

private:
    QString appName_;
    std::shared_ptr<unsigned> lastId_ = std::make_shared<unsigned>(0);
};

}  // namespace LorvanApp
