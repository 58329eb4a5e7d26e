#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

#include "LorvanApp/Design/Appearance.h"
#include "LorvanApp/Previews/OffscreenScene.h"
#include "LorvanApp/tests/QtSessionApp.h"

// The desktop's look followed while the application runs: a settings portal of the test's own on the
// session bus of scripts/test-session answers the first read with "no preference" and then announces
// a change to dark, as the desktop's settings do when the user switches.

namespace {

using LorvanApp::Appearance;
using LorvanApp::OffscreenScene;
using LorvanApp::testing::processUntil;
using namespace std::chrono_literals;

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");

// Answers Read with the colour scheme it holds, wrapped as the portal does.
class FakeSettingsPortal final : public QDBusVirtualObject {
public:
    // Its own connection to the session bus, as a portal is another process to the application.
    explicit FakeSettingsPortal(QDBusConnection bus) : bus_(std::move(bus)) {}
    uint colorScheme = 0;
    int reads = 0;
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != settingsInterface || message.member() != QLatin1String("Read")) return false;
        ++reads;
        const auto arguments = message.arguments();
        const bool scheme = arguments.size() == 2 && arguments[1].toString() == QLatin1String("color-scheme");
        if (!scheme) return connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), "no such key"));
        return connection.send(message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(colorScheme)))));
    }
    void announce(uint value) {
        colorScheme = value;
        auto signal = QDBusMessage::createSignal(portalPath, settingsInterface, QStringLiteral("SettingChanged"));
        signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
               << QVariant::fromValue(QDBusVariant(QVariant::fromValue(value)));
        bus_.send(signal);
    }

private:
    QDBusConnection bus_;
};

TEST(DesktopAppearance, SwitchingTheDesktopToDarkTurnsTheCanvasDarkWithinASecond) {
    if (!std::getenv("MIRAVO_TEST_SESSION")) GTEST_SKIP() << "needs scripts/test-session";
    auto bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-settings-portal"));
    ASSERT_TRUE(bus.isConnected());
    FakeSettingsPortal portal(bus);
    ASSERT_TRUE(bus.registerVirtualObject(portalPath, &portal));
    ASSERT_TRUE(bus.registerService(portalService)) << "another settings portal holds the name";

    OffscreenScene scene(
        "import QtQuick\nimport Miravo.Design\n"
        "Rectangle { implicitWidth: 40; implicitHeight: 40; color: Theme.canvas\n"
        "  readonly property QtObject appearance: Appearance }\n",
        {}, {});
    ASSERT_TRUE(scene.loaded()) << scene.problems().join("\n").toStdString();
    auto* appearance = qobject_cast<Appearance*>(scene.root()->property("appearance").value<QObject*>());
    ASSERT_NE(appearance, nullptr);
    appearance->setDarkOverride(QVariant());  // the scene's own look gives way to the desktop's
    appearance->followDesktop();
    // The first read answers "no preference": light. Both reads answered, and a moment for the
    // answers and the subscription to settle.
    ASSERT_TRUE(processUntil([&] { return portal.reads >= 2; }, 2000ms));
    processUntil([] { return false; }, 300ms);
    const QRgb light = scene.grab().pixel(20, 20);
    EXPECT_FALSE(appearance->dark());

    portal.announce(1);
    EXPECT_TRUE(processUntil([&] { return appearance->dark(); }, 1000ms));
    const QRgb dark = scene.grab().pixel(20, 20);
    EXPECT_LT(qGray(dark), 64);
    EXPECT_GT(qGray(light), 192);

    portal.announce(2);
    const bool back = processUntil([&] { return !appearance->dark(); }, 1000ms);
    EXPECT_TRUE(back);
    bus.unregisterService(portalService);
    bus.unregisterObject(portalPath);
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-settings-portal"));
}

}  // namespace
