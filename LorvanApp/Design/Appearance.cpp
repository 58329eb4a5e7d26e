/*
 * Combines what the desktop asks for with optional overrides, and tells QML when the result
 * changes. Desktop values come in through `followDesktop`, both as replies to its first reads and
 * as later change signals, and both routes end in `applySetting`. The setters, for desktop values
 * and overrides alike, store through `changing`, which compares the effective values before and
 * after. The constructor fills the overrides from the environment, and an override hides the
 * desktop value without discarding it.
 */
#include "LorvanApp/Design/Appearance.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include <QQmlComponent>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "LorvanApp/Design/DesignRules.h"
#include "LorvanCore/Services/Log.h"

namespace LorvanApp {

namespace {
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
// The portal addresses a setting by group and key. These two pairs serve both the reads in
// `followDesktop` and the matching in `applySetting`, so a setting that is asked for is also
// recognised when it arrives.
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");
const QString interfaceGroup = QStringLiteral("org.gnome.desktop.interface");
const QString animationsKey = QStringLiteral("enable-animations");

// The portal wraps values in one or two variants depending on its version.
QVariant unwrapped(QVariant value) {
    // The exact type check ends the loop at the first value that is not a D-Bus variant, so zero,
    // one or two wrappers give the same plain value.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}
}  // namespace

// A throwaway QML object imports the module and exposes the singleton through a property, from
// which the pointer is taken. If the import fails, `create()` gives null and so does this.
// `holder` deletes only the probe object; the singleton stays with the engine.
Appearance* Appearance::of(QQmlEngine& engine) {
    QQmlComponent probe(&engine);
    probe.setData("import QtQml\nimport Miravo.Design\nQtObject { readonly property QtObject appearance: Appearance }\n",
                  QUrl(QStringLiteral("appearance.qml")));
    std::unique_ptr<QObject> holder(probe.create());
    return holder ? qobject_cast<Appearance*>(holder->property("appearance").value<QObject*>()) : nullptr;
}

Appearance::Appearance(QObject* parent) : QObject(parent) {
    darkOverride_ = darkFromText(std::getenv("MIRAVO_COLOR_SCHEME"));
    reduceMotionOverride_ = flagFromText(std::getenv("MIRAVO_REDUCE_MOTION"));
}

// Signals follow the effective value, not the stored one. With the override at dark, a desktop
// change from light to dark updates `desktopDark_`, but `dark()` was true before and after, so
// nothing is emitted. Emitting after `change()` lets handlers read the new state. A setter that
// bypassed this would leave QML bindings stale.
template <class Change>
void Appearance::changing(Change change) {
    const bool wasDark = dark();
    const bool wasReduced = reduceMotion();
    change();
    if (dark() != wasDark) Q_EMIT darkChanged();
    if (reduceMotion() != wasReduced) Q_EMIT reduceMotionChanged();
}

void Appearance::setDesktopColorScheme(unsigned value) {
    // Only 1 means dark, so 0, 2 and unknown values all fall back to light.
    changing([&] { desktopDark_ = value == 1; });
}

void Appearance::setDesktopAnimations(bool enabled) {
    changing([&] { desktopReduceMotion_ = !enabled; });
}

void Appearance::setDarkOverride(const QVariant& dark) {
    changing([&] { darkOverride_ = optionalBool(dark); });
}

void Appearance::setReduceMotionOverride(const QVariant& reduce) {
    changing([&] { reduceMotionOverride_ = optionalBool(reduce); });
}

// The match is exact and case-sensitive: "Dark" gives no override and the desktop keeps deciding.
std::optional<bool> Appearance::darkFromText(const char* text) {
    if (!text) return std::nullopt;
    if (std::strcmp(text, "dark") == 0) return true;
    if (std::strcmp(text, "light") == 0) return false;
    return std::nullopt;
}

std::optional<bool> Appearance::flagFromText(const char* text) {
    if (!text) return std::nullopt;
    if (std::strcmp(text, "1") == 0 || std::strcmp(text, "true") == 0) return true;
    if (std::strcmp(text, "0") == 0 || std::strcmp(text, "false") == 0) return false;
    return std::nullopt;
}

void Appearance::applySetting(const QString& group, const QString& key, const QVariant& value) {
    if (group == appearanceGroup && key == colorSchemeKey) setDesktopColorScheme(value.toUInt());
    if (group == interfaceGroup && key == animationsKey) setDesktopAnimations(value.toBool());
}

// The receiver of the portal's change signal: D-Bus connects to slots by signature only.
class PortalListener : public QObject {
    Q_OBJECT
public:
    // Being a child of the `Appearance` it reports to, the listener is destroyed with it, which
    // keeps the raw pointer valid.
    explicit PortalListener(Appearance* appearance) : QObject(appearance), appearance_(appearance) {}

public Q_SLOTS:
    // The whole message: Qt 6.4 does not match a slot taking a QDBusVariant to the signal.
    void settingChanged(const QDBusMessage& message) {
        // Matches the "ssv" signature of the subscription: group, key and the value in a variant.
        // A message with another number of arguments is dropped before indexing.
        const auto arguments = message.arguments();
        if (arguments.size() != 3) return;
        appearance_->applySetting(arguments[0].toString(), arguments[1].toString(), unwrapped(arguments[2]));
    }

private:
    Appearance* appearance_;
};

void Appearance::followDesktop() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    auto* listener = new PortalListener(this);
    // Subscribing comes before reading, so a change made while the reads are under way is still
    // announced. If the subscription fails, the reads below still fetch the current values.
    if (!bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"),
                     QStringLiteral("ssv"), listener, SLOT(settingChanged(QDBusMessage)))) {
        LorvanCore::Log::app().error("appearance: cannot follow the desktop portal's settings: " +
                                     bus.lastError().message().toStdString());
        delete listener;
    }
    // Asked without waiting: the answers arrive on the main thread, and a missing portal just leaves
    // the defaults.
    for (const auto& [group, key] :
         {std::pair{appearanceGroup, colorSchemeKey}, std::pair{interfaceGroup, animationsKey}}) {
        QDBusMessage read =
            QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
        read << group << key;
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read), this);
        // `group` and `key` are copied into the lambda because the loop's references point into a
        // temporary list that is gone when the reply arrives. With `this` as context, no callback
        // runs after the object is destroyed.
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, group = group, key = key](QDBusPendingCallWatcher* call) {
            QDBusPendingReply<QDBusVariant> reply = *call;
            // An error reply leaves the stored value as it was. `variant()` removes the reply's
            // own wrapper and `unwrapped` any further one.
            if (!reply.isError()) applySetting(group, key, unwrapped(reply.value().variant()));
            // Deferred, since the watcher is still emitting `finished` here.
            call->deleteLater();
        });
    }
}

}  // namespace LorvanApp

#include "Appearance.moc"
