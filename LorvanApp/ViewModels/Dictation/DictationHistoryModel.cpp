#include "LorvanApp/ViewModels/Dictation/DictationHistoryModel.h"

#include <QUrl>
#include <QVariantMap>

#include "LorvanApp/ViewModels/Bridge/QtText.h"
#include "platform/foundation/Text.h"

namespace LorvanApp {

DictationHistoryModel::Formats DictationHistoryModel::Formats::system() {
    using S = platform::DateFormat::Style;
    return {platform::DateFormat(S::none, S::shortStyle), platform::DateFormat(S::full, S::shortStyle)};
}

DictationHistoryModel::DictationHistoryModel(CopyFeedback& copyFeedback, AppIconLookup& icons, Formats formats,
                                             std::function<void(const platform::UUID&)> remove, QObject* parent)
    : QObject(parent),
      copyFeedback_(copyFeedback),
      icons_(icons),
      formats_(std::move(formats)),
      remove_(std::move(remove)) {}

QVariantMap DictationHistoryModel::labels() {
    return {{"title", QStringLiteral("Dictation")},
            {"empty", QStringLiteral("Your dictations will appear here.")},
            {"copy", QStringLiteral("Copy")},
            {"copied", QStringLiteral("Copied")},
            {"delete", QStringLiteral("Delete")}};
}

QString DictationHistoryModel::hint(const QString& shortcut) {
    // Before the key is known the hint names it by what it does, never as a gap.
    const QString key = shortcut.isEmpty() ? QStringLiteral("the push-to-talk key") : shortcut;
    return QStringLiteral("Hold ") + key + QStringLiteral(" and speak; the text goes where you type.");
}

void DictationHistoryModel::setRecords(std::vector<LorvanCore::DictationRecord> records) {
    records_ = std::move(records);
    rows_.clear();
    for (const auto& r : records_) {
        QString icon;
        if (r.targetApp)
            if (auto path = icons_.icon(*r.targetApp)) icon = QUrl::fromLocalFile(toQString(path->string())).toString();
        rows_.append(QVariantMap{
            {"id", toQString(r.id.uuidString())},
            {"text", toQString(r.text)},
            {"app", toQString(r.targetApp.value_or(""))},
            {"icon", icon},
            {"time", toQString(formats_.time.string(r.date))},
            {"fullDate", toQString(formats_.fullDate.string(r.date))},
            {"words", toQString(std::to_string(r.wordCount()) + " words")},
            {"language", toQString(r.language ? platform::text::uppercased(*r.language) : "")},
            {"timings", toQString(r.timings)},
        });
    }
    Q_EMIT rowsChanged();
}

void DictationHistoryModel::copy(const QString& id) {
    for (const auto& r : records_)
        if (toQString(r.id.uuidString()) == id) return copyFeedback_.copy(id, toQString(r.text));
}

void DictationHistoryModel::remove(const QString& id) {
    for (const auto& r : records_)
        if (toQString(r.id.uuidString()) == id) return remove_(r.id);
}

}  // namespace LorvanApp
