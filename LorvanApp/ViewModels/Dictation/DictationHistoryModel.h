#pragma once
#include <QAbstractListModel>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <vector>

#include "LorvanApp/ViewModels/Dictation/AppIconLookup.h"
#include "LorvanApp/ViewModels/Dictation/CopyFeedback.h"
#include "LorvanCore/Dictation/DictationRecord.h"
#include "platform/foundation/DateFormat.h"

namespace LorvanApp {

// The rows of recent dictations: the text, the details line (application icon and name, time, word
// count, language) with the stage timings as its tooltip, and copy and delete. A new history is taken
// in as the rows that were added, removed or changed, so a list view keeps every other row as it is;
// a row's texts are made when the view asks for them.
class DictationHistoryModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application's root")
    // The fixed texts: "title", "empty", "copy", "copied", "delete", "retry", "unfinished".
    Q_PROPERTY(QVariantMap labels READ labels CONSTANT)
    Q_PROPERTY(LorvanApp::CopyFeedback* copyFeedback READ copyFeedback CONSTANT)

public:
    // The row's role "entry": {id, text, app, icon (a file URL or empty), time, fullDate, words, language,
    // timings, retry}; `retry` marks a kept recording that was not transcribed, whose text says so.
    enum Role { EntryRole = Qt::UserRole + 1 };

    struct Formats {
        platform::DateFormat time;      // time only, shortened: "14:05" or "2:05 PM"
        platform::DateFormat fullDate;  // the complete date and the shortened time
        static Formats system();
    };

    DictationHistoryModel(CopyFeedback& copyFeedback, AppIconLookup& icons, Formats formats,
                          std::function<void(const platform::UUID&)> remove, QObject* parent = nullptr);

    // Newest first, as the store keeps them.
    void setRecords(const std::vector<LorvanCore::DictationRecord>& records);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    QVariantMap entry(int row) const;
    const std::vector<LorvanCore::DictationRecord>& records() const { return records_; }

    static QVariantMap labels();
    // "Hold Right Alt and speak; the text goes where you type."
    Q_INVOKABLE static QString hint(const QString& shortcut);
    // "1 word", "12 words".
    static QString wordCount(std::int64_t words);
    CopyFeedback* copyFeedback() const { return &copyFeedback_; }

    // Transcribes a kept recording again (set by the application once dictation runs).
    void setRetry(std::function<void(const platform::UUID&)> retry) { retry_ = std::move(retry); }
    Q_INVOKABLE void retry(const QString& id);

    Q_INVOKABLE void copy(const QString& id);
    // Removes only that entry, matched by its identifier.
    Q_INVOKABLE void remove(const QString& id);

Q_SIGNALS:
    // Once per new history, after all of its row changes: for views of the whole list rather than of rows.
    void recordsChanged();

private:
    void update(const std::vector<LorvanCore::DictationRecord>& records);
    void reset(const std::vector<LorvanCore::DictationRecord>& records);

    CopyFeedback& copyFeedback_;
    AppIconLookup& icons_;
    Formats formats_;
    std::function<void(const platform::UUID&)> remove_;
    std::function<void(const platform::UUID&)> retry_;
    std::vector<LorvanCore::DictationRecord> records_;
};

}  // namespace LorvanApp
