#include "LorvanApp/Design/ScreenReaderWatch.h"

#include <dlfcn.h>

#include <cstdlib>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPointer>

#include "LorvanCore/Services/Log.h"

namespace LorvanApp::ScreenReaderWatch {
namespace {

const char* const alwaysOn = "QT_LINUX_ACCESSIBILITY_ALWAYS_ON";
const QString launcherService = QStringLiteral("org.a11y.Bus");
const QString launcherPath = QStringLiteral("/org/a11y/bus");
const QString statusInterface = QStringLiteral("org.a11y.Status");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

bool setByUs = false;

// Qt's AT-SPI bridge, whose public slot `enabledChanged(bool)` turns its work on and off (what Qt runs
// when it reads the switches). Qt ships no header for it: its instance is a static function of Qt's
// private interface. None on another platform, or in a Qt whose bridge is made otherwise.
QObject* platformBridge() {
    // instance() casts whatever accessibility the platform has to the bridge: the X and Wayland platforms make
    // the bridge, others (offscreen, minimal) a plain object that is no QObject at all.
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("xcb") && !platform.startsWith(QLatin1String("wayland"))) return nullptr;
    using Instance = QObject* (*)();  // QSpiAccessibleBridge::instance(); QObject is its first base
    auto instance = reinterpret_cast<Instance>(::dlsym(RTLD_DEFAULT, "_ZN20QSpiAccessibleBridge8instanceEv"));
    QObject* bridge = instance ? instance() : nullptr;
    if (!bridge || !bridge->inherits("QSpiAccessibleBridge") ||
        bridge->metaObject()->indexOfSlot("enabledChanged(bool)") < 0)
        return nullptr;
    return bridge;
}

bool switchedOn(const QVariantMap& properties) {
    return properties.value(QStringLiteral("IsEnabled")).toBool() ||
           properties.value(QStringLiteral("ScreenReaderEnabled")).toBool();
}

class Follower : public QObject {
    Q_OBJECT
public:
    explicit Follower(QObject* bridge) : QObject(QCoreApplication::instance()), bridge_(bridge) {}

    // Asked without waiting: a launcher that does not answer leaves the bridge as it is.
    void readSwitches() {
        QDBusMessage read = QDBusMessage::createMethodCall(launcherService, launcherPath, propertiesInterface,
                                                           QStringLiteral("GetAll"));
        read.setArguments({statusInterface});
        auto* call = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(read), this);
        connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* answered) {
            answered->deleteLater();
            QDBusPendingReply<QVariantMap> reply = *answered;
            if (!reply.isError()) apply(switchedOn(reply.value()));
        });
    }

public Q_SLOTS:
    // The whole message: Qt 6.4 does not match a slot taking a map of variants to the signal.
    void propertiesChanged(const QDBusMessage& message) {
        const auto arguments = message.arguments();
        if (arguments.isEmpty() || arguments[0].toString() != statusInterface) return;
        readSwitches();
    }

private:
    void apply(bool on) {
        if (!bridge_ || (known_ && on == on_)) return;
        known_ = true;
        on_ = on;
        // In the user's log: a reader that hears nothing is a question a user asks about.
        LorvanCore::Log::file(on ? "accessibility bus: a screen reader is on" : "accessibility bus: no screen reader is on");
        QMetaObject::invokeMethod(bridge_.data(), "enabledChanged", Qt::DirectConnection, Q_ARG(bool, on));
    }

    QPointer<QObject> bridge_;
    bool known_ = false;
    bool on_ = true;
};

}  // namespace

void prepare() {
    if (std::getenv(alwaysOn)) return;
    setByUs = ::setenv(alwaysOn, "1", 0) == 0;
}

void install() {
    if (!setByUs) return;
    static bool installed = false;
    if (installed) return;
    installed = true;
    QObject* bridge = platformBridge();
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Made now, the bridge has read the variable if the launcher is there, and the programs the application
    // starts need not inherit it; without the launcher yet, Qt reads it when the launcher comes.
    if (bus.isConnected() && bus.interface()->isServiceRegistered(launcherService)) ::unsetenv(alwaysOn);
    if (!bridge) {
        LorvanCore::Log::app().info("accessibility bus: the bridge stays on, as it cannot be told to follow a reader");
        return;
    }
    if (!bus.isConnected()) return;
    auto* follower = new Follower(bridge);
    if (!bus.connect(launcherService, launcherPath, propertiesInterface, QStringLiteral("PropertiesChanged"),
                     follower, SLOT(propertiesChanged(QDBusMessage))))
        LorvanCore::Log::app().error("accessibility bus: cannot follow a screen reader's switches: " +
                                     bus.lastError().message().toStdString());
    // A launcher that comes (or comes back) later has Qt turn the bridge on: the switches say whether to.
    auto* launcher = new QDBusServiceWatcher(launcherService, bus, QDBusServiceWatcher::WatchForRegistration, follower);
    QObject::connect(launcher, &QDBusServiceWatcher::serviceRegistered, follower, [follower] { follower->readSwitches(); });
    follower->readSwitches();
}

}  // namespace LorvanApp::ScreenReaderWatch

#include "ScreenReaderWatch.moc"
