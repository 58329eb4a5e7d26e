/*
 * Turns the stored dictation inputs into the texts, symbol, tint and bar values the pill shows.
 * Each setter compares, stores and then emits one of three signals, so a repeated value causes no
 * update in the view. The getters cache nothing: they compute from the current fields each time
 * they are read. The status decides which other inputs count, so a language, key or download
 * fraction may be set early and stays without effect until its status comes.
 */
#include "LorvanApp/ViewModels/Dictation/DictationPillModel.h"

#include <algorithm>
#include <cmath>

#include "LorvanApp/ViewModels/Home/ShortcutHint.h"
#include "LorvanCore/Transcript/TranscriptExporter.h"
#include "inject/HotkeyTrigger.h"
#include "platform/foundation/Text.h"

namespace LorvanApp {

namespace {
// The NaN test has to come first: std::clamp compares with less-than, which is false for NaN, and
// would hand the NaN on to the bar heights.
double clampedLevel(double level) {
    return std::isnan(level) ? 0 : std::clamp(level, 0.0, 1.0);
}
}  // namespace

DictationPillModel::DictationPillModel(QObject* parent) : QObject(parent) {}

void DictationPillModel::setStatus(Status status, const QString& message) {
    // The message takes part in the comparison, so a second notice with another text still reaches
    // the view. A call without a message empties the previous one.
    if (status_ == status && message_ == message) return;
    status_ = status;
    message_ = message;
    Q_EMIT changed();
}

void DictationPillModel::setElapsed(double seconds) {
    if (elapsed_ == seconds) return;
    elapsed_ = seconds;
    Q_EMIT elapsedChanged();
}

void DictationPillModel::setLevel(double level) {
    if (level_ == level) return;
    // Kept as given; barHeight and barOpacity clamp it at each reading.
    level_ = level;
    Q_EMIT levelChanged();
}

void DictationPillModel::setLanguage(const QString& code) {
    if (language_ == code) return;
    language_ = code;
    Q_EMIT changed();
}

void DictationPillModel::setHandsFree(bool handsFree) {
    if (handsFree_ == handsFree) return;
    handsFree_ = handsFree;
    Q_EMIT changed();
}

void DictationPillModel::setKey(const QString& keySymbol) {
    if (key_ == keySymbol) return;
    key_ = keySymbol;
    Q_EMIT changed();
}

void DictationPillModel::setDownload(std::optional<double> fraction) {
    // No fraction and a fraction of 0 compare as different, so a download starting at 0 is
    // announced and its bar appears.
    if (download_ == fraction) return;
    download_ = fraction;
    Q_EMIT changed();
}

QString DictationPillModel::title() const {
    switch (status_) {
        case Status::Idle:
            return QStringLiteral("Ready");
        case Status::Recording:
            return handsFree_ ? QStringLiteral("Hands-free") : QStringLiteral("Listening…");
        case Status::Transcribing:
            return QStringLiteral("Transcribing…");
        case Status::Polishing:
            return QStringLiteral("Polishing…");
        case Status::Notice:
        case Status::Error:
            return message_;
    }
    // Each enumerator returns inside the switch; this covers only a value outside the enumeration.
    return {};
}

QString DictationPillModel::announcement() const {
    return status_ == Status::Notice || status_ == Status::Error ? title() : QString();
}

QString DictationPillModel::hint() const {
    if (status_ != Status::Recording || !handsFree_) return {};
    return key_ + QStringLiteral(" to finish · esc to cancel");
}

QString DictationPillModel::symbol() const {
    switch (status_) {
        case Status::Idle:
            return QStringLiteral("mic");
        case Status::Recording:
            return handsFree_ ? QStringLiteral("lock.fill") : QStringLiteral("mic.fill");
        case Status::Transcribing:
        case Status::Polishing:
            return {};
        case Status::Notice:
            // A notice gets the download arrow only while a fraction is set, the same test that
            // shows the bar.
            return showsDownload() ? QStringLiteral("arrow.down.circle.fill") : QStringLiteral("doc.on.clipboard.fill");
        case Status::Error:
            return QStringLiteral("exclamationmark.triangle.fill");
    }
    return {};
}

DictationPillModel::Tint DictationPillModel::symbolTint() const {
    switch (status_) {
        case Status::Recording:
        case Status::Notice:
            return Tint::Accent;
        case Status::Error:
            return Tint::Warning;
        default:
            return Tint::Plain;
    }
}

DictationPillModel::Trailing DictationPillModel::trailing() const {
    if (status_ == Status::Recording) return Trailing::Meter;
    if (status_ == Status::Polishing && !language_.isEmpty()) return Trailing::Language;
    return Trailing::Nothing;
}

QString DictationPillModel::languageLabel() const {
    return QString::fromStdString(platform::text::uppercased(language_.toStdString()));
}

double DictationPillModel::downloadFillWidth() const {
    if (!download_) return 0;
    const double f = std::isnan(*download_) ? 0 : *download_;
    if (f >= 1) return downloadTrackWidth;
    // The floor of 2 % keeps a sliver visible at the start: 0 gives 4.4 of 220, 0.5 gives 110.
    // Negative values get the floor too.
    return downloadTrackWidth * std::max(f, 0.02);
}

QString DictationPillModel::elapsedText() const {
    return elapsedText(elapsed_);
}

QString DictationPillModel::elapsedText(double seconds) {
    if (seconds < 60) return QString::asprintf("%.1fs", seconds);
    return QString::fromStdString(LorvanCore::TranscriptExporter::timestamp(seconds));
}

QString DictationPillModel::keySymbol(const QString& triggerRawValue) {
    // The same cap the home page's hints show: the key that counts, not the face its left twin shares.
    const auto trigger = LorvanInject::HotkeyTriggers::fromRawValue(triggerRawValue.toStdString());
    if (!trigger) return {};
    return QString::fromStdString(ShortcutHint::shortLabel(LorvanInject::HotkeyTriggers::displayName(*trigger)));
}

double DictationPillModel::barHeight(double level, int bar) {
    // Runs from 3 to 20. The exponent below 1 lifts quiet levels: 0.5 becomes about 0.57, so a bar
    // of weight 1.0 is about 12.8 high and one of 0.45 about 7.4. A bar outside 0 to 6 makes at()
    // throw.
    return 3 + std::pow(clampedLevel(level), 0.8) * barWeights.at(bar) * 17;
}

double DictationPillModel::barOpacity(double level, int bar) {
    // Runs from 0.28 to 1. The factor 1.4 makes a bar of weight 1.0 fully opaque from a level of
    // about 0.71, while one of 0.45 reaches only about 0.73 at full level.
    return 0.28 + 0.72 * std::min(1.4 * barWeights.at(bar) * clampedLevel(level), 1.0);
}

QList<qreal> DictationPillModel::barHeights() const {
    QList<qreal> heights;
    for (int bar = 0; bar < barCount; ++bar) heights.append(barHeight(level_, bar));
    return heights;
}

QList<qreal> DictationPillModel::barOpacities() const {
    QList<qreal> opacities;
    for (int bar = 0; bar < barCount; ++bar) opacities.append(barOpacity(level_, bar));
    return opacities;
}

}  // namespace LorvanApp
