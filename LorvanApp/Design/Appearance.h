#pragma once
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQmlEngine;

namespace LorvanApp {

// The light/dark appearance and the reduce-motion wish, as the desktop states them, each with an
// override that wins (the environment variables MIRAVO_COLOR_SCHEME=light|dark and
// MIRAVO_REDUCE_MOTION=1|0, or a caller such as the design previews). Qt 6.4 has no colour-scheme API:
// `followDesktop()` reads the desktop portal's settings over D-Bus and follows their changes, so the
// views switch without a restart. Without a portal both stay at their defaults (light, motion on).
class Appearance : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)

public:
    // Reads the environment's overrides.
    explicit Appearance(QObject* parent = nullptr);

    // The engine's own singleton, reached through an import, which also registers the module's types
    // (looking the type up by name before any import leaves the module half registered); null when the
    // module is not available.
    static Appearance* of(QQmlEngine& engine);

    bool dark() const { return darkOverride_.value_or(desktopDark_); }
    bool reduceMotion() const { return reduceMotionOverride_.value_or(desktopReduceMotion_); }

    // The portal's "color-scheme": 1 prefers dark, 2 prefers light, 0 (or anything else) no preference.
    void setDesktopColorScheme(unsigned value);
    // GNOME's "enable-animations": false asks for reduced motion.
    void setDesktopAnimations(bool enabled);
    Q_INVOKABLE void setDarkOverride(const QVariant& dark);  // undefined or null: follow the desktop
    Q_INVOKABLE void setReduceMotionOverride(const QVariant& reduce);

    // "light"/"dark" and "1"/"0" (also "true"/"false"); anything else is no override.
    static std::optional<bool> darkFromText(const char* text);
    static std::optional<bool> flagFromText(const char* text);

    // One of the portal's settings as it reads or announces it; settings of other keys are ignored.
    void applySetting(const QString& group, const QString& key, const QVariant& value);
    // Asks the desktop portal on the session bus once and subscribes to its changes.
    void followDesktop();

Q_SIGNALS:
    void darkChanged();
    void reduceMotionChanged();

private:
    template <class Change>
    void changing(Change change);

    bool desktopDark_ = false;
    bool desktopReduceMotion_ = false;
    std::optional<bool> darkOverride_;
    std::optional<bool> reduceMotionOverride_;
};

}  // namespace LorvanApp
