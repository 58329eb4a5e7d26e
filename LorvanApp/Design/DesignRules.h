#pragma once
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/NumberText.h"

namespace LorvanApp {

// The rules of the shared controls that are logic rather than layout, tested without a scene.
namespace ButtonWash {
// The forced preview value wins when present; otherwise the pointer-tracked flag.
bool effectiveHover(std::optional<bool> previewHover, bool hovered);
// disabled 0, pressed 0.14, hovered 0.065, otherwise 0 (in that order).
double opacity(bool enabled, bool pressed, bool effectiveHover);
}  // namespace ButtonWash

// A QML value that may be left out: undefined or null is none, anything else a Boolean.
std::optional<bool> optionalBool(const QVariant& value);

// The platform's file-size text ("630 MB"), shared with the bucket backup's summary.
using platform::text::fileSizeText;

// The same rules for QML bindings.
class DesignRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // `previewHover` is the inherited design-preview value: undefined when absent, else a Boolean.
    Q_INVOKABLE static double washOpacity(bool enabled, bool pressed, const QVariant& previewHover, bool hovered);
    Q_INVOKABLE static bool effectiveHover(const QVariant& previewHover, bool hovered);
    Q_INVOKABLE static int speakerSlot(const QString& name);
    Q_INVOKABLE static QString fileSize(double bytes);
    // Plain, locale-independent upper case (section labels, language codes).
    Q_INVOKABLE static QString upperCased(const QString& text);

    // The speech-model download's texts: "42%" (the fraction truncated), and
    // "Downloading Parakeet Ultra… 265.2 MB of 630 MB · 42%".
    Q_INVOKABLE static QString percentText(double fraction);
    Q_INVOKABLE static QString downloadText(const QString& displayName, double fraction, double totalBytes);
    Q_INVOKABLE static QString preparingModelText();
    // What happens to a live meeting's transcript once the meeting ends.
    Q_INVOKABLE static QString afterMeetingHint(bool improves);
};

}  // namespace LorvanApp
