/*
 * Small stateless rules behind the shared controls: button wash, optional QML values, and texts
 * for sizes and downloads. The `DesignRules` methods are thin adapters that turn QML types into
 * standard ones and hand over to the plain functions. `optionalBool` is also what the `Appearance`
 * overrides go through, so a missing value means the same in both places.
 */
#include "LorvanApp/Design/DesignRules.h"

#include <cmath>
#include <cstdio>

#include "LorvanCore/Transcript/SpeakerPalette.h"
#include "platform/foundation/PlatformWording.h"
#include "platform/foundation/Text.h"

namespace LorvanApp {

namespace ButtonWash {
// A forced false also wins: with a preview value of false and the pointer over the button, the
// result is false and an unpressed button gets no wash.
bool effectiveHover(std::optional<bool> previewHover, bool hovered) {
    return previewHover.value_or(hovered);
}

double opacity(bool enabled, bool pressed, bool effectiveHover) {
    if (!enabled) return 0;
    if (pressed) return 0.14;
    if (effectiveHover) return 0.065;
    return 0;
}
}  // namespace ButtonWash

std::optional<bool> optionalBool(const QVariant& value) {
    // Undefined reaches C++ as an invalid variant and null as a null one, so both are tested
    // before `toBool()` would turn them into false.
    if (!value.isValid() || value.isNull()) return std::nullopt;
    return value.toBool();
}

double DesignRules::washOpacity(bool enabled, bool pressed, const QVariant& previewHover, bool hovered) {
    return ButtonWash::opacity(enabled, pressed, ButtonWash::effectiveHover(optionalBool(previewHover), hovered));
}

bool DesignRules::effectiveHover(const QVariant& previewHover, bool hovered) {
    return ButtonWash::effectiveHover(optionalBool(previewHover), hovered);
}

int DesignRules::speakerSlot(const QString& name) {
    return LorvanCore::SpeakerPalette::slot(name.toStdString());
}

// QML numbers are doubles, hence the parameter type; a fractional byte is cut off.
QString DesignRules::fileSize(double bytes) {
    return QString::fromStdString(fileSizeText(static_cast<std::int64_t>(bytes)));
}

QString DesignRules::upperCased(const QString& text) {
    return QString::fromStdString(platform::text::uppercased(text.toStdString()));
}

QString DesignRules::percentText(double fraction) {
    // Truncating keeps 100% for a complete download: 0.999 shows as 99%. A NaN or infinite
    // fraction counts as 0, because converting it to an integer is undefined.
    const double percent = std::isfinite(fraction) ? std::trunc(fraction * 100) : 0;
    return QString::number(static_cast<long long>(percent)) + QLatin1Char('%');
}

QString DesignRules::downloadText(const QString& displayName, double fraction, double totalBytes) {
    const auto total = static_cast<std::int64_t>(totalBytes);
    // The same guard as in `percentText`, so both parts of the line agree. A fraction of 0.421 of
    // 630,000,000 bytes gives about 265,230,000, shown as "265.2 MB of 630 MB · 42%".
    const auto done = static_cast<std::int64_t>(std::isfinite(fraction) ? std::trunc(fraction * totalBytes) : 0);
    return QStringLiteral("Downloading ") + displayName + QStringLiteral("… ") +
           QString::fromStdString(fileSizeText(done)) + QStringLiteral(" of ") +
           QString::fromStdString(fileSizeText(total)) + QStringLiteral(" · ") + percentText(fraction);
}

QString DesignRules::preparingModelText() {
    // The views show what `PlatformWording::apply` returns, not necessarily this literal.
    return QString::fromStdString(
        platform::PlatformWording::apply("Preparing the model for this Mac… this takes a minute the first time"));
}

QString DesignRules::afterMeetingHint(bool improves) {
    return improves
               ? QStringLiteral(
                     "After the meeting, Miravo tidies the transcript, works out who said what and writes your notes.")
               : QStringLiteral("After the meeting, Miravo finishes the transcript and saves it under Meetings.");
}

}  // namespace LorvanApp
